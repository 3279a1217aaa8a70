#!/bin/sh
# Installs, from Debian's packages, everything the builds and the tests need.
# With --native, only what the Linux programs, their tests and the Debian
# package need: no Wine, MinGW or NSIS, and no i386 architecture.
# Idempotent and without questions; apt is only called when something is missing.
set -eu

# gemmi-dev reads the CIFs' atom labels in quarnelle-submit and needs
# tao-pegtl-dev, which it does not pull in; chromium opens the HTML report in
# its test, python3 runs the Python example in its test.
native="cmake ninja-build g++ googletest libgtest-dev dpkg-dev locales man-db groff-base
gemmi-dev tao-pegtl-dev chromium python3"
packages="$native clang libclang-rt-14-dev nsis
g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386 wine64 xvfb xauth xdotool x11-apps
fonts-ipafont-gothic systemd procps lintian"
case ${1:-} in
--native) packages=$native ;;
"") ;;
*)
    echo "usage: scripts/setup.sh [--native]" >&2
    exit 2
    ;;
esac

missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $package"
done

if [ -n "$missing" ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    if [ "$packages" != "$native" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -q
    # shellcheck disable=SC2086
    $sudo apt-get install -y -q $missing
fi

# The Japanese locale, for the tests of Japanese texts in byte strings.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP.utf8$'; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen
    $sudo locale-gen >/dev/null
fi
