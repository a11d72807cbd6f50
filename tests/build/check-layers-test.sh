#!/usr/bin/env bash
# The layer check passes on the sources as they are and refuses each kind of include that
# reaches against the layers, in a copy of src/.
#   check-layers-test.sh REPOSITORY
set -euo pipefail
repo=$1
check=$repo/scripts/check-layers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$check" "$repo/src"

# Each case: a file to add and a line to add to it; the check must name the file.
cases=(
    "settings/Bad.cpp|#include \"shell/Shell.h\""
    "imaging/Bad.h|#include \"pipeline/Options.h\""
    "pipeline/Bad.cpp|#include <QString>"
    "app/Bad.cpp|#include \"ui/MainWindow.h\""
    "resample/Bad.cpp|  #  include \"settings/Schema.h\""
    "newlayer/Bad.cpp|#include \"base/Error.h\""
)
for entry in "${cases[@]}"; do
    file=${entry%%|*}
    line=${entry#*|}
    rm -rf "$work/src"
    cp -r "$repo/src" "$work/src"
    mkdir -p "$(dirname "$work/src/$file")"
    printf '%s\n' "$line" >>"$work/src/$file"
    if output=$("$check" "$work/src" 2>&1); then
        echo "FAIL: $file with '$line' passed the check" >&2
        exit 1
    fi
    if [[ $output != *"$file"* ]]; then
        echo "FAIL: the check did not name $file: $output" >&2
        exit 1
    fi
done
echo "check-layers: every case refused"
