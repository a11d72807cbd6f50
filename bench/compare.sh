#!/usr/bin/env bash
# compare.sh - brenvik against the libjpeg floor (and the other resizers that are installed)
# on the workloads W1-W5, in one run, items interleaved round by round.
#
# Usage: bench/compare.sh CORPUS_DIR [BRENVIK]
#   CORPUS_DIR holds photo12_01..10.jpg (4000x3000), photo24_1/2.jpg (6000x4000),
#   photo12_prog.jpg, photo12.bmp, photo12_lzw.tif and small_800x600.jpg.
#   BRENVIK is the program (default: build/src/app/brenvik of this checkout).
# Environment:
#   RUNS=5                       timed rounds (W4 and W5 use 2*RUNS); round 0 is a warm-up
#   WORKLOADS="W1 W2 W3 W4 W5"   subset to run
#   PEERS=1                      also time vips, ImageMagick, GraphicsMagick and Pillow
#                                when they are installed (nothing is installed here)
#
# Workloads (JPEG quality 80 out):
#   W1 10 x 4000x3000 JPEG -> 800x600      W2 2 x 6000x4000 JPEG -> 800x533
#   W3 10 x 4000x3000 JPEG -> 2000x1500    W4 800x600 JPEG -> 4000x3000
#   W5 one 4000x3000 picture as baseline JPEG, progressive JPEG, 24-bit BMP, LZW TIFF
#   W6 one 4000x3000 picture as PNG, lossy WebP, HEIC and AVIF -> 800x600
#   W7 W1's photos decoded and encoded again (quality 90) upright, and turned a quarter to the
#      left and stored with EXIF Orientation 6: the same upright pictures -> 800x600
#   W8 one 4000x3000 JPEG -> 800x600 written as PNG, WebP and AVIF (quality 80), against the
#      floor of its decode and the format's own tool encoding the target: pnmtopng at
#      brenvik's PNG settings (-compression=3 -sub), cwebp -q 80, heif-enc -q 80 at libaom's
#      speed 8 with two threads and 4:2:0
#   W9 W1's batch (800x600) without and with a file-size limit (LIMIT, default 40K: below
#      what quality 80 makes of these photos, above quality 25, so every photo is searched),
#      and 800x800 as given (stretched, the whole picture) against filled (the centred
#      3000x3000 cut out)
#   W10 W1's ten photos as PNG, lossy WebP, HEIC and AVIF (W6's encodings), each format's ten
#      -> 800x600 in one batch, against the floor of decoding them with the format's own tool
#      and vipsthumbnail and ImageMagick, one process per image
# W6's, W7's and W10's files are made from the corpus's photos once, into CORPUS_DIR/derived (or a
# temporary folder when CORPUS_DIR is not writable), with ImageMagick, cwebp, heif-enc, avifenc,
# netpbm and exiftool.
# brenvik runs headless (no window toolkit) with its settings in a key file of its own;
# "batch" is one brenvik process for all files of the workload, "per image" one process per
# file. The floor is the decode of each source by its format's own library (djpeg -dct float;
# tiffinfo -D for the TIFF; pngtopnm, dwebp and heif-convert for W6) plus
# cjpeg -dct float -quality 80 of a target-size picture; the
# BMP, having no such decoder, is held to the baseline JPEG's floor. Ratios are taken per
# round, to the floor of the same round.
set -euo pipefail

