#!/bin/sh
# Builds the Debian package (scripts/package.sh) and checks it: lintian finds
# no error and no warning but those kept below; the installed service and
# socket units pass scripts/check-unit.sh; the programs run from the unpacked package, a server
# with a stand-in tool doing one job for the packaged client; and man renders
# both manual pages without a warning, each describing every option that its
# program's --help names.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QUARNELLE_BUILD_DIR:-$root/build}"
jobs=$(nproc 2>/dev/null || echo 2)

fail() {
    echo "check-package: $*" >&2
    exit 1
}

for tool in lintian dpkg-deb man; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/setup.sh installs it)"
done

work=$(mktemp -d)
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then
        kill -TERM "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

if ! "$root/scripts/package.sh" >"$work/deb-path" 2>"$work/package.log"; then
    cat "$work/package.log" >&2
    fail "scripts/package.sh could not build the package"
fi
deb=$(cat "$work/deb-path")
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "quarnelle-server_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "$(basename "$deb") is not named as Debian names packages"
basename "$deb"

# Warnings kept, each for a reason; any other warning fails as an error does:
# - initial-upload-closes-no-bugs: the package is not uploaded to Debian, so
#   it has no request-for-packaging bug to close.
# Informational tags are shown, not judged.
status=0
lintian --display-info --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs \
    "$deb" >"$work/lintian.log" 2>&1 </dev/null || status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian rejects $(basename "$deb") (status $status)"

unpacked="$work/root"
dpkg-deb -x "$deb" "$unpacked"
server="$unpacked/usr/sbin/quarnelle-server"
submit="$unpacked/usr/bin/quarnelle-submit"
unit="$unpacked/usr/lib/systemd/system/quarnelle-server.service"
socket_unit="$unpacked/usr/lib/systemd/system/quarnelle-server.socket"
for file in "$server" "$submit" "$unit" "$socket_unit" \
    "$unpacked/usr/share/man/man8/quarnelle-server.8.gz" \
    "$unpacked/usr/share/man/man1/quarnelle-submit.1.gz"; do
    [ -f "$file" ] || fail "the package has no ${file#"$unpacked"}"
done

grep -qx 'ExecStart=/usr/sbin/quarnelle-server' "$unit" ||
    fail "the packaged unit does not start /usr/sbin/quarnelle-server"
"$root/scripts/check-unit.sh" "$unit" "$socket_unit"
# README.Debian says which unit to enable.
zcat -f "$unpacked/usr/share/doc/quarnelle-server/README.Debian" | grep -q 'enable --now quarnelle-server.socket' ||
    fail "README.Debian does not say how to enable the socket unit"

"$server" --version >"$work/version.txt"
[ "$(head -n 1 "$work/version.txt")" = "quarnelle-server ${version%-*}" ] ||
    fail "the packaged server calls itself \"$(head -n 1 "$work/version.txt")\", not version ${version%-*}"

# The stand-in tool comes with the tests, which the package's tree leaves out.
standin_tree="$build/package-standin"
cmake -S "$root" -B "$standin_tree" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$standin_tree" -j "$jobs" --target mogul_standin >/dev/null
standin="$standin_tree/standin/mogul"

# Built to read /etc/quarnelle when nothing else names a folder.
folder_line=$(env -u ALLUSERSPROFILE "$server" config --show | head -n 1) || true
case $folder_line in "settings folder: /etc/quarnelle"*) ;;
*) fail "the packaged server does not keep its settings in /etc/quarnelle: $folder_line" ;;
esac

# The settings and the work folder in the temporary folder; messages in English.
mkdir "$work/programdata" "$work/tmp"
export ALLUSERSPROFILE="$work/programdata" TMPDIR="$work/tmp" LC_ALL=C.UTF-8
"$server" config --tool "$standin" --language en --listen 127.0.0.1 >/dev/null

