#!/usr/bin/env bash
# Runs the wave device benchmark against a private audio server of its own.
# Usage: bench/wavebench.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
W=$(mktemp -d)
trap '"$root/tests/tools/pulse-server.sh" stop "$W"; rm -rf "$W"' EXIT
"$root/tests/tools/pulse-server.sh" start "$W"
XDG_RUNTIME_DIR=$W/xdg PULSE_SERVER=unix:$W/xdg/pulse/native HORVIK_TEST_PULSE_DIR=$W \
  "$build/bench/bench_wave"
