#!/usr/bin/env bash
# small-files.sh - a batch of many small JPEG files against the floor of one libjpeg-turbo
# process doing the least any resizer must: decode each file and encode a picture of the
# target's size (bench/JpegFloor.c, built as jpeg-floor).
#
# Usage: bench/small-files.sh [BRENVIK [JPEG_FLOOR]]
#   BRENVIK defaults to build/src/app/brenvik, JPEG_FLOOR to build/bench/jpeg-floor.
# Environment:
#   COUNT=2000   files, 640 x 480 photo-like JPEGs made once into a temporary folder
#   RUNS=5       timed rounds after a warm-up, the items interleaved round by round
# Each round runs: the floor over the list; brenvik --files-from the list, 320 x 240 at
# quality 80, into a folder of its own; and, for the start-up, brenvik --version against
# djpeg -version. Prints milliseconds per file (the median of the rounds), the ratio to the
# floor of the same round, and the processor time (user + system) per file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-$here/../build/src/app/brenvik}")
floor=$(realpath "${2:-$here/../build/bench/jpeg-floor}")
count=${COUNT:-2000}
runs=${RUNS:-5}
for tool in convert djpeg python3; do
    command -v "$tool" >/dev/null || { echo "small-files.sh needs $tool" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/brenvik-small.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sources" "$work/config"

# Twenty different pictures, each copied count/20 times under names of its own.
for i in $(seq 1 20); do
    convert -seed "$i" -size 640x480 plasma:fractal -blur 0x1 -attenuate 0.2 +noise Gaussian \
        -quality 85 "$work/base_$i.jpg"
done
for i in $(seq 1 "$count"); do
    cp "$work/base_$(((i % 20) + 1)).jpg" "$work/sources/s_$(printf %05d "$i").jpg"
done
printf '%s\n' "$work"/sources/s_*.jpg > "$work/list"

# Runs one item, appending "name seconds user system" to the results.
timed() {
    local name=$1
    shift
    python3 - "$name" "$@" >> "$work/results" <<'PY'
import os, subprocess, sys, time
name, command = sys.argv[1], sys.argv[2:]
before = os.times()
start = time.perf_counter()
subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.perf_counter() - start
after = os.times()
print(name, wall, after.children_user - before.children_user,
      after.children_system - before.children_system)
PY
}
: > "$work/results"
for round in $(seq 0 "$runs"); do
    echo "round $round/$runs" >&2
    rm -rf "$work/floor" "$work/out"
    mkdir -p "$work/floor" "$work/out"
    mark=$(wc -l < "$work/results")
    timed floor "$floor" "$work/list" "$work/floor" 320 240 80
    timed brenvik env XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen "$program" \
        --files-from "$work/list" --size 320x240 --quality 80 --out "$work/out"
    for _ in $(seq 1 20); do
        timed start_brenvik env XDG_CONFIG_HOME="$work/config" "$program" --version
        timed start_djpeg djpeg -version
    done
    # The warm-up round is not counted.
    [ "$round" = 0 ] && sed -i "$((mark + 1)),\$d" "$work/results"
done
[ "$(find "$work/out" -name '*.jpg' | wc -l)" = "$count" ] || {
    echo "small-files.sh: brenvik wrote $(find "$work/out" -name '*.jpg' | wc -l) of $count" >&2
    exit 1
}

python3 - "$work/results" "$count" "$runs" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
count, runs = int(sys.argv[2]), int(sys.argv[3])
def of(name):
    return [(float(w), float(u) + float(s)) for n, w, u, s in rows if n == name]
floor, brenvik = of("floor"), of("brenvik")
ratios = [b[0] / f[0] for f, b in zip(floor, brenvik)]
for name, runs_ in (("floor (one libjpeg-turbo process)", floor), ("brenvik --files-from", brenvik)):
    print(f"{name:36s} {statistics.median(w for w, _ in runs_) / count * 1e3:6.3f} ms/file  "
          f"cpu {statistics.median(c for _, c in runs_) / count * 1e3:6.3f} ms/file")
print(f"{'brenvik / floor':36s} {statistics.median(ratios):6.3f}x  (median of {runs} rounds)")
for name in ("start_brenvik", "start_djpeg"):
    print(f"{name[6:] + ' start-up (--version)':36s} "
          f"{statistics.median(w for w, _ in of(name)) * 1e3:6.2f} ms")
PY
