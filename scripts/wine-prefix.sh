#!/bin/sh
# Creates a private Wine prefix for the tests, once, quietly:
#   scripts/wine-prefix.sh <prefix folder> win32|win64
set -eu
. "$(dirname "$0")/wine-env.sh"
wine_env "$1" "$2"

# The marker names what the prefix holds, so that a prefix made before a
# further setting was added is made anew.
ready="$WINEPREFIX/.quarnelle-ready-2"
[ -f "$ready" ] && exit 0
rm -rf "$WINEPREFIX"
mkdir -p "$(dirname "$WINEPREFIX")"
"$WINE" wineboot -i </dev/null >/dev/null 2>&1
# Without a window manager, Wine waits two seconds for every window that closes.
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
# Japanese text in menus and dialogs needs a font that has it.
"$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v Tahoma /t REG_MULTI_SZ /d 'ipag.ttf,IPAGothic' /f </dev/null >/dev/null 2>&1
"$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v 'MS UI Gothic' /d IPAGothic /f </dev/null >/dev/null 2>&1
# A program that crashes on purpose (the stand-in tool) must end with its
# exception status, not wait behind Wine's crash dialog.
"$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1
# Registry changes live in the server's memory until it ends.
wineserver -w
touch "$ready"
