#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite, stopping at
# the first failure:
#   1. clang-format on every C and C++ file;
#   2. the test preset's tests, warnings as errors;
#   3. one window pass under valgrind;
#   4. all tests under AddressSanitizer and UBSan;
#   5. the fuzz targets, a bounded time each;
#   6. the Debian package (built in a folder configured before with other
#      options): lintian, a clean Debian 12 root, an upgrade;
#   7. the Windows build under Wine, from the ZIP and the installer;
#   8. the release: its winget manifests checked, the same bytes from a copy
#      elsewhere, then signed with a throwaway key and checked.
# A step that runs ctest fails when no test runs, or one it names did not.
# KESTOV_WINDOWS=0 leaves out steps 7 and 8.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
step() { echo; echo "=== test.sh: $* ($(($(date +%s) - start)) s)"; }

step "set-up"
# A user who is not root: the file-mode tests give a file to root, and the
# Windows step installs packages, through sudo. Ask for the password (if
# sudo wants one) now, not in the middle of a test.
[ "$(id -u)" -eq 0 ] || sudo -v
bash scripts/setup.sh

step "format"
bad=$(git ls-files '*.c' '*.cpp' '*.h' | while read -r f; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
done)
if [ -n "$bad" ]; then
  echo "not clang-formatted:" $bad >&2
  exit 1
fi

. scripts/common.sh
jobs=$(presetjobs)
export CTEST_OUTPUT_ON_FAILURE=1

# ran REPORT NAME...: the tests a step names ran. REPORT is the JUnit file
# its ctest wrote (removed before the step, so that one left by an earlier
# run cannot stand in for it); some test ran, none was left unrun or
# disabled, and each NAME (an extended regular expression over a whole test
# name) matches a test that ran. False, with what is missing, otherwise.
ran()
{
  local report=$1 n bad=0
  shift
  [ -s "$report" ] || { echo "test.sh: no test report $report: its tests did not run" >&2; return 1; }
  sed -nE 's/^[[:space:]]*<testcase name="([^"]*)".* status="([^"]*)">$/\2 \1/p' "$report" \
    >"$report.ran"
  n=$(grep -c '^run ' "$report.ran") || true
  if [ "$n" = 0 ]; then
    echo "test.sh: $report: no test ran" >&2
    bad=1
  fi
  if grep -qv '^run ' "$report.ran"; then
    grep -v '^run ' "$report.ran" | sed 's/^/test.sh: not run: /' >&2
    bad=1
  fi
  for name; do
    grep -qE "^run ($name)\$" "$report.ran" ||
      { echo "test.sh: $report: no test named $name ran" >&2; bad=1; }
  done
  [ "$bad" = 0 ] && echo "test.sh: $n tests ran ($report)"
}
# What the test and asan presets run: the unit tests, the fault tests, the
# window tests (the window, a pass over a pipe, serving the window on X11,
# what a screen reader finds of it),
# the release stopped by a signal, the caches' names, the start of a test's
# Xvfb, and the build's own checks.
linuxtests=('output_name\..+' 'files\..+' 'scanners\..+' 'build\..+' 'faults\..+'
  window_tests pipe_pass x11_serveevents access_tests layers version_once version_once_cases desktop_entry
  metainfo release_stop
  cache_keys startxvfb)

step "build and test"
# The presets are CMakePresets.json's, as `cmake --workflow --preset test`
# runs them.
cmake --preset test >/dev/null
cmake --build --preset test
rm -f build/test/tests.xml
ctest --preset test --no-tests=error -j"$jobs" --output-junit "$PWD/build/test/tests.xml"
ran build/test/tests.xml "${linuxtests[@]}"

step "valgrind"
bash scripts/valgrind.sh

step "sanitizers"
rm -f build/asan/tests.xml
bash scripts/sanitize.sh --output-junit "$PWD/build/asan/tests.xml"
ran build/asan/tests.xml "${linuxtests[@]}"

step "fuzzing"
bash scripts/fuzz.sh

step "Debian package"
# scripts/deb.sh, in a build folder first configured with other options,
# which must not reach the package.
bash tests/install/deb_fresh_test.sh
deb=build/deb/$(debname "$(builtversion build/deb/build)")
# An older version's package, from a copy of the sources, to upgrade from.
oldersources build/deb-older
(cd build/deb-older && bash scripts/deb.sh >/dev/null)
older=build/deb-older/build/deb/$(debname "$(builtversion build/deb-older/build/deb/build)")
KESTOV_TITLE=$(builttitle build/deb/build)
export KESTOV_TITLE
if [ "$(id -u)" -eq 0 ]; then
  bash tests/install/deb_test.sh "$deb" "$older"
else
  sudo -E bash tests/install/deb_test.sh "$deb" "$older" # debootstrap, chroot
fi

if [ "${KESTOV_WINDOWS:-1}" != 0 ]; then
  step "Windows build under Wine"
  rm -f build/win/build/tests.xml
  if [ "$(id -u)" -eq 0 ]; then
    bash scripts/windows.sh
  else
    # It installs packages and keeps a cache in /var/cache; what it builds
    # in build/win is given back to the user.
    status=0
    sudo -E bash scripts/windows.sh || status=$?
    sudo chown -R "$(id -u):$(id -g)" build/win
    [ "$status" = 0 ] || exit "$status"
  fi
  # Each code page's unit tests and calls through Tcl, serving the window,
  # the ZIP, the window of the unzipped program and the installer.
  ran build/win/build/tests.xml {unit,desktop}_tests_cp{1252,1253,932} \
    wine_serveevents win_package win_unzip wine_window wine_installer

  # The second build of the release and the signing test run as root, as the
  # Windows step does.
  asroot=()
  [ "$(id -u)" -eq 0 ] || asroot=(sudo -E)
  # Given the address it is published at, as a real one is: with winget's
  # manifests, which the second build must give alike.
  export KESTOV_RELEASE_URL=https://downloads.example.com/kestov-log/release
  step "release"
  bash scripts/release.sh
  step "winget's manifests of the release"
  python3 tests/release/winget_test.py build/release
  step "release built again elsewhere: the same bytes"
  "${asroot[@]}" bash tests/release/repro_test.sh build/release
  step "release signed with a test key"
  "${asroot[@]}" bash tests/release/sign_test.sh build/release-win/build
  [ "$(id -u)" -eq 0 ] || sudo chown -R "$(id -u):$(id -g)" build/release build/release-win build/deb
fi

step "all passed"
