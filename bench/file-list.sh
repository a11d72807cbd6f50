#!/usr/bin/env bash
# file-list.sh - how a batch's time grows with the length of its --files-from list.
#
# Usage: bench/file-list.sh BRENVIK [missing|jpeg] [COUNT...]
#   missing (the default): COUNT names of files that do not exist, each reported and passed
#                          over with --keep-going: the batch's own cost per name, no decoding.
#   jpeg:                  COUNT copies of a 1 x 1 JPEG, each resized to 2 x 2.
#   COUNT: 10000 and 100000 unless given.
# Prints, per count, the wall time, the time per name and the peak memory of one run. A
# batch whose cost grows linearly takes ten times as long for ten times the names.
set -euo pipefail
program=$(realpath "${1:?usage: file-list.sh BRENVIK [missing|jpeg] [COUNT...]}")
shift
kind=missing
if [ "${1:-}" = missing ] || [ "${1:-}" = jpeg ]; then
    kind=$1
    shift
fi
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000)
here=$(cd "$(dirname "$0")" && pwd)
sample=$here/../../shared/testdata/jpeg-decoder/reftest-mozilla/jpg-size-1x1.jpg
work=$(mktemp -d "${TMPDIR:-/tmp}/brenvik-file-list.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config"

for count in "${counts[@]}"; do
    folder=$work/run
    rm -rf "$folder"
    mkdir -p "$folder"
    if [ "$kind" = jpeg ]; then
        # One copy per name, written in bulk by tee.
        seq 0 $((count - 1)) | sed "s|^|$folder/|; s|$|.jpg|" |
            xargs sh -c 'tee "$@" < "$0" > /dev/null' "$sample"
    fi
    seq 0 $((count - 1)) | sed "s|^|$folder/|; s|$|.jpg|" > "$work/list"
    start=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$work/peak" env XDG_CONFIG_HOME="$work/config" \
        QT_QPA_PLATFORM=offscreen "$program" --files-from "$work/list" --keep-going \
        --size 2x2 2>/dev/null || true
    end=$(date +%s.%N)
    awk -v n="$count" -v s="$start" -v e="$end" -v peak="$(tail -n 1 "$work/peak")" -v kind="$kind" \
        'BEGIN { printf "%s %7d names: %8.2f s, %6.1f us per name, peak %d KB\n",
                 kind, n, e - s, (e - s) * 1e6 / n, peak }'
done
