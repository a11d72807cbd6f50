#!/usr/bin/env bash
# Walks the running window program's accessibility tree from outside, as a screen reader
# does: an X server (Xvfb), a private D-Bus session bus, the AT-SPI bus and registry on it,
# the program with Qt's AT-SPI bridge, and walk_windows.py reading the tree through pyatspi.
#   walk-windows.sh WINDOW_PROGRAM
# Exits 77 (skipped) with the reason when a piece is missing or will not start.
set -euo pipefail
program=${1:?usage: walk-windows.sh WINDOW_PROGRAM}
here=$(cd "$(dirname "$0")" && pwd)

skip() {
    echo "AtSpiWalk: skipped: $*"
    exit 77
}
launcher=/usr/libexec/at-spi-bus-launcher
command -v Xvfb >/dev/null || skip "Xvfb is not installed (xvfb)"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (dbus-bin)"
[ -x "$launcher" ] || skip "$launcher is not installed (at-spi2-core)"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "pyatspi is not installed (python3-pyatspi)"
[ -x "$program" ] || skip "no window program at $program"

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it to the pipe.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 -u "$display_fd" number || skip "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
export DISPLAY=:$number

# A home of its own, so that no user's settings or desktop are touched.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME/Desktop" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
export QT_QPA_PLATFORM=xcb

export WORK=$work
status=0
dbus-run-session -- bash -c '
    set -u
    "$0" --launch-immediately >"$WORK/bus-launcher.log" 2>&1 &
    launcher=$!
    "$1" >"$WORK/program.log" 2>&1 &
    program=$!
    /usr/bin/python3 "$2"
    status=$?
    kill "$program" "$launcher" 2>/dev/null
    wait "$program" 2>/dev/null
    exit $status
' "$launcher" "$program" "$here/walk_windows.py" || status=$?
if [ "$status" = 77 ]; then
    exit 77
fi
if [ "$status" != 0 ]; then
    echo "AtSpiWalk: the program said:"
    cat "$work/program.log" || true
fi
exit "$status"
