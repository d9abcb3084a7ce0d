#!/usr/bin/env bash
# Builds the Debian package of kestov-log:
#
#   bash scripts/deb.sh
#
# installs what is missing (scripts/setup.sh), builds the program with
# Debian's hardening flags, without assertions, and leaves
# build/deb/kestov-log_<version>_amd64.deb, the same bytes from every build
# of one commit: the package's times are the commit's (SOURCE_DATE_EPOCH,
# unless the caller sets it), its modes are set here, not by the umask, and
# no build path goes into the program. Install it with
# `sudo apt-get install ./build/deb/kestov-log_<version>_amd64.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
umask 022
export TZ=UTC
commitepoch || true
bash scripts/setup.sh
out=build/deb
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# Configured afresh on every run (--fresh drops the cache of a build folder
# made before, and what an earlier run set there with it): the build has
# this run's options and flags only. What is compiled already is kept, and
# made again where the flags changed.
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake --fresh -S . -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DKESTOV_TESTS=OFF \
  -DKESTOV_ASSERTS=OFF -DKESTOV_WERROR=ON -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$out/build" -j"$(presetjobs)"
rm -f "$out/build"/*.deb
(cd "$out/build" && cpack -G DEB >cpack.log) || { cat "$out/build/cpack.log" >&2; exit 1; }
version=$(builtversion "$out/build")
deb=$(debname "$version")
mv "$out/build/$deb" "$out/$deb"
echo "deb: $out/$deb"