CORPUS=$(cd "${1:?usage: compare.sh CORPUS_DIR [BRENVIK]}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
BRENVIK=$(realpath "${2:-$HERE/../build/src/app/brenvik}")
RUNS=${RUNS:-5}
WORKLOADS=${WORKLOADS:-"W1 W2 W3 W4 W5"}
PEERS=${PEERS:-1}
LIMIT=${LIMIT:-40K}

log() { printf '%s\n' "$*" >&2; }
need() { command -v "$1" >/dev/null || { log "compare.sh needs $1"; exit 1; }; }
need hyperfine; need djpeg; need cjpeg; need tiffinfo; need convert; need python3; [ -x /usr/bin/time ] || { log "needs /usr/bin/time"; exit 1; }
[ -x "$BRENVIK" ] || { log "no program at $BRENVIK"; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/brenvik-compare.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
RUNLOG=$WORK/runs.txt META=$WORK/meta.txt
: > "$RUNLOG"; : > "$META"

# ---------------------------------------------------------------- brenvik set-up
# One program name per workload (a link named w1, w2, ...), each with its own values in the
# key file: <name>-Width, <name>-Height (0 derives the side from the other), quality 80, JPEG
# output next to the source.
CONFIG=$WORK/config
mkdir -p "$CONFIG/Brenvik" "$WORK/bin"
hex() { printf '%08x' "$1"; }
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Brenvik]\r\n'
  # name:width:height[:value name=text], the last a string value of the "More options" kind
  for workload in w1:800:600 w2:800:0 w3:2000:1500 w4:4000:3000 w5:800:600 w6:800:600 w7:800:600 \
      w8png:800:600:Format=png w8webp:800:600:Format=webp w8avif:800:600:Format=avif \
      "w9limit:800:600:MaxFileSize=$LIMIT" w9size:800:800 w9fill:800:800:ResizeMode=fill; do
    IFS=: read -r name w h more <<< "$workload"
    ln -s "$BRENVIK" "$WORK/bin/$name"
    printf '"%s-Width"=dword:%s\r\n"%s-Height"=dword:%s\r\n' "$name" "$(hex "$w")" "$name" "$(hex "$h")"
    printf '"%s-JPGQuality"=dword:%s\r\n"%s-OutputJPG"=dword:00000001\r\n' "$name" "$(hex 80)" "$name"
    printf '"%s-OutputBMP"=dword:00000000\r\n"%s-Pixel"=dword:00000001\r\n' "$name" "$name"
    printf '"%s-Percent"=dword:00000000\r\n"%s-SameAsSource"=dword:00000001\r\n' "$name" "$name"
    printf '"%s-TargetFolder"=dword:00000000\r\n"%s-Clipboard"=dword:00000000\r\n' "$name" "$name"
    [ -n "$more" ] && printf '"%s-%s"="%s"\r\n' "$name" "${more%%=*}" "${more#*=}"
  done
} > "$CONFIG/Brenvik/settings.reg"
BENV="env XDG_CONFIG_HOME=$(printf %q "$CONFIG") QT_QPA_PLATFORM=offscreen"

PY=""
for c in python3 /usr/bin/python3; do
  if "$c" -c 'import PIL' 2>/dev/null; then PY=$(command -v "$c"); break; fi
done
PILPY=$WORK/pil_resize.py
cat > "$PILPY" <<'EOF'
import os, sys
from PIL import Image
LANCZOS = getattr(Image, "Resampling", Image).LANCZOS
w, h, od = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
for p in sys.argv[4:]:
    out = os.path.join(od, os.path.splitext(os.path.basename(p))[0] + ".out.jpg")  # never the source's own name
    Image.open(p).resize((w, h), LANCZOS).save(out, quality=80)
EOF

