#!/usr/bin/env bash
# output-digests.sh - what a build of brenvik writes for a set of images, as one digest line
# per output file and per message, so two builds can be compared byte for byte:
#
#     bench/output-digests.sh OLD_BRENVIK IMAGES... > old.txt
#     bench/output-digests.sh build/src/app/brenvik IMAGES... > new.txt
#     diff old.txt new.txt
#
# Every image is resized headless under several settings (sizes in pixels and percent, the
# ratio kept, JPEG at two qualities, BMP). Each image is copied into a work folder first; the
# lines name it by its position in the argument list and its base name. With BATCH=1 all
# images go to one run per setting (the read-ahead of a command-line batch; each copy named
# <position>-<base name>, so that images of one name from different folders stay apart),
# else one run per image. KEEP_GOING=1 gives the batch runs --keep-going, so that one bad
# file does not end the batch. RUNNER runs the program through another program: RUNNER=
# qemu-aarch64 for an arm64 build on an x86-64 machine (scripts/build-arm64). SETTINGS
# names a subset of the settings (say SETTINGS="d1 d3 d5").
set -euo pipefail
program=$(realpath "${1:?usage: output-digests.sh BRENVIK IMAGES...}")
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/brenvik-digests.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/Brenvik" "$work/bin"

# name:width:height:percent:jpeg:quality
settings=(d1:800:600:0:1:80 d2:800:0:0:0:80 d3:37:0:1:1:93 d4:0:1500:0:1:80 d5:50:50:1:0:80)
# SETTINGS="d1 d3" runs only the settings named.
if [ -n "${SETTINGS:-}" ]; then
    chosen=()
    for s in "${settings[@]}"; do
        [[ " $SETTINGS " == *" ${s%%:*} "* ]] && chosen+=("$s")
    done
    settings=("${chosen[@]}")
fi
{
    printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Brenvik]\n'
    for s in "${settings[@]}"; do
        IFS=: read -r name w h percent jpeg quality <<< "$s"
        printf '"%s-Width"=dword:%08x\n"%s-Height"=dword:%08x\n' "$name" "$w" "$name" "$h"
        printf '"%s-Pixel"=dword:%08x\n"%s-Percent"=dword:%08x\n' "$name" $((1 - percent)) "$name" "$percent"
        printf '"%s-OutputJPG"=dword:%08x\n"%s-OutputBMP"=dword:%08x\n' "$name" "$jpeg" "$name" $((1 - jpeg))
        printf '"%s-JPGQuality"=dword:%08x\n' "$name" "$quality"
        ln -s "$program" "$work/bin/$name"
    done
} > "$work/config/Brenvik/settings.reg"

if [ "${BATCH:-0}" = 1 ]; then
    for s in "${settings[@]}"; do
        name=${s%%:*}
        folder=$work/run
        rm -rf "$folder"
        mkdir -p "$folder"
        sources=()
        declare -A isSource=()
        position=0
        for image in "$@"; do
            position=$((position + 1))
            copy=$position-${image##*/}
            cp "$image" "$folder/$copy"
            sources+=("$folder/$copy")
            isSource[$copy]=1
        done
        keepGoing=()
        [ "${KEEP_GOING:-0}" = 1 ] && keepGoing=(--keep-going)
        status=0
        (cd "$folder" && env XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen \
            ${RUNNER:-} "$work/bin/$name" "${keepGoing[@]}" -- "${sources[@]}" \
            2> "$work/messages") || status=$?
        sed "s|$folder/||g; s|^|batch $name message: |" "$work/messages"
        echo "batch $name exit $status"
        for output in "$folder"/*; do
            [ -n "${isSource[${output##*/}]:-}" ] && continue
            echo "batch $name ${output##*/} $(sha256sum < "$output" | cut -c1-16)"
        done
    done
    exit 0
fi

index=0
for image in "$@"; do
    index=$((index + 1))
    for s in "${settings[@]}"; do
        name=${s%%:*}
        folder=$work/run
        rm -rf "$folder"
        mkdir -p "$folder"
        cp "$image" "$folder/"
        base=$(basename "$image")
        status=0
        (cd "$folder" && env XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen \
            ${RUNNER:-} "$work/bin/$name" "$folder/$base" 2> "$work/messages") || status=$?
        sed "s|$folder/||g; s|^|$index $base $name message: |" "$work/messages"
        echo "$index $base $name exit $status"
        for output in "$folder"/*; do
            [ "$(basename "$output")" = "$base" ] && continue
            echo "$index $base $name $(basename "$output") $(sha256sum < "$output" | cut -c1-16)"
        done
    done
done
