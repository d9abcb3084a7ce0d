#!/usr/bin/env bash
# Builds the Debian package of kestov-log:
#
#   bash scripts/deb.sh
#
# installs what is missing (scripts/setup.sh), builds the program with
# Debian's hardening flags, and leaves build/deb/kestov-log_1.0_amd64.deb.
# Install it with `sudo apt-get install ./build/deb/kestov-log_1.0_amd64.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
out=build/deb
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DKESTOV_TESTS=OFF -DKESTOV_WERROR=ON \
  >/dev/null
cmake --build "$out/build" -j"$(nproc)"
(cd "$out/build" && cpack -G DEB >cpack.log) || { cat "$out/build/cpack.log" >&2; exit 1; }
deb=$(cd "$out/build" && ls kestov-log_*.deb)
mv "$out/build/$deb" "$out/$deb"
echo "deb: $out/$deb"
