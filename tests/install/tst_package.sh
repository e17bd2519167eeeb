#!/usr/bin/env bash
# Builds the Debian package from this build, checks it with lintian and appstreamcli,
# installs it with apt-get, starts /usr/bin/horvik as an ordinary user under Xvfb with a
# session bus, sets an alarm with `horvik --add-alarm` and finds it in that user's
# ~/.local/share/horvik/alarms. It changes the system, so it runs only as root, and it
# removes the package (and the user, if it made one) when it ends.
# Usage: tst_package.sh BUILD_DIR
set -euo pipefail
build=$1
user=horvik-test
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing a package needs root"
  exit 0
fi
if dpkg-query -W -f='${Status}' horvik 2>/dev/null | grep -q 'install ok installed'; then
  echo "SKIP: a horvik package is installed already; this test would replace it"
  exit 0
fi

work=$(mktemp -d)
made_user=no
installed=no
cleanup() {
  set +e
  [ -n "${clock_pid:-}" ] && kill "$clock_pid" 2>/dev/null
  [ "$installed" = yes ] && DEBIAN_FRONTEND=noninteractive apt-get purge -y -q horvik >/dev/null
  [ "$made_user" = yes ] && userdel -r "$user" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb="$work/horvik_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$work")"

# lintian: no errors (warnings are shown).
lintian "$deb" >"$work/lintian.log" 2>&1 || true
grep -v 'running with root privileges' "$work/lintian.log" || true
if grep -q '^E:' "$work/lintian.log"; then fail "lintian found errors"; fi

# The AppStream metadata as installed.
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
appstreamcli validate --no-net "$work/unpacked/usr/share/metainfo/org.quorvanta.Horvik.metainfo.xml" ||
  fail "appstreamcli"
desktop-file-validate "$work/unpacked/usr/share/applications/horvik.desktop" || fail "desktop entry"

DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
installed=yes
[ -x /usr/bin/horvik ] || fail "no /usr/bin/horvik"
[ "$(/usr/bin/horvik --version)" = "Horvik $version" ] || fail "--version"
program_files=$(ls -A /usr/lib/horvik)

if ! id "$user" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/sh "$user"
  made_user=yes
fi
home=$(getent passwd "$user" | cut -d: -f6)
rm -rf "$home/.local/share/horvik"

# As the user, in a session of its own: a clock, then a second start that hands it an
# alarm, then --quit. The first start must own the bus name before the second comes.
cat >"$work/session.sh" <<'SESSION'
set -eu
PULSE_SERVER=unix:/nonexistent/horvik-no-audio /usr/bin/horvik &
clock=$!
for _ in $(seq 300); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.quorvanta.Horvik 2>/dev/null |
    grep -q 'boolean true' && break
  sleep 0.1
done
/usr/bin/horvik --add-alarm "Dec 24, 2099 7:30"
/usr/bin/horvik --alarms
/usr/bin/horvik --quit
wait "$clock"
SESSION
chmod 755 "$work" "$work/session.sh"
output=$(cd / && runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- sh "$work/session.sh" 2>&1) ||
  { echo "$output"; fail "the session as $user"; }
echo "$output" | grep -qx 'Dec 24, 2099 7:30' || { echo "$output"; fail "--alarms did not list it"; }

store="$home/.local/share/horvik/alarms"
[ -f "$store" ] || fail "no $store"
printf '"Dec 24, 2099 7:30",""\r\n' | cmp -s - "$store" || { od -c "$store"; fail "store content"; }
[ "$(stat -c %U "$store")" = "$user" ] || fail "store not owned by $user"
# Nothing was written beside the installed program.
[ "$(ls -A /usr/lib/horvik)" = "$program_files" ] || fail "/usr/lib/horvik changed: $(ls -A /usr/lib/horvik)"
echo "PASS: package installs, and $user's alarm is in $store"
