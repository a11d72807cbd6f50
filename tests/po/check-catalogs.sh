#!/usr/bin/env bash
# The translations are complete and sound: po/POTFILES lists every source file with marked
# texts (Tr, TrN, TrC, TrLater, QTr, QTrN), every text of the template made from them has a
# translation in each po/<language>.po (none missing, none fuzzy), msgfmt --check passes, and
# the built menu entries and AppStream file carry each language.
#   check-catalogs.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "check-catalogs: $*" >&2; failed=1; }

# The files with marked texts, but for the two that define the markers.
(cd "$root" && grep -rlP '(?<![A-Za-z0-9_])(Q?Tr|Q?TrN|TrC|TrLater)\(' src |
    grep -vxE 'src/base/Translate.h|src/ui/Translation.h' | sort) >"$work/marked"
grep -vE '^(#|$)' "$root/po/POTFILES" | sort >"$work/listed"
while IFS= read -r file; do
    fail "$file has texts marked for translation but is not in po/POTFILES"
done < <(comm -23 "$work/marked" "$work/listed")
while IFS= read -r file; do
    [ -f "$root/$file" ] || fail "po/POTFILES lists $file, which does not exist"
done <"$work/listed"

"$root/po/make-pot" "$work/brenvik.pot"
languages=$(grep -vE '^(#|$)' "$root/po/LINGUAS")
for language in $languages; do
    po=$root/po/$language.po
    # The translation merged with the template as it is now: a text added to the program
    # since shows up untranslated there.
    msgmerge --quiet --no-fuzzy-matching --output-file="$work/$language.po" "$po" \
        "$work/brenvik.pot"
    untranslated=$(msgattrib --untranslated --no-obsolete --no-location --no-wrap \
        "$work/$language.po" | grep -E '^msg(ctxt|id) ' | grep -v '^msgid ""$' || true)
    if [ -n "$untranslated" ]; then
        fail "texts without a translation in po/$language.po (cmake --build build --target update-po, then translate them):"
        echo "$untranslated" | sed 's/^/    /' >&2
    fi
    fuzzy=$(msgattrib --only-fuzzy --no-obsolete --no-location --no-wrap "$work/$language.po" |
        grep -E '^msgid ' | grep -v '^msgid ""$' || true)
    if [ -n "$fuzzy" ]; then
        fail "fuzzy entries in po/$language.po (check each, then remove its fuzzy mark):"
        echo "$fuzzy" | sed 's/^/    /' >&2
    fi
    msgfmt --check --check-accelerators='&' --output-file=/dev/null "$po" ||
        fail "msgfmt --check refuses po/$language.po"

    entry=$build/desktop/io.github.brenvik.Brenvik.desktop
    for key in Name GenericName Comment Keywords; do
        grep -q "^$key\[$language\]=" "$entry" || fail "$entry has no $key[$language]"
    done
    metainfo=$build/desktop/io.github.brenvik.Brenvik.metainfo.xml
    for element in summary p keyword; do
        grep -q "<$element xml:lang=\"$language\">" "$metainfo" ||
            fail "$metainfo has no <$element> in $language"
    done
    for action in servicemenu/brenvik-resize.desktop brenvik-resize.nemo_action; do
        grep -q "^Name\[$language\]=" "$build/desktop/$action" ||
            fail "$build/desktop/$action has no Name[$language]"
    done
done
exit $failed
