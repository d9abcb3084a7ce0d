# What the build, package and release scripts share; they source it.

# builtversion BUILD: the version project() gave the CMake build folder
# BUILD, read from its cache.
builtversion()
{
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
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
