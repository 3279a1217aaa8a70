#!/bin/sh
# Checks the systemd units: systemd must read each without a complaint; the
# service's sandbox must stay rated 3.0 or below by `systemd-analyze
# security`, so that an edit cannot quietly open it up; the service must stop
# with KillMode=mixed, so that its graceful stop runs; the socket unit must
# pass the server only listening stream sockets (1 to 8) it accepts on itself.
# Arguments name other unit files to check instead, such as those a package
# installs; a socket unit is checked with the service of its folder.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$#" -gt 0 ] || set -- "$root/packaging/quarnelle-server.service" "$root/packaging/quarnelle-server.socket"
highest_tenths=30

fail() {
    echo "check-unit: $*" >&2
    exit 1
}

command -v systemd-analyze >/dev/null 2>&1 ||
    fail "systemd-analyze is missing (Debian package systemd)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The unit as the Debian package installs it: the placeholder the build
# fills in replaced, into $work/installed. Any other placeholder would name
# a relative or empty path once installed.
install_copy() {  # <unit>
    sed 's|@CMAKE_INSTALL_FULL_SBINDIR@|/usr/sbin|g' "$1" >"$work/installed/$(basename "$1")"
    if grep -n '@[A-Za-z_]*@' "$work/installed/$(basename "$1")" >&2; then
        fail "$(basename "$1") holds a placeholder other than @CMAKE_INSTALL_FULL_SBINDIR@"
    fi
}

# verify insists that the program exists, and the tests do not install it;
# the copy keeps the file name, which is the unit's name. systemd only warns
# about a key it cannot read and goes on, so its words about these units
# count as a failure too; those about other units of the machine do not. The
# manual page Documentation= names comes with the package, hence --man=no.
verify() {  # <name> <unit files...>
    name=$1
    shift
    status=0
    systemd-analyze verify --man=no --no-pager "$@" >"$work/verify.log" 2>&1 </dev/null || status=$?
    if [ "$status" -ne 0 ] || grep -qF "quarnelle-server." "$work/verify.log"; then
        cat "$work/verify.log" >&2
        fail "systemd-analyze verify rejects $name (status $status)"
    fi
}

check_service() {  # <unit>
    unit=$1
    name=$(basename "$unit")
    install_copy "$unit"
    # The settings (/etc/quarnelle) are root's: the service reads them, with
    # no environment that points it elsewhere and no writable folder of its own.
    for key in Environment=ALLUSERSPROFILE StateDirectory= ReadWritePaths=/etc; do
        if grep -n "^$key" "$work/installed/$name" >&2; then
            fail "$name gives the service $key: its settings would not be root's alone"
        fi
    done
    # The default KillMode= would send SIGTERM to the running tools along
    # with the server, and no session would get its graceful stop.
    grep -qx 'KillMode=mixed' "$work/installed/$name" ||
        fail "$name must stop with KillMode=mixed, so that the server stops its tools itself"
    mkdir -p "$work/verify"
    sed 's|^ExecStart=[^ ]*|ExecStart=/bin/true|' "$work/installed/$name" >"$work/verify/$name"
    verify "$name" "$work/verify/$name"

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
    # The score has one decimal, so it is compared in tenths, with no help
    # from a locale's idea of the decimal point.
    if [ "$score" -gt "$highest_tenths" ]; then
        cat "$work/security.log" >&2
        fail "$name is rated above 3.0: it has lost some of its sandbox"
    fi
}

# The server takes 1 to 8 listening sockets and accepts on them itself; a
# socket unit with Accept=yes would start one server per connection, each
# handed a connection it would take for a listening socket.
check_socket() {  # <unit>
    unit=$1
    name=$(basename "$unit")
    service="$(dirname "$unit")/${name%.socket}.service"
    [ -f "$service" ] || fail "no ${name%.socket}.service beside $name"
    install_copy "$unit"
    install_copy "$service"
    streams=$(grep -c '^ListenStream=.' "$work/installed/$name" || true)
    [ "$streams" -ge 1 ] && [ "$streams" -le 8 ] ||
        fail "$name must have 1 to 8 ListenStream= lines (it has $streams)"
    if grep -n '^ListenDatagram=\|^ListenSequentialPacket=\|^ListenFIFO=\|^Accept=yes' "$work/installed/$name" >&2; then
        fail "$name passes the server something other than one listening stream socket"
    fi
    mkdir -p "$work/verify"
    cp "$work/installed/$name" "$work/verify/$name"
    sed 's|^ExecStart=[^ ]*|ExecStart=/bin/true|' "$work/installed/$(basename "$service")" \
        >"$work/verify/$(basename "$service")"
    verify "$name" "$work/verify/$name" "$work/verify/$(basename "$service")"
    echo "$name: $streams listening stream socket(s), verified with $(basename "$service")"
}

mkdir "$work/installed"
for unit in "$@"; do
    [ -f "$unit" ] || fail "no unit file $unit"
    case $unit in
    *.socket) check_socket "$unit" ;;
    *) check_service "$unit" ;;
    esac
done
