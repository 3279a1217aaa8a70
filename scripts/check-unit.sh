#!/bin/sh
# Checks the systemd unit: systemd must read it without a complaint, and its
# sandbox must stay rated 3.0 or below by `systemd-analyze security`, so that
# an edit cannot quietly open it up. An argument names another unit file to
# check instead, such as the one a package installs.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
unit=${1:-$root/packaging/quarnelle-server.service}
highest_tenths=30

fail() {
    echo "check-unit: $*" >&2
    exit 1
}

command -v systemd-analyze >/dev/null 2>&1 ||
    fail "systemd-analyze is missing (Debian package systemd)"
[ -f "$unit" ] || fail "no unit file $unit"
name=$(basename "$unit")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The source names the program's folder as a placeholder that the build
# fills in; systemd rates the unit as the Debian package installs it. Any
# other placeholder would name a relative or empty path once installed.
mkdir "$work/installed"
sed 's|@CMAKE_INSTALL_FULL_SBINDIR@|/usr/sbin|g' "$unit" >"$work/installed/$name"
if grep -n '@[A-Za-z_]*@' "$work/installed/$name" >&2; then
    fail "$name holds a placeholder other than @CMAKE_INSTALL_FULL_SBINDIR@"
fi

# The settings (/etc/quarnelle) are root's: the service reads them, with no
# environment that points it elsewhere and no writable folder of its own.
for key in Environment=ALLUSERSPROFILE StateDirectory= ReadWritePaths=/etc; do
    if grep -n "^$key" "$work/installed/$name" >&2; then
        fail "$name gives the service $key: its settings would not be root's alone"
    fi
done

# verify insists that the program exists, and the tests do not install it;
# the copy keeps the file name, which is the unit's name. systemd only warns
# about a key it cannot read and goes on, so its words about this unit count
# as a failure too; those about other units of the machine do not. The manual
# page Documentation= names comes with the package, hence --man=no.
sed 's|^ExecStart=[^ ]*|ExecStart=/bin/true|' "$work/installed/$name" >"$work/$name"
status=0
systemd-analyze verify --man=no --no-pager "$work/$name" >"$work/verify.log" 2>&1 </dev/null || status=$?
if [ "$status" -ne 0 ] || grep -qF "$name" "$work/verify.log"; then
    cat "$work/verify.log" >&2
    fail "systemd-analyze verify rejects $name (status $status)"
fi

status=0
systemd-analyze security --offline=true --no-pager "$work/installed/$name" >"$work/security.log" 2>&1 </dev/null ||
    status=$?
line=$(grep 'Overall exposure level' "$work/security.log" || true)
score=$(printf '%s\n' "$line" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9][0-9]*\)\.\([0-9]\) .*/\1\2/p')
if [ "$status" -ne 0 ] || [ -z "$score" ]; then
    cat "$work/security.log" >&2
    fail "systemd-analyze security could not rate $name (status $status)"
fi
echo "$line"
# The score has one decimal, so it is compared in tenths, with no help from
# a locale's idea of the decimal point.
if [ "$score" -gt "$highest_tenths" ]; then
    cat "$work/security.log" >&2
    fail "$name is rated above 3.0: it has lost some of its sandbox"
fi
