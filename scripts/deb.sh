#!/usr/bin/env bash
# Builds the Debian package: bash scripts/deb.sh
#
# Installs what is missing, builds with Debian's hardening flags and no
# asserts, and leaves build/deb/<id>_<version>_<arch>.deb, the same bytes
# from every build of a commit: times the commit's (SOURCE_DATE_EPOCH
# unless set), modes set here, no build path in the program.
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
