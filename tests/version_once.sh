#!/usr/bin/env bash
# The version is written once, in CMakeLists.txt's project(): no other file
# of the sources holds it, alone or as Windows' four numbers (1.2 as
# 1.2.0.0 or 1,2,0,0); they take it from the build. Prints every line that
# writes it again and fails on any. It fails too when it cannot look: a
# folder that is not a git checkout of the sources, a project() that says
# another version, a grep that fails.
#
#   bash tests/version_once.sh SOURCE-FOLDER VERSION
set -uo pipefail
usage="usage: version_once.sh SOURCE-FOLDER VERSION"
src=${1:?$usage}
version=${2:?$usage}
fail()
{
    echo "version_once: $*" >&2
    exit 1
}
[[ $version =~ ^[0-9]+(\.[0-9]+)*$ ]] || fail "not a version: $version"
top=$(git -C "$src" rev-parse --show-toplevel 2>/dev/null) ||
    fail "$src is not a git checkout: cannot list its files"
[ "$(realpath "$top")" = "$(realpath "$src")" ] || fail "$src is not the top of its checkout"
grep -q "^project(kestov-log VERSION $version " "$src/CMakeLists.txt" ||
    fail "project() in $src/CMakeLists.txt does not say $version"

# The version's numbers joined by dots or commas, with any number of zeros
# after them, and no other number around.
re="(^|[^0-9.,])${version//./[.,]}([.,]0)*([^0-9.,]|\$)"
# Versions of formats and of other software that the files name.
formats='<[?]xml version="[0-9.]+"|manifestVersion="[0-9.]+"|copyright-format/[0-9.]+/|http[0-9.]+'

hits=$(git -C "$src" grep --untracked -nIE "$re" -- ':(top,exclude)CMakeLists.txt')
status=$?
[ $status -le 1 ] || fail "git grep failed (status $status)"
bad=$(awk -v re="$re" -v fmt="$formats" '
    {
        i = index($0, ":")
        j = i + index(substr($0, i + 1), ":")
        text = substr($0, j + 1)
        gsub(fmt, "", text)
        if (text ~ re)
            print
    }' <<<"$hits") || fail "awk failed"
if [ -n "$bad" ]; then
    echo "$bad" | sed 's/^/writes the version again: /'
    echo "version_once: $version is written outside CMakeLists.txt" >&2
    exit 1
fi
echo "version_once: $version is written only in CMakeLists.txt ($(git -C "$src" ls-files | wc -l) files)"
