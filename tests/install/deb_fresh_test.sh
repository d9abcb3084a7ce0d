#!/usr/bin/env bash
# scripts/deb.sh builds with its own options alone: a build folder it finds
# configured before with others gives them to no package. Its folder
# (build/deb/build) is first configured by hand with a review page of the
# test's, as a developer might have left it; then deb.sh builds there, and
# the program in its package must open the review page the sources name
# (KESTOV_REVIEW_URL in CMakeLists.txt), not the test's. The package deb.sh
# made is left in build/deb, as deb.sh leaves it.
#
#   bash tests/install/deb_fresh_test.sh
set -uo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/kestov-debfresh.XXXXXX)
name="deb fresh test"
. "$here/tests/tap.sh"
. "$here/scripts/common.sh"
trap 'rm -rf "$work"' EXIT

build=$here/build/deb/build
stale=https://stale.invalid/kestov-log/review
want=$(sed -n 's/^set(KESTOV_REVIEW_URL "\([^"]*\)" CACHE.*/\1/p' "$here/CMakeLists.txt")
[ -n "$want" ]
check $? "the review page the sources name: $want"

cmake -S "$here" -B "$build" -DKESTOV_REVIEW_URL="$stale" >"$work/configure.log" 2>&1 &&
    grep -qx "KESTOV_REVIEW_URL:STRING=$stale" "$build/CMakeCache.txt"
status=$?
check $status "build/deb/build configured by hand with the review page $stale"
[ "$status" = 0 ] || { tail -n 20 "$work/configure.log"; finish; }

(cd "$here" && bash scripts/deb.sh) >"$work/deb.log" 2>&1
status=$?
check $status "scripts/deb.sh in that folder"
[ "$status" = 0 ] || { tail -n 40 "$work/deb.log"; finish; }

deb=$here/build/deb/$(debname "$(builtversion "$build")")
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/bin/kestov-log >"$work/program"
check $? "the program in $(basename "$deb")"
grep -qF "$want" "$work/program" && ! grep -qF "$stale" "$work/program"
check $? "the packaged program opens $want, not $stale"
finish