# A free port is found by trying: a port another program holds makes the
# server say so and end, and the next port is tried. The server's messages go
# through a pipe that is read as they come, so the script waits for the line
# that says it listens, or for its end, and never for a length of time.
mkfifo "$work/server.pipe"
port=$((49152 + $$ % 8000))
listening=""
for attempt in 1 2 3 4 5 6 7 8 9 10; do
    "$server" config --port "$port" >/dev/null
    "$server" 2>"$work/server.pipe" &
    server_pid=$!
    exec 3<"$work/server.pipe"
    : >"$work/server.log"
    while IFS= read -r line <&3; do
        printf '%s\n' "$line" >>"$work/server.log"
        case $line in *"listening on 127.0.0.1 port $port "*)
            listening=yes
            break
            ;;
        esac
    done
    [ -n "$listening" ] && break
    exec 3<&-
    status=0
    wait "$server_pid" || status=$?
    server_pid=""
    grep -q 'Server connection failed' "$work/server.log" || {
        cat "$work/server.log" >&2
        fail "the packaged server did not start (status $status)"
    }
    port=$((port + 1 + attempt * 97))
done
[ -n "$listening" ] || fail "no free port found after $attempt tries"
# The rest of its messages, for when something fails.
cat <&3 >>"$work/server.log" &
drain_pid=$!
exec 3<&-

printf 'BOND ALL\nANGLE ALL\n' >"$work/job.ins"
status=0
"$submit" --port "$port" "$work/job.ins" "$root/tests/fixtures/cif/caffeine_cod2100202.cif" \
    -o "$work/result.csv" 2>"$work/submit.log" || status=$?
if [ "$status" -ne 0 ] || [ ! -s "$work/result.csv" ]; then
    cat "$work/submit.log" "$work/server.log" >&2
    fail "the packaged client's job failed (status $status) or brought no result"
fi
# The stand-in's result: the tool's header, then a row per atom of the molecule.
if ! head -n 1 "$work/result.csv" | grep -q '^Fragment Type,Atom Indices,' ||
    ! grep -q '^BOND,' "$work/result.csv"; then
    fail "the result is not the tool's: $(head -n 2 "$work/result.csv")"
fi
[ -s "$TMPDIR/VELDAN_MOGUL_TEMP/TarnisLog.txt" ] || fail "no session log in \$TMPDIR/VELDAN_MOGUL_TEMP"

kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=""
wait "$drain_pid"
[ "$status" -eq 0 ] || {
    cat "$work/server.log" >&2
    fail "the packaged server ended with status $status on SIGTERM, not 0"
}
echo "one job served from the unpacked package on port $port"

# man checks the pages as lintian does, with groff's warnings on. Every
# option --help names must head an item of the page's option list (the line
# after a .TP), so that page and --help cannot drift apart.
check_page() {  # <page> <program>
    page=$1
    MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.log" >/dev/null </dev/null ||
        fail "man cannot render $(basename "$page")"
    if [ -s "$work/man.log" ]; then
        cat "$work/man.log" >&2
        fail "man warns about $(basename "$page")"
    fi
    zcat "$page" >"$work/page.roff"
    "$2" --help | grep -oE -- '(^|[^A-Za-z0-9-])-{1,2}[a-z][a-z-]*' | sed 's/^[^-]*//' | sort -u |
        while IFS= read -r option; do
            OPTION=$(printf '%s\n' "$option" | sed 's/-/\\-/g') awk '
                item && /^\.B[IR]? / {
                    for (i = 2; i <= NF; i++) {
                        word = $i
                        gsub(/[",]/, "", word)
                        if (word == ENVIRON["OPTION"]) found = 1
                    }
                }
                { item = $0 == ".TP" }
                END { exit !found }' "$work/page.roff" ||
                fail "$(basename "$page") does not describe $option"
        done
}
check_page "$unpacked/usr/share/man/man8/quarnelle-server.8.gz" "$server"
check_page "$unpacked/usr/share/man/man1/quarnelle-submit.1.gz" "$submit"
echo "both manual pages render without warnings and describe every option"

"$root/scripts/check-install.sh" "$deb" "$standin"
