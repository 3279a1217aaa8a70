#!/bin/sh
# Installs the package given and checks what only an installation shows:
# postinst refuses a login account named quarnelle; it makes /etc/quarnelle
# root:quarnelle 0750; `quarnelle-server config` run as root, as README.Debian
# says, writes its files there 0640 root:quarnelle; the service account can
# read them and cannot change them. Purges the package afterwards. Needs
# root and a machine where the package is not installed; skipped otherwise.
# Usage: check-install.sh <package.deb> <stand-in tool>
set -eu
deb=$1
standin=$2

fail() {
    echo "check-install: $*" >&2
    exit 1
}
skip() {
    echo "check-install: skipped: $*"
    exit 0
}

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
if dpkg-query -W -f='${Status}' quarnelle-server 2>/dev/null | grep -q installed; then
    skip "quarnelle-server is installed on this machine already, and is left alone"
fi
if getent passwd quarnelle >/dev/null; then
    skip "an account named quarnelle exists already, and is left alone"
fi

work=$(mktemp -d)
made_login=""
cleanup() {
    [ -z "$made_login" ] || deluser --quiet quarnelle >/dev/null 2>&1 || true
    dpkg --purge quarnelle-server >/dev/null 2>&1 || true
    deluser --system --quiet quarnelle >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# A login account of that name: postinst must refuse it and say why.
adduser --quiet --disabled-password --comment "" --uid 1999 quarnelle >/dev/null 2>&1 ||
    useradd -u 1999 quarnelle
made_login=yes
status=0
dpkg -i "$deb" >"$work/refused.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "postinst took the login account quarnelle as the service's"
grep -q "an account named quarnelle exists and is not a system" "$work/refused.log" || {
    cat "$work/refused.log" >&2
    fail "postinst refused the login account without saying why"
}
dpkg --purge quarnelle-server >/dev/null
deluser --quiet quarnelle >/dev/null 2>&1 || userdel quarnelle
made_login=""

dpkg -i "$deb" >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    fail "the package does not install"
}
mode_of() { stat -c '%U:%G %a' "$1"; }
[ "$(mode_of /etc/quarnelle)" = "root:quarnelle 750" ] ||
    fail "/etc/quarnelle is $(mode_of /etc/quarnelle), not root:quarnelle 750"

# The tool must be one the service account can reach, as a real one is.
install -m 0755 "$standin" /usr/local/bin/check-install-mogul
trap 'rm -f /usr/local/bin/check-install-mogul; cleanup' EXIT
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin quarnelle-server config \
    --tool /usr/local/bin/check-install-mogul --port 6000 >"$work/config.log" 2>&1 || {
    cat "$work/config.log" >&2
    fail "quarnelle-server config as root fails on the installed package"
}
for file in /etc/quarnelle/Mogul.txt /etc/quarnelle/port.txt; do
    [ "$(mode_of "$file")" = "root:quarnelle 640" ] ||
        fail "$file is $(mode_of "$file"), not root:quarnelle 640"
done

# The service reads them as the unit runs it: as quarnelle, with no
# environment of its own.
runuser -u quarnelle -- env -i /usr/sbin/quarnelle-server config --show >"$work/show.log" 2>&1 ||
    {
        cat "$work/show.log" >&2
        fail "the service account cannot read the settings"
    }
grep -q "port          6000 (from port.txt)" "$work/show.log" || {
    cat "$work/show.log" >&2
    fail "the service account does not see the stored port"
}
if runuser -u quarnelle -- env -i /usr/sbin/quarnelle-server config --port 6001 \
    >"$work/write.log" 2>&1; then
    fail "the service account could change the settings"
fi
[ "$(cat /etc/quarnelle/port.txt)" = 6000 ] || fail "port.txt changed under the service account"
grep -q "belongs to root" "$work/write.log" || {
    cat "$work/write.log" >&2
    fail "the refusal does not say whose the settings folder is"
}

dpkg --purge quarnelle-server >/dev/null
[ ! -e /etc/quarnelle ] || fail "purge leaves /etc/quarnelle"
echo "installed: postinst refuses a login account, /etc/quarnelle root:quarnelle 0750, files 0640, read-only to the service"
