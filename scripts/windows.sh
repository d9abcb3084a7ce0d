#!/usr/bin/env bash
# Builds the 64-bit Windows package of kestov-log on Debian 12 and tests it
# under Wine. Run as root on a fresh machine:
#
#   bash scripts/windows.sh
#
# Steps: installs the mingw-w64 cross compiler, NSIS, osslsigncode, Wine,
# Xvfb and xdotool; fetches Debian's Tcl 8.6 and Tk 8.6 sources and builds
# them as static libraries for x86_64-w64-mingw32 (kept in
# /var/cache/kestov-log, keyed by the source and compiler versions and by a
# hash of the recipe that builds them, so later runs skip this until one of
# them changes); cross-builds kestov-log.exe and its Windows tests; packs
# build/win/kestov-log-<version>-win64.zip and the installer
# build/win/kestov-log-<version>-win64-setup.exe (cpack); then runs under
# Wine the unit tests and the tests of the calls through Tcl (each in
# cp1252, cp1253 and cp932), the serving test, the check of what the ZIP
# holds, the window test and the installer's test (with an upgrade from
# an older version's installer, built from a copy of the sources in
# build/win/older, also while that version runs).
#
# KESTOV_WIN_TESTS=0 builds and packs only, as a release is built: no
# tests, no assertions, and the packages the same bytes from every build of
# one commit (see scripts/release.sh, which sets SOURCE_DATE_EPOCH). With a
# code-signing key in the environment (KESTOV_SIGN_P12, KESTOV_SIGN_PASSFILE,
# see scripts/sign.sh) the exe, the installer and its uninstaller are
# signed. KESTOV_WIN_OUT names another folder than build/win.
#
# Two runs may go side by side, from two clones: what they share (the
# machine's packages and locales, the caches of Tcl/Tk and GoogleTest) is
# made by one at a time under a lock (flock), and a cache appears only
# whole, by a rename; the rest is each run's own (its build folder, Wine
# prefix and wineserver, an Xvfb on a display the server picks, temporary
# folders from mktemp).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
root=$PWD
# The packages' times come from the commit, their modes from the build.
umask 022
commitepoch || true
cache=${KESTOV_WIN_CACHE:-$kestov_cache}
out=$(realpath -m "${KESTOV_WIN_OUT:-$root/build/win}")
tests=${KESTOV_WIN_TESTS:-1}
host=x86_64-w64-mingw32
jobs=$(presetjobs)
export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -o DPkg::Lock::Timeout=600)
t0=$(date +%s)
work=

# Whatever happens, no build folder and no Wine process is left behind.
cleanup()
{
  [ -z "$work" ] || rm -rf "$work"
  [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
# bash runs no EXIT trap on a signal it has no trap for: a run interrupted
# or killed would leave its half-built cache folder behind.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

say()
{
    echo "windows: $* ($(($(date +%s) - t0)) s)"
}

# lock FILE: waits until this run holds the lock FILE, as the next file
# descriptor (in $lockfd); the lock goes with the descriptor.
lock()
{
  exec {lockfd}>"$1"
  if ! flock -n "$lockfd"; then
    say "waiting for another run ($1)"
    flock "$lockfd"
  fi
}
unlock()
{
  exec {lockfd}>&-
}

# --- Packages ---------------------------------------------------------------

# The machine's packages, apt sources and locales: one run at a time
# changes them (apt-get update and locale-gen do not wait for each other).
lock "$kestov_setup_lock"

pkgs=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 fonts-wine fonts-liberation xvfb xdotool x11-utils imagemagick
  locales tcl8.6 cmake make dpkg-dev googletest nsis librsvg2-bin icoutils osslsigncode
)
mapfile -t missing < <(missingpkgs "${pkgs[@]}")

# A deb-src entry for every deb entry of the machine's own sources, when
# there is none at all: deb822 paragraphs and one-line entries alike.
src=/etc/apt/sources.list.d/$kestov_id-src
srcadded=0
if ! grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' \
  /etc/apt/sources.list /etc/apt/sources.list.d/; then
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb([ \t\n]|$)/ && !/(^|\n)Enabled:[ \t]*no/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print
         }' "$f"
  done >"$src.sources"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
  done >"$src.list"
  for f in "$src.sources" "$src.list"; do
    if [ -s "$f" ]; then srcadded=1; else rm -f "$f"; fi
  done
  if [ $srcadded = 0 ]; then
    echo "windows: no apt source to derive a deb-src entry from" >&2
    exit 1
  fi
