#!/usr/bin/env bash
# Runs Horvik and GNOME Clocks side by side (with the tick floor, a bare window with
# Horvik's timers only, as a third): one X server, one session bus and the private
# audio server for both, then prints the figures of bench_sidebyside. GNOME Clocks is
# only the yardstick: it is installed here when missing, never by scripts/setup.
# Usage: bench/sidebyside.sh [idle seconds, default 120] [launches, default 3] [BUILD_DIR]
#          [horvik binary, default the build's]
# HORVIK_BENCH_FIRST_DISPLAY: the first X display number to try (default 71).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
idle=${1:-120}
launches=${2:-3}
build=${3:-$root/build}
horvik=(${4:+"$4"})

# HORVIK_BENCH_ANSWERS_ONLY=1 measures Horvik's answer delay alone (HORVIK_BENCH_ANSWERS
# times, default 3), without GNOME Clocks.
if [ "${HORVIK_BENCH_ANSWERS_ONLY:-}" != 1 ] && ! command -v gnome-clocks >/dev/null; then
  as_root=()
  [ "$(id -u)" -ne 0 ] && as_root=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y -q --no-install-recommends gnome-clocks
fi

W=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  "$root/tests/tools/pulse-server.sh" stop "$W/pulse"
  rm -rf "$W"
}
trap cleanup EXIT

# The first free display from :71 (or the one asked for).
display=
first=${HORVIK_BENCH_FIRST_DISPLAY:-71}
for n in $(seq "$first" $((first + 28))); do
  [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -dpi 96 -nolisten tcp >"$W/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    xdpyinfo -display ":$n" >/dev/null 2>&1 && { display=:$n; break; }
    sleep 0.1
  done
  [ -n "$display" ] && break
  kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=
done
[ -n "$display" ] || { echo "no X display could be started" >&2; exit 1; }

"$root/tests/tools/pulse-server.sh" start "$W/pulse"
export DISPLAY=$display HORVIK_BENCH_XVFB_PID=$xvfb_pid
export XDG_RUNTIME_DIR=$W/pulse/xdg PULSE_SERVER=unix:$W/pulse/xdg/pulse/native
export HORVIK_TEST_PULSE_DIR=$W/pulse
# The bus and the services it starts talk on stderr; their words go to a log.
dbus-run-session -- sh -c 'exec "$0" "$@" 2>&3' "$build/bench/bench_sidebyside" \
  "$idle" "$launches" "${horvik[@]}" 3>&2 2>"$W/bus.log"
