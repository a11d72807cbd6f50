#!/usr/bin/env bash
# The program as `cmake --install` lays it out, in a staging folder: every file in its
# place, the desktop files and the AppStream file valid, and the installed program working
# from there - `brenvik --version`, a headless resize, a run with a display that finds its
# window program in the installed place - with nothing referring to the build tree.
#
# Usage: check-installed.sh BUILD_DIR VERSION [sanitized]
# A sanitized build's programs name their source files, generated ones in the build tree
# among them, in the sanitizers' own data, which stripping keeps: for such a build the
# references are not checked.
set -euo pipefail
build=$(cd "${1:?usage: check-installed.sh BUILD_DIR VERSION}" && pwd)
version=${2:?usage: check-installed.sh BUILD_DIR VERSION}
sanitized=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/brenvik-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/stage
fail() { echo "check-installed: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$stage" --strip > "$work/install.log"
id=io.github.brenvik.Brenvik
for file in bin/brenvik libexec/brenvik/brenvik-window libexec/brenvik/brenvik-clipboard \
    share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$id.svg share/kio/servicemenus/brenvik-resize.desktop \
    share/nemo/actions/brenvik-resize.nemo_action share/man/man1/brenvik.1.gz \
    share/doc/brenvik/LICENSE share/doc/brenvik/README.md share/doc/brenvik/copyright \
    share/locale/de/LC_MESSAGES/brenvik.mo; do
    [ -e "$stage/$file" ] || fail "$file is not installed"
done
for size in 16 22 24 32 48 64 128 256; do
    [ -e "$stage/share/icons/hicolor/${size}x$size/apps/$id.png" ] || fail "no ${size}px icon"
done

# The install refreshed the desktop's cache of which applications open which types, so that
# file managers offer Brenvik at once; a staging install (DESTDIR, as the Debian package is
# made) leaves that to the package's trigger.
if command -v update-desktop-database > /dev/null; then
    grep -q "^image/jpeg=.*$id.desktop" "$stage/share/applications/mimeinfo.cache" ||
        fail "the desktop database was not updated"
    DESTDIR=$work/destdir cmake --install "$build" --prefix /usr > "$work/destdir.log"
    [ -e "$work/destdir/usr/share/applications/$id.desktop" ] || fail "nothing staged in DESTDIR"
    [ ! -e "$work/destdir/usr/share/applications/mimeinfo.cache" ] ||
        fail "a staging install wrote the desktop database"
fi

# The validators: no error, no warning.
desktop-file-validate "$stage/share/applications/$id.desktop" > "$work/validate.log" 2>&1 ||
    { cat "$work/validate.log" >&2; fail "the menu entry is not valid"; }
[ ! -s "$work/validate.log" ] || { cat "$work/validate.log" >&2; fail "the menu entry has hints"; }
# Dolphin's service menu is KDE's own form of a desktop file (Type=Service with MimeType and
# Actions), which desktop-file-validate checks by the rules of application entries; every
# other complaint is an error.
desktop-file-validate "$stage/share/kio/servicemenus/brenvik-resize.desktop" > "$work/menu.log" 2>&1 || true
if grep -v -E 'key "(MimeType|Actions)" is present in group "Desktop Entry", but the type is "Service"' \
    "$work/menu.log" | grep -q .; then
    cat "$work/menu.log" >&2
    fail "the service menu is not valid"
fi
# "Resize with Brenvik" is offered on folders; the menu entry never opens one.
grep -q '^MimeType=.*;inode/directory;$' "$stage/share/kio/servicemenus/brenvik-resize.desktop" ||
    fail "the service menu is not offered on folders"
grep -q '^Mimetypes=.*;inode/directory;$' "$stage/share/nemo/actions/brenvik-resize.nemo_action" ||
    fail "the Nemo action is not offered on folders"
! grep -q 'inode/directory' "$stage/share/applications/$id.desktop" ||
    fail "the menu entry would open folders"
appstreamcli validate --no-net "$stage/share/metainfo/$id.metainfo.xml" > "$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "the AppStream file is not valid"; }

# Nothing installed names the build tree.
if [ "$sanitized" != sanitized ] && grep -r -l -a -F "$build" "$stage" > "$work/references.log"; then
    cat "$work/references.log" >&2
    fail "installed files refer to the build tree"
fi

# The installed program, from any folder, under its own name and a link's.
home=$work/home
mkdir -p "$home" "$work/pics" "$work/bin"
run() { (cd "$work/pics" && env -i HOME="$home" PATH="$work/bin:$stage/bin:/usr/bin:/bin" "$@"); }
[ "$(run brenvik --version)" = "brenvik $version" ] || fail "--version: $(run brenvik --version)"
python3 - "$work/pics/a.bmp" <<'PY'
import struct, sys
w, h = 40, 30
row = bytes((x * 6) % 256 for x in range(w * 3)) + b"\0" * ((4 - w * 3 % 4) % 4)
data = row * h
header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 0, 0, 0, 0)
open(sys.argv[1], "wb").write(header + info + data)
PY
run brenvik --size 20x0 a.bmp 2> "$work/run.log" || { cat "$work/run.log" >&2; fail "a headless resize failed"; }
[ -e "$work/pics/a_20x15.jpg" ] || fail "no output of the headless resize"
ln -s "$stage/bin/brenvik" "$work/bin/resize-small"
run resize-small --width 8 --keep-ratio a.bmp || fail "a run under a link's name failed"
[ -e "$work/pics/a_8x6.jpg" ] || fail "no output of the run under a link's name"
# The installed program and its window program find the installed catalogs (the build tree
# is gone from their sight: nothing installed names it).
help=$(run LANG=de_DE.UTF-8 LANGUAGE=de brenvik --help)
[[ $help == "Aufruf: brenvik "* ]] || fail "the installed program speaks no German: ${help%%$'\n'*}"
grep -q "^Name\[de\]=" "$stage/share/applications/$id.desktop" || fail "the menu entry has no German"
if command -v xvfb-run > /dev/null; then
    # With a display the window program runs a batch given only files (as the desktop starts
    # it); a missing one would be said on standard error.
    (cd "$work/pics" && env -i HOME="$home" PATH="$stage/bin:/usr/bin:/bin" \
        xvfb-run -a brenvik a.bmp) > "$work/display.log" 2>&1 ||
        { cat "$work/display.log" >&2; fail "the run with a display failed"; }
    grep -q "could not be started" "$work/display.log" && fail "the window program was not found"
    [ -e "$work/pics/a_800x600.jpg" ] || fail "no output of the run with a display"
fi
echo "check-installed: everything in its place and working"
