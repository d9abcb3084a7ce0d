# What the build, package and release scripts share; they source it.

kestov_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The presets, where the build's jobs and the clang version are written.
kestov_presets=$kestov_top/CMakePresets.json
# The program's id (its file, package and folder names): the name in
# CMakeLists.txt's project(), where it is written once.
kestov_id=$(sed -nE 's/^project\(([^ ]+) VERSION .*/\1/p' "$kestov_top/CMakeLists.txt")
[ -n "$kestov_id" ] ||
  { echo "$kestov_top/CMakeLists.txt: no project() with a name and VERSION" >&2; return 1; }
# The lock under which one run at a time changes the machine's packages,
# apt sources and locales (setup.sh, windows.sh), and the folder of the
# caches they share (the Windows build's, the Debian package test's root).
kestov_setup_lock=/var/lock/$kestov_id-setup.lock
kestov_cache=/var/cache/$kestov_id

# presetfield NAME: the value of the field NAME (a number or a string) in
# CMakePresets.json, where it is written once. False, with a report, when
# the file does not write it exactly once.
presetfield()
{
  local n v
  n=$(grep -c "\"$1\":" "$kestov_presets") || true
  v=$(sed -nE 's/.*"'"$1"'": *"?([^",}]*)"?.*/\1/p' "$kestov_presets")
  [ "$n" = 1 ] && [ -n "$v" ] ||
    { echo "$kestov_presets: \"$1\" is written $n times, not once" >&2; return 1; }
  echo "$v"
}

# presetjobs: how many jobs a build runs, the presets' "jobs"; the scripts
# build and test with as many.
presetjobs()
{
  presetfield jobs
}

# clangversion: the version of clang the clang presets (asan, fuzz) build
# with, their KESTOV_CLANG.
clangversion()
{
  presetfield KESTOV_CLANG
}

# builtversion BUILD: the version project() gave the CMake build folder
# BUILD, read from its cache.
builtversion()
{
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

# builttitle BUILD: the window's title in the CMake build folder BUILD
# (the product's name and its version), read from its cache. False, with a
# report, when the cache holds none.
builttitle()
{
  local t
  t=$(sed -n 's/^KESTOV_TITLE:INTERNAL=//p' "$1/CMakeCache.txt") && [ -n "$t" ] ||
    { echo "no window title in $1/CMakeCache.txt" >&2; return 1; }
  echo "$t"
}

# debname VERSION: the name of the Debian package of VERSION for this
# machine's architecture, as scripts/deb.sh leaves it.
debname()
{
  echo "${kestov_id}_${1}_$(dpkg --print-architecture).deb"
}

# missingpkgs PACKAGE...: each PACKAGE that dpkg does not have installed,
# one a line.
missingpkgs()
{
  local p
  for p; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

# commitepoch: exports SOURCE_DATE_EPOCH, the time the packages carry:
# the caller's if set, else the checked-out commit's. False when there is
# neither (not a git checkout).
commitepoch()
{
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) || return 1
  fi
  export SOURCE_DATE_EPOCH
}

# oldersources DEST: DEST becomes a copy of the sources (without build/ and
# .git) as an older version would have them, for the upgrade tests: the
# version in project() is OLDER_VERSION, and it ships one file more, which
# later versions no longer do (README.md, in its documentation folder).
# The copy keeps the files' times, and DEST/build is kept, so a build made
# there before builds again only what changed.
OLDER_VERSION=0.9
oldersources()
{
  mkdir -p "$1"
  find "$1" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
  tar -C . --exclude=./build --exclude=./.git -cf - . | tar -C "$1" -xf -
  sed -i -E "s/^project\($kestov_id VERSION [0-9.]+ /project($kestov_id VERSION $OLDER_VERSION /" \
    "$1/CMakeLists.txt"
  grep -q "^project($kestov_id VERSION $OLDER_VERSION " "$1/CMakeLists.txt" || return 1
  printf '\n# A file this older version ships and later ones do not.\n%s\n' \
    'install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})' >>"$1/CMakeLists.txt"
}

# recipekey TEXT...: a short hash of what builds a cache (the commands, flags
# and files that make it, as given), for the cache's name: a changed recipe
# gets a cache of its own.
recipekey()
{
  printf '%s\n' "$@" | sha256sum | cut -c1-16
}
# cachename NAME...: a cache folder's name made of NAME, each part made safe.
cachename()
{
  local IFS=-
  echo "$*" | tr -c 'A-Za-z0-9.+_\n-' '_'
}