# ---------------------------------------------------------------- commands
q() { printf '%q' "$1"; }
# An item's own program name (PROGS, by its tag) and the floor's encoding of the target
# (ENCODES, by tag; cjpeg by default), set by run_items for write_batch.
declare -A PROGS ENCODES
ITEM_PROG=
ITEM_ENCODE=
# Sources are linked into a folder per item, so that brenvik writes its outputs there.
link_sources() { # dir files...
  local d=$1 f; shift; mkdir -p "$d"
  for f in "$@"; do ln -sf "$f" "$d/$(basename "$f")"; done
}
write_batch() { # cfg item_dir script files...
  local cfg=$1 d=$2 sc=$3 f b; shift 3
  link_sources "$d" "$@"
  {
    echo "set -e"
    case $cfg in
      brenvik_batch)
        printf '%s %q' "$BENV" "$WORK/bin/$ITEM_PROG"
        for f in "$@"; do printf ' %q' "$d/$(basename "$f")"; done; echo ;;
      brenvik_proc)
        for f in "$@"; do printf '%s %q %q\n' "$BENV" "$WORK/bin/$ITEM_PROG" "$d/$(basename "$f")"; done ;;
      floor)
        # The source decoded by its format's own library (libjpeg, libtiff), the target encoded.
        for f in "$@"; do
          case $f in
            *.tif) decode="tiffinfo -D $(q "$f") >/dev/null" ;;
            *.png) decode="pngtopnm $(q "$f") >/dev/null" ;;
            *.webp) decode="dwebp -quiet $(q "$f") -ppm -o $(q "$d/floor.ppm")" ;;
            *.heic|*.avif) decode="heif-convert --quiet $(q "$f") $(q "$d/floor.y4m") >/dev/null" ;;
            *) decode="djpeg -dct float -outfile /dev/null $(q "$f")" ;;
          esac
          echo "$decode && ${ITEM_ENCODE:-cjpeg -dct float -quality 80 -outfile $(q "$d/out.jpg") $(q "$TPPM")}"
        done ;;
      vips)
        for f in "$@"; do
          b=$(basename "${f%.*}")
          echo "VIPS_CONCURRENCY=1 vips resize $(q "$f") $(q "$d/$b.out.jpg[Q=80]") $SCALE --kernel lanczos3"
        done ;;
      vipsthumb)
        # As a user runs it: the box fitted, with the threads libvips chooses.
        for f in "$@"; do
          echo "vipsthumbnail $(q "$f") -s ${W}x${H} -o $(q "$d/%s.out.jpg[Q=80]")"
        done ;;
      im)
        for f in "$@"; do echo "convert $(q "$f") -filter Lanczos -resize ${W}x${H} -quality 80 $(q "$d/out.jpg")"; done ;;
      gm)
        for f in "$@"; do echo "gm convert $(q "$f") -filter Lanczos -resize ${W}x${H} -quality 80 $(q "$d/out.jpg")"; done ;;
      pil)
        for f in "$@"; do echo "$(q "$PY") $(q "$PILPY") $W $H $(q "$d") $(q "$f")"; done ;;
    esac
  } > "$sc"
}
desc() {
  case $1 in
    floor) echo "FLOOR decode + encode target" ;;
    brenvik_batch) echo "brenvik, one process for the batch" ;;
    brenvik_proc) echo "brenvik, one process per image" ;;
    vips) echo "vips resize lanczos3, conc=1" ;;
    vipsthumb) echo "vipsthumbnail, 1 process/image" ;;
    im) echo "ImageMagick convert Lanczos" ;;
    gm) echo "GraphicsMagick convert Lanczos" ;;
    pil) echo "Pillow LANCZOS, 1 process/image" ;;
  esac
}
peer_items() { # tag
  [ "$PEERS" = 1 ] || return 0
  command -v vips >/dev/null && printf 'vips@%s ' "$1"
  command -v convert >/dev/null && printf 'im@%s ' "$1"
  command -v gm >/dev/null && printf 'gm@%s ' "$1"
  [ -n "$PY" ] && printf 'pil@%s ' "$1"
  return 0
}

