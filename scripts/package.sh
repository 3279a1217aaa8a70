#!/bin/sh
# Builds the Debian package from a release tree of its own, build/package,
# and prints the path of the .deb (the build's own output goes to standard
# error). Install it with: sudo apt install ./build/package/quarnelle-server_*.deb
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QUARNELLE_BUILD_DIR:-$root/build}/package"

if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null || ! command -v g++ >/dev/null ||
    ! command -v dpkg-shlibdeps >/dev/null; then
    "$root/scripts/setup.sh" --native >&2
fi

# Debian's build flags with all its hardening, which a network server earns
# (bindnow makes the whole relocation table read-only). CMake takes no
# CPPFLAGS, so they join the compiler's flags. The file prefix map in them is
# made from the current folder: the sources' root.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNELLE_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DQUARNELLE_DEBIAN_PACKAGE=ON -DQUARNELLE_SETTINGS_DIR=/etc/quarnelle \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >&2
cmake --build "$build" >&2
# One package in the folder, so that its name is known without parsing.
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) >&2
ls "$build"/*.deb
