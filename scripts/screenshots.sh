#!/bin/sh
# Takes the README's pictures of the Windows program under Wine: the tray
# menu, the settings dialog and the About dialog, in Japanese and English.
#   scripts/screenshots.sh <Windows build folder> win32|win64
# Writes docs/images/*.png. Needs xvfb-run, xdotool and xwd.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
tree=$(cd "$1" && pwd)
arch=$2
out="$root/docs/images"
mkdir -p "$out"

. "$root/scripts/wine-env.sh"
prefix="$tree/screenshot-prefix"
rm -rf "$prefix"
cp -a "$tree/wine-prefix" "$prefix"
wine_env "$prefix" "$arch"
settings="$prefix/drive_c/ProgramData/Veldan/Quarnelle"
mkdir -p "$settings"
# Any file will do as the tool: the pictures show its path only.
tool="$prefix/drive_c/Program Files/CCDC/Mogul 2024/bin"
mkdir -p "$tool"
: >"$tool/mogul.exe"
printf '%s' 'C:\Program Files\CCDC\Mogul 2024\bin\mogul.exe' >"$settings/Mogul.txt"
printf '%s' 58466 >"$settings/port.txt"

xvfb-run -a -s "-screen 0 800x600x24" sh -eu -c '
    root=$1 tree=$2 out=$3 settings=$4
    . "$root/scripts/wine-env.sh"
    wine_env "$WINEPREFIX" "$WINEARCH"
    wine_start_server
    shot() {  # <name> <x> <y> <width> <height>
        sleep 1
        xwd -root -silent >/tmp/quarnelle-shot.xwd
        python3 "$root/scripts/xwd-to-png.py" /tmp/quarnelle-shot.xwd "$out/$1.png" "$2" "$3" "$4" "$5"
    }
    for language in ja en; do
        [ $language = ja ] && printf 0 >"$settings/language.txt" || printf 3000 >"$settings/language.txt"
        "$WINE" "$tree/bin/Quarnelle.exe" &
        sleep 4
        # The tray icon sits in Wine'"'"'s stand-alone tray window at the top left.
        xdotool mousemove 11 32 click 3
        shot "tray-menu-$language" 0 0 220 120
        xdotool key Escape mousemove 30 42 click 1
        xdotool mousemove 11 32 click 3 sleep 0.5 mousemove 40 42 click 1
        shot "settings-$language" 0 0 284 210
        xdotool mousemove 240 185 click 1   # Cancel
        xdotool mousemove 11 32 click 3 sleep 0.5 mousemove 40 60 click 1
        shot "about-$language" 0 0 256 135
        wineserver -k || true
        sleep 1
        wine_start_server
    done
    wine_stop_server
' screenshots "$root" "$tree" "$out" "$settings"
rm -rf "$prefix"
ls -la "$out"
