#!/usr/bin/env bash
# The version (project()) and the display name, maker's name and copyright
# year (KESTOV_NAME, KESTOV_MAKER, KESTOV_YEAR) are written once, in
# CMakeLists.txt. This fails on a second literal of any, printing each:
#
#   - the version, with or without zeros after it, joined by dots or commas
#     (1.2, 1.2.0.0, 1,2,0,0), no other number around it, in every file;
#     versions of formats and other software (XML, manifestVersion, the
#     copyright format, Tcl's http) are not it. "1, 0, 0, 0" is not looked
#     for: code passes numbers so (prctl), and the .rc takes the build's;
#   - the display name (also with groff's "\-"), the maker's name within a
#     word, both in any case, and the year as a number of its own, in every
#     file but the tests, which state what they expect on their own.
#
# It fails too when it cannot look: no git, not the top of a checkout, a
# project() with another version, a name's set() missing or doubled, a git
# grep that fails.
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
command -v git >/dev/null || fail "git is missing: cannot list the files of $src"
top=$(git -C "$src" rev-parse --show-toplevel 2>/dev/null) ||
    fail "$src is not a git checkout: cannot list its files"
[ "$(realpath "$top")" = "$(realpath "$src")" ] || fail "$src is not the top of its checkout"

# where WHAT PATTERN: the line of CMakeLists.txt that writes WHAT, which
# must be the only one to match PATTERN (grep -E); its value (the first
# group of PATTERN) in value.
where()
{
    local lines
    lines=$(grep -nE "$2" "$src/CMakeLists.txt")
    [ "$(grep -c . <<<"$lines")" = 1 ] ||
        fail "CMakeLists.txt must write $1 once, as $2; it does so $(grep -c . <<<"$lines") times"
    value=$(sed -E "s/^[0-9]+:${2#^}\$/\\1/" <<<"$lines")
    line=${lines%%:*}
}
where "the version" '^project\([^ ]+ VERSION ([0-9.]+) .*'
[ "$value" = "$version" ] || fail "project() in $src/CMakeLists.txt says $value, not $version"
versionline=$line
where "the display name" '^set\(KESTOV_NAME "([^"]+)"\)'
name=$value nameline=$line
where "the maker's name" '^set\(KESTOV_MAKER "([^"]+)"\)'
maker=$value makerline=$line
where "the copyright year" '^set\(KESTOV_YEAR ([0-9]{4})\)'
year=$value yearline=$line

# ere TEXT: TEXT as a pattern (grep -E) that matches it alone.
ere()
{
    sed 's/[][\.|$(){}?+*^]/\\&/g' <<<"$1"
}

# hits LABEL DEFLINE GREP-OPTIONS PATTERN PATHSPEC...: prints, after LABEL,
# each line of the checkout's files that PATTERN matches but line DEFLINE
# of CMakeLists.txt, where it is written; ends the guard when git grep
# fails.
found=0
hits()
{
    local label=$1 def=$2 opts=$3 re=$4 out status
    shift 4
    out=$(git -C "$src" grep --untracked -nI ${opts:+"$opts"} -E -e "$re" -- "$@")
    status=$?
    [ $status -le 1 ] || fail "git grep failed (status $status)"
    out=$(grep -v "^CMakeLists.txt:$def:" <<<"$out" | grep .)
    if [ -n "$out" ]; then
        sed "s/^/writes $label again: /" <<<"$out"
        found=1
    fi
}

# The version's numbers joined by dots or commas, with any
# number of zeros after them, and no other number around: before it no
# digit, nor a dot or comma after one; after it at most one dot or comma
# (the end of a sentence) and no digit.
re="(^|[^0-9.,]|[^0-9][.,])${version//./[.,]}([.,]0)*([.,]?[^0-9.,]|[.,]?\$)"
# Versions of formats and of other software that the files name, Debian
# packages named by their library's version among them (libatk1.0-dev,
# gir1.2-atspi-2.0).
formats='<[?]xml version="[0-9.]+"|manifestVersion="[0-9.]+"|copyright-format/[0-9.]+/|http[0-9.]+'
formats+='|lib[a-z-]+[0-9.]+-(dev|doc|0)|gir[0-9.]+-[a-z]+-[0-9.]+'
out=$(git -C "$src" grep --untracked -nIE -e "$re")
status=$?
[ $status -le 1 ] || fail "git grep failed (status $status)"
bad=$(awk -v re="$re" -v fmt="$formats" -v def="CMakeLists.txt:$versionline:" '
    index($0, def) != 1 {
        i = index($0, ":")
        j = i + index(substr($0, i + 1), ":")
        text = substr($0, j + 1)
        gsub(fmt, "", text)
        if (text ~ re)
            print
    }' <<<"$out") || fail "awk failed"
if [ -n "$bad" ]; then
    sed 's/^/writes the version again: /' <<<"$bad"
    found=1
fi

nametests=(':(top)' ':(top,exclude)tests/')
n=$(ere "$name")
hits "the display name" "$nameline" -i "${n//-/(-|\\\\-)}" "${nametests[@]}"
hits "the maker's name" "$makerline" -i "$(ere "$maker")" "${nametests[@]}"
hits "the copyright year" "$yearline" "" "(^|[^0-9])$year([^0-9]|\$)" "${nametests[@]}"

if [ $found != 0 ]; then
    echo "version_once: a name or the version is written outside its line of CMakeLists.txt" >&2
    exit 1
fi
echo "version_once: $version, \"$name\", \"$maker\" and $year are written only in CMakeLists.txt" \
    "($(git -C "$src" ls-files | wc -l) files)"
