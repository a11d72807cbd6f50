#!/usr/bin/env bash
# drop-vs-cli.sh - a drop of W1's ten files on the main window against the command-line batch
# of the same files, in one run (interleaved rounds), under Xvfb.
#
# Usage: bench/drop-vs-cli.sh CORPUS_DIR [ROUNDS]
#   CORPUS_DIR holds photo12_01..10.jpg (4000x3000), as ../shared/bench/peers.sh makes it.
# Prints each round's times, the medians per image and their ratio (the goal: at most 1.1x).
set -euo pipefail
corpus=$(cd "${1:?usage: drop-vs-cli.sh CORPUS_DIR [ROUNDS]}" && pwd)
rounds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../build}
for tool in "$build/bench/DropBench" "$build/src/app/brenvik" xvfb-run; do
    command -v "$tool" >/dev/null || { echo "drop-vs-cli.sh needs $tool (scripts/build)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/brenvik-drop.XXXXXX")
trap 'rm -rf "$work"' EXIT
files=()
for i in 01 02 03 04 05 06 07 08 09 10; do
    cp "$corpus/photo12_$i.jpg" "$work/"
    files+=("$work/photo12_$i.jpg")
done
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/bench/DropBench" "$build/src/app/brenvik" "$rounds" "${files[@]}"
