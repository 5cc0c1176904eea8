#!/usr/bin/env bash
# Runs the real dsptuner in a private X server and D-Bus session with the accessibility bus,
# connected over TCP to a dsptuner-sim on a free port, and drives it through AT-SPI with
# e2e_test.py. Fails, saying which, when the X server, the session bus or the accessibility bus
# cannot start: it never passes without having driven the window.
# Usage: run_e2e.sh BUILD_DIR [e2e_test.py options]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
fail() { echo "e2e: $*" >&2; exit 1; }

for tool in Xvfb dbus-run-session dbus-send /usr/libexec/at-spi-bus-launcher /usr/bin/python3; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps installs it)"
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || fail "python3-pyatspi is missing"
[ -x "$build/src/gui/dsptuner" ] || fail "no $build/src/gui/dsptuner"
[ -x "$build/src/sim/dsptuner-sim" ] || fail "no $build/src/sim/dsptuner-sim"

scratch=$(mktemp -d)
cleanup() {
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "${E2E_KEEP:-}" ] && echo "e2e: kept $scratch" >&2 || rm -rf "$scratch"
}
trap cleanup EXIT

# A display number of our own: Xvfb picks a free one and writes it to fd 3.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$scratch/xvfb.log" >&2; fail "Xvfb could not start"; }
    sleep 0.1
done
[ -s "$scratch/display" ] || fail "Xvfb did not report a display within 10 s"
export DISPLAY=":$(head -n1 "$scratch/display")"

# Everything the application keeps per user lives in the scratch folder.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export E2E_SCRATCH=$scratch E2E_BUILD=$build
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

# The accessibility bus must be up before the application and pyatspi first look for it.
dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$E2E_SCRATCH/at-spi-bus.log" 2>&1 &
    bus=$!
    has_bus() {
        reply=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null || true)
        [[ $reply == *"boolean true"* ]]
    }
    for _ in $(seq 100); do
        has_bus && break
        kill -0 $bus 2>/dev/null || { cat "$E2E_SCRATCH/at-spi-bus.log" >&2;
            echo "e2e: the accessibility bus could not start" >&2; exit 1; }
        sleep 0.1
    done
    has_bus ||
        { echo "e2e: the accessibility bus did not appear on the session bus" >&2; exit 1; }
    /usr/bin/python3 "$0" "$@"
    status=$?
    kill $bus 2>/dev/null
    exit $status
' "$here/e2e_test.py" "$@"