# ---------------------------------------------------------------- measuring
declare -A TAGFILES
run_items() { # wl rounds item...   (item = cfg@tag)
  local wl=$1 rounds=$2 it cfg tag r d sc json n; shift 2
  local -a files
  for it in "$@"; do
    cfg=${it%@*} tag=${it#*@}
    mapfile -t files <<< "${TAGFILES[$tag]}"
    ITEM_PROG=${PROGS[$tag]:-$PROG} ITEM_ENCODE=${ENCODES[$tag]:-}
    write_batch "$cfg" "$WORK/items/${wl}_${cfg}_$tag" "$WORK/${wl}_${cfg}_$tag.sh" "${files[@]}"
  done
  for r in $(seq 0 "$rounds"); do
    log "$wl round $r/$rounds"
    for it in "$@"; do
      cfg=${it%@*} tag=${it#*@}; n=$(grep -c . <<< "${TAGFILES[$tag]}")
      sc=$WORK/${wl}_${cfg}_$tag.sh json=$WORK/run.json
      if ! hyperfine -S bash --style none --runs 1 --export-json "$json" ". $(q "$sc")" >/dev/null 2>"$WORK/err"; then
        log "FAILED $wl $cfg $tag: $(cat "$WORK/err")"; continue
      fi
      [ "$r" = 0 ] && continue
      python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print("|".join(sys.argv[2:]+[str(r["median"]),str(r["user"]),str(r["system"])]))' \
        "$json" "$wl" "$cfg" "$tag" "$n" "$r" >> "$RUNLOG"
    done
  done
  for it in "$@"; do   # one more pass for the peak memory of the largest process
    cfg=${it%@*} tag=${it#*@}; n=$(grep -c . <<< "${TAGFILES[$tag]}")
    /usr/bin/time -f '%M' -o "$WORK/rss" bash "$WORK/${wl}_${cfg}_$tag.sh" >/dev/null 2>&1 || echo 0 > "$WORK/rss"
    echo "$wl|$cfg|$tag|$n|$(tail -1 "$WORK/rss")" >> "$META"
  done
}
# A target-size picture for the floor's encode.
mkppm() {
  [ -s "$WORK/t_$1x$2.ppm" ] || convert "$CORPUS/photo12_01.jpg" -resize "$1x$2!" "ppm:$WORK/t_$1x$2.ppm"
  echo "$WORK/t_$1x$2.ppm"
}

# ---------------------------------------------------------------- derived files (W6, W7)
derive() {
  local out=$CORPUS/derived f i
  mkdir -p "$out" 2>/dev/null && [ -w "$out" ] || out=$WORK/derived
  mkdir -p "$out"
  DERIVED=$out
  [ -s "$out/photo12.ppm" ] || djpeg -outfile "$out/photo12.ppm" "$CORPUS/photo12_01.jpg"
  [ -s "$out/photo12.png" ] || convert "$out/photo12.ppm" "$out/photo12.png"
  [ -s "$out/photo12.webp" ] || cwebp -quiet -q 80 "$out/photo12.ppm" -o "$out/photo12.webp"
  [ -s "$out/photo12.heic" ] || heif-enc -q 50 -o "$out/photo12.heic" "$out/photo12.png" >/dev/null
  [ -s "$out/photo12.avif" ] || avifenc -s 8 "$out/photo12.png" "$out/photo12.avif" >/dev/null
  for i in 01 02 03 04 05 06 07 08 09 10; do
    f=$CORPUS/photo12_$i.jpg
    if [[ " $WORKLOADS " == *" W10 "* ]]; then
      [ -s "$out/photo12_$i.ppm" ] || djpeg -outfile "$out/photo12_$i.ppm" "$f"
      [ -s "$out/photo12_$i.png" ] || convert "$out/photo12_$i.ppm" "$out/photo12_$i.png"
      [ -s "$out/photo12_$i.webp" ] || cwebp -quiet -q 80 "$out/photo12_$i.ppm" -o "$out/photo12_$i.webp"
      [ -s "$out/photo12_$i.heic" ] || heif-enc -q 50 -o "$out/photo12_$i.heic" "$out/photo12_$i.png" >/dev/null
      [ -s "$out/photo12_$i.avif" ] || avifenc -s 8 "$out/photo12_$i.png" "$out/photo12_$i.avif" >/dev/null
      rm -f "$out/photo12_$i.ppm"
    fi
    [ -s "$out/upright_$i.jpg" ] || djpeg "$f" | cjpeg -quality 90 > "$out/upright_$i.jpg"
    if [ ! -s "$out/turned_$i.jpg" ]; then
      djpeg "$f" | pnmflip -r90 | cjpeg -quality 90 > "$out/turned_$i.jpg"
      exiftool -q -overwrite_original -n -Orientation=6 "$out/turned_$i.jpg"
    fi
  done
}
case " $WORKLOADS " in *" W6 "*|*" W7 "*|*" W10 "*) derive ;; esac

TAGFILES[p12]=$(printf '%s\n' "$CORPUS"/photo12_[0-9][0-9].jpg)
TAGFILES[p24]=$(printf '%s\n' "$CORPUS"/photo24_[0-9].jpg)
TAGFILES[one]=$CORPUS/photo12_01.jpg
TAGFILES[small]=$CORPUS/small_800x600.jpg
TAGFILES[jpg]=$CORPUS/photo12_01.jpg
TAGFILES[prog]=$CORPUS/photo12_prog.jpg
TAGFILES[bmp]=$CORPUS/photo12.bmp
TAGFILES[tif]=$CORPUS/photo12_lzw.tif

# W8: one photo written in three formats; W9: W1's photos under other settings.
for t in png webp avif; do TAGFILES[${t}8]=$CORPUS/photo12_01.jpg PROGS[${t}8]=w8$t; done
for t in limit size fill; do TAGFILES[p12$t]=${TAGFILES[p12]} PROGS[p12$t]=w9$t; done

if [ -n "${DERIVED:-}" ]; then
  for t in png webp heic avif; do
    TAGFILES[$t]=$DERIVED/photo12.$t
    TAGFILES[${t}10]=$(printf '%s\n' "$DERIVED"/photo12_[0-9][0-9].$t)
  done
  TAGFILES[upright]=$(printf '%s\n' "$DERIVED"/upright_[0-9][0-9].jpg)
  TAGFILES[turned]=$(printf '%s\n' "$DERIVED"/turned_[0-9][0-9].jpg)
fi

for wl in $WORKLOADS; do
  case $wl in
    W1) PROG=w1 W=800 H=600 SCALE=0.2 TPPM=$(mkppm 800 600)
        run_items W1 "$RUNS" floor@p12 brenvik_batch@p12 brenvik_proc@p12 floor@one brenvik_proc@one $(peer_items p12) ;;
    W2) PROG=w2 W=800 H=533 SCALE=0.133333 TPPM=$(mkppm 800 533)
        run_items W2 "$RUNS" floor@p24 brenvik_batch@p24 brenvik_proc@p24 $(peer_items p24) ;;
    W3) PROG=w3 W=2000 H=1500 SCALE=0.5 TPPM=$(mkppm 2000 1500)
        run_items W3 "$RUNS" floor@p12 brenvik_batch@p12 brenvik_proc@p12 $(peer_items p12) ;;
    W4) PROG=w4 W=4000 H=3000 SCALE=5 TPPM=$(mkppm 4000 3000)
        run_items W4 "$((2 * RUNS))" floor@small brenvik_proc@small $(peer_items small) ;;
    W5) PROG=w5 W=800 H=600 SCALE=0.2 TPPM=$(mkppm 800 600)
        run_items W5 "$((2 * RUNS))" floor@jpg brenvik_proc@jpg floor@prog brenvik_proc@prog brenvik_proc@bmp \
          floor@tif brenvik_proc@tif \
          $(peer_items jpg) $(peer_items prog) $(peer_items bmp) $(peer_items tif) ;;
    W6) PROG=w6 W=800 H=600 SCALE=0.2 TPPM=$(mkppm 800 600)
        run_items W6 "$((2 * RUNS))" floor@png brenvik_proc@png floor@webp brenvik_proc@webp \
          floor@heic brenvik_proc@heic floor@avif brenvik_proc@avif ;;
    W7) PROG=w7 W=800 H=600 SCALE=0.2 TPPM=$(mkppm 800 600)
        run_items W7 "$RUNS" floor@upright brenvik_batch@upright floor@turned brenvik_batch@turned ;;
    W8) PROG=w8png W=800 H=600 SCALE=0.2 TPPM=$(mkppm 800 600)
        [ -s "$WORK/t_800x600.png" ] || pnmtopng "$TPPM" > "$WORK/t_800x600.png" 2>/dev/null
        ENCODES[png8]="pnmtopng -compression=3 -sub $(q "$TPPM") > $(q "$WORK/floor8.png") 2>/dev/null"
        ENCODES[webp8]="cwebp -quiet -q 80 $(q "$TPPM") -o $(q "$WORK/floor8.webp")"
        ENCODES[avif8]="heif-enc -q 80 -p speed=8 -p threads=2 -p chroma=420 $(q "$WORK/t_800x600.png") -o $(q "$WORK/floor8.avif") >/dev/null"
        run_items W8 "$((2 * RUNS))" floor@png8 brenvik_proc@png8 floor@webp8 brenvik_proc@webp8 \
          floor@avif8 brenvik_proc@avif8 ;;
    W9) PROG=w1 W=800 H=600 SCALE=0.2 TPPM=$(mkppm 800 600)
        run_items W9 "$RUNS" floor@p12 brenvik_batch@p12 brenvik_batch@p12limit \
          brenvik_batch@p12size brenvik_batch@p12fill ;;
    W10) PROG=w6 W=800 H=600 SCALE=0.2 TPPM=$(mkppm 800 600)
        items=()
        for t in png10 webp10 heic10 avif10; do
          items+=(floor@$t brenvik_batch@$t)
          if [ "$PEERS" = 1 ]; then
            command -v vipsthumbnail >/dev/null && items+=(vipsthumb@$t)
            command -v convert >/dev/null && items+=(im@$t)
          fi
        done
        run_items W10 "$RUNS" "${items[@]}" ;;
  esac