fi

if [ ${#missing[@]} -gt 0 ] || [ $srcadded = 1 ] ||
  ! apt-cache showsrc tcl8.6 2>/dev/null | grep -q '^Version:'; then
  "${apt[@]}" update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Locales Wine takes its ANSI code page from: cp1252, cp1253 and cp932.
gen=0
for l in en_US.UTF-8 el_GR.UTF-8 ja_JP.UTF-8; do
  k=$(echo "$l" | tr 'A-Z' 'a-z' | tr -d '-')
  if ! locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-' | grep -qx "$k"; then
    grep -q "^$l UTF-8\$" /etc/locale.gen 2>/dev/null || echo "$l UTF-8" >>/etc/locale.gen
    gen=1
  fi
done
[ $gen = 0 ] || locale-gen >/dev/null
# An ordinary user, whom the installer's test runs Wine as: root's Wine
# opens a read-only file for writing.
wineuser=kestov-wine
id -u "$wineuser" >/dev/null 2>&1 ||
  useradd --system --no-create-home --shell /usr/sbin/nologin "$wineuser"
unlock
say "packages ready"

# Wine's prefix is made in the background while Tcl/Tk build. Wine makes no
# menu entries or file types in the user's home, which all runs share.
export WINEPREFIX=$out/wine WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
boot=
if [ "$tests" = 1 ] && [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$out"
  (unset DISPLAY; wineboot --init >/dev/null 2>&1; wineserver -w) &
  boot=$!
fi

# --- Static Tcl/Tk for Windows ---------------------------------------------

srcver()
{
  apt-cache showsrc "$1" | awk '/^Version:/ { print $2 }' | sort -V | tail -n 1
}
tclver=$(srcver tcl8.6)
tkver=$(srcver tk8.6)
gccver=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
crtver=$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)
[ -n "$tclver" ] && [ -n "$tkver" ] || { echo "windows: no Tcl/Tk source package" >&2; exit 1; }

export CC=$host-gcc-posix CXX=$host-g++-posix RC=$host-windres AR=$host-ar RANLIB=$host-ranlib

# The recipe of Tcl/Tk for Windows, and the name of its cache.
. scripts/wintcltk.sh
tcltk=$(tcltkcache)

# One run builds a cache, under its lock; a run that waited finds it made.
# A cache, once done, is never changed: runs use it without the lock.
mkdir -p "$cache"
lock "$tcltk.lock"
if [ ! -f "$tcltk/done" ]; then
  say "building Tcl $tclver and Tk $tkver for $host into $tcltk"
  work=$(mktemp -d "$cache/build.XXXXXX")
  buildtcltk "$work" "$work/prefix" || exit 1
  touch "$work/prefix/done"
  rm -rf "$tcltk"
  mv "$work/prefix" "$tcltk"
  rm -rf "$work"
  work=
  say "Tk built"
else
  say "Tcl/Tk from $tcltk"
fi
unlock

# --- GoogleTest for Windows -------------------------------------------------

# buildgtest BUILD PREFIX: builds GoogleTest's sources for Windows in BUILD
# and installs it into PREFIX.
buildgtest()
{
  cmake -S /usr/src/googletest -B "$1" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$2" >/dev/null &&
    cmake --build "$1" -j"$jobs" >/dev/null &&
    cmake --install "$1" >/dev/null
}
# Keyed by GoogleTest's and the compilers' versions and by the recipe: the
# build function and the toolchain file it builds with.
gtver=$(dpkg-query -W -f='${Version}' googletest)
gtest=$cache/$(cachename win-gtest "$gtver" "$(recipekey "$gccver" "$crtver" \
  "$(declare -f buildgtest)" "$(cat "$root/cmake/mingw-w64.cmake")")")
if [ "$tests" = 1 ]; then
  lock "$gtest.lock"
  if [ ! -f "$gtest/done" ]; then
    # Installed into a folder of this run's, renamed into place once whole
    # (its CMake files find it wherever it is).
    say "building GoogleTest for $host into $gtest"
    rm -rf "$out/gtest"
    work=$(mktemp -d "$cache/build.XXXXXX")
    buildgtest "$out/gtest" "$work/prefix" || exit 1
    touch "$work/prefix/done"
    rm -rf "$gtest"
    mv "$work/prefix" "$gtest"
    rm -rf "$work"
    work=
    say "GoogleTest built"
  fi
  unlock
fi

# --- kestov-log.exe and the package -----------------------------------------

# wincmake SRC BUILD [OPTION...]: configures the cross build of the sources
# in SRC in the folder BUILD (the windows preset of SRC's CMakePresets.json),
# against the static Tcl/Tk, with no build path in the exe.
wincmake()
{
  local src=$1 build=$2
  shift 2
  CFLAGS="-ffile-prefix-map=$src=." CXXFLAGS="-ffile-prefix-map=$src=." \
    cmake --preset windows -S "$src" -B "$build" -DKESTOV_WIN_TCLTK="$tcltk" "$@" >/dev/null
}

# The tests' build keeps its assertions; a release leaves them and the
# tests out, and no build path goes into the exe.
if [ "$tests" = 1 ]; then
  conf=(-DKESTOV_TESTS=ON -DKESTOV_ASSERTS=ON -DGTest_DIR="$gtest/lib/cmake/GTest")
else
  conf=(-DKESTOV_TESTS=OFF -DKESTOV_ASSERTS=OFF)
fi
wincmake "$root" "$out/build" "${conf[@]}"
cmake --build "$out/build" -j"$jobs"
say "$kestov_id.exe built"

# The ZIP and the installer, from what the build installs.
version=$(builtversion "$out/build")
pkg=$kestov_id-$version-win64
# No package of an earlier run stays beside this run's, nor in its stead
# when packing fails.
rm -f "$out/build/$pkg.zip" "$out/build/$pkg-setup.exe" "$out/$pkg.zip" "$out/$pkg-setup.exe"
# A ZIP stores local times: UTC's, wherever it is built.
(cd "$out/build" && TZ=UTC cpack -G "ZIP;NSIS" >cpack.log 2>&1) || { cat "$out/build/cpack.log" >&2; exit 1; }
grep '^sign: ' "$out/build/cpack.log" || true
cp "$out/build/$pkg.zip" "$out/build/$pkg-setup.exe" "$out/"
say "packed $out/$pkg.zip and $out/$pkg-setup.exe"

[ "$tests" = 1 ] || exit 0

# The installer of an older version, built from a copy of the sources (in
# $out/older, kept for the next run), which the installer's test installs
# first and then upgrades with this one.
oldersources "$out/older/src"
wincmake "$out/older/src" "$out/older/build" -DKESTOV_TESTS=OFF -DKESTOV_ASSERTS=OFF
cmake --build "$out/older/build" -j"$jobs" --target "$kestov_id" >/dev/null
older=$kestov_id-$(builtversion "$out/older/build")-win64-setup.exe
rm -f "$out/older/build/$older"
(cd "$out/older/build" && TZ=UTC cpack -G NSIS >cpack.log 2>&1) ||
  { cat "$out/older/build/cpack.log" >&2; exit 1; }
export KESTOV_UPGRADE_FROM=$out/older/build/$older KESTOV_WINE_USER=$wineuser
say "packed the older $KESTOV_UPGRADE_FROM"

# --- Tests under Wine --------------------------------------------------------

export LANG=en_US.UTF-8 LC_ALL=
unset DISPLAY
[ -z "$boot" ] || wait "$boot" || true
[ -f "$WINEPREFIX/system.reg" ] || { echo "windows: no Wine prefix made" >&2; exit 1; }
ctest --test-dir "$out/build" --timeout 600 --verbose --no-tests=error \
  --output-junit "$out/build/tests.xml"
say "done"
