#!/usr/bin/env bash
# Runs a command in a session of its own with the desktop's accessibility bus, as a
# screen reader's desktop has: a private session bus (dbus-run-session) carrying
# at-spi2-core's bus launcher, which starts the accessibility bus and its registry.
# Usage: a11y-session.sh COMMAND [ARG...]
set -u
if [ -z "${HORVIK_A11Y_SESSION:-}" ]; then
  HORVIK_A11Y_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || { echo "at-spi2-core is not installed ($launcher)" >&2; exit 1; }
"$launcher" --launch-immediately &
pid=$!
# The bus is ready once the launcher has taken its name on the session bus.
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q true && break
  sleep 0.1
done
"$@"
rc=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $rc