done

# ---------------------------------------------------------------- table
echo "nproc=$(nproc)  rounds=$RUNS (W4/W5: $((2 * RUNS)))  load at the end: $(cut -d' ' -f1-3 /proc/loadavg)  $(djpeg -version 2>&1 | head -1 | cut -d' ' -f1-3)"
python3 - "$RUNLOG" "$META" "$(for c in floor brenvik_batch brenvik_proc vips vipsthumb im gm pil; do echo "$c=$(desc $c)"; done)" <<'EOF'
import sys, collections, statistics as st
desc = dict(l.split("=", 1) for l in sys.argv[3].splitlines() if l)
runs = collections.defaultdict(dict)
order, n_of = [], {}
for l in open(sys.argv[1]):
    wl, cfg, tag, n, r, wall, user, syst = l.strip().split("|")
    k = (wl, cfg, tag)
    if k not in runs: order.append(k)
    runs[k][r] = (float(wall), float(user), float(syst)); n_of[k] = int(n)
meta = {}
for l in open(sys.argv[2]):
    wl, cfg, tag, n, rss = l.strip().split("|")
    meta[(wl, cfg, tag)] = int(rss or 0)
# The floor of a workload is the floor item of the same files, else of the workload.
def floor_of(wl, tag):
    for k in [(wl, "floor", tag)] + [k for k in order if k[0] == wl and k[1] == "floor"]:
        if k in runs:
            return {r: v[0] / n_of[k] for r, v in runs[k].items()}
    return {}
