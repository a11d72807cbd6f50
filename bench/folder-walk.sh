#!/usr/bin/env bash
# folder-walk.sh - how soon a run given a large folder starts, and what the walk costs.
#
# Usage: bench/folder-walk.sh BRENVIK [COUNT...]
#   COUNT empty files named as JPEG pictures, in subfolders of 1,000 (COUNT: 10000 and
#   100000 unless given), resized with --keep-going: each is reported as a picture that
#   cannot be read, so only the walk's and the batch's own work per picture is timed.
# Prints, per count, the time to the first picture's message (the walk has listed the
# folder and its first subfolder only), the wall time, the time per picture and the peak
# memory of one run.
set -euo pipefail
program=$(realpath "${1:?usage: folder-walk.sh BRENVIK [COUNT...]}")
shift
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000)
work=$(mktemp -d "${TMPDIR:-/tmp}/brenvik-folder-walk.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config"

for count in "${counts[@]}"; do
    folder=$work/tree
    rm -rf "$folder"
    for ((sub = 0; sub * 1000 < count; sub++)); do
        mkdir -p "$folder/$sub"
        left=$((count - sub * 1000))
        (cd "$folder/$sub" && seq 0 $((left < 1000 ? left - 1 : 999)) | sed 's/$/.jpg/' |
            xargs touch)
    done
    rm -f "$work/messages" "$work/first"
    mkfifo "$work/messages"
    {
        IFS= read -r _ && date +%s.%N > "$work/first"
        cat > /dev/null
    } < "$work/messages" &
    reader=$!
    start=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$work/peak" env XDG_CONFIG_HOME="$work/config" \
        QT_QPA_PLATFORM=offscreen "$program" --keep-going --size 2x2 "$folder" \
        2> "$work/messages" || true
    end=$(date +%s.%N)
    wait "$reader"
    awk -v n="$count" -v s="$start" -v e="$end" -v f="$(cat "$work/first")" \
        -v peak="$(tail -n 1 "$work/peak")" \
        'BEGIN { printf "%7d pictures: first after %6.3f s, all %7.2f s, %6.1f us a picture, peak %d KB\n",
                 n, f - s, e - s, (e - s) * 1e6 / n, peak }'
done