print("%-3s %-6s %-36s %8s %7s %7s %7s %5s %7s" % ("wl", "input", "configuration", "ms/img", "spread", "x floor", "x jpgfl", "cores", "peakMB"))
last = None
for k in order:
    wl, cfg, tag = k
    if wl != last:
        print("-" * 94); last = wl
    per = {r: v[0] / n_of[k] for r, v in runs[k].items()}
    med = st.median(per.values())
    spread = (max(per.values()) - min(per.values())) / med * 100
    def ratio_to(fl):
        ratios = [per[r] / fl[r] for r in per if r in fl]
        return "%7.2f" % st.median(ratios) if ratios else "      -"
    ratio = ratio_to(floor_of(wl, tag))
    # W5's inputs are one picture in several formats: each also against the baseline JPEG's floor.
    jpg_ratio = ratio_to(floor_of(wl, "jpg")) if wl == "W5" else "      -"
    cores = sum(v[1] + v[2] for v in runs[k].values()) / sum(v[0] for v in runs[k].values())
    print("%-3s %-6s %-36s %8.1f %6.0f%% %s %s %5.2f %7.1f" % (wl, tag, desc.get(cfg, cfg), med * 1000, spread, ratio, jpg_ratio, cores, meta.get(k, 0) / 1024))
print("-" * 94)
print("ms/img: median over rounds of wall time / images; spread: (max-min)/median over rounds;")
print("x floor: median over rounds of (item / floor of the same files in the same round); the floor")
print("decodes with the format's own library (djpeg, or tiffinfo -D for TIFF), and BMP, having none,")
print("takes the jpg floor; x jpgfl (W5): the same against the floor of the baseline JPEG of the same")
print("picture. cores: (user+sys)/wall; peakMB: max RSS of the largest process.")
EOF
