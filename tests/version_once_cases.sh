#!/usr/bin/env bash
# The guard tests/version_once.sh against a small checkout of its own,
# whose CMakeLists.txt writes a version, a display name, a maker's name and
# a year unlike the program's. The checkout passes as it is, with lines
# the guard must leave alone (versions of formats, other numbers around
# the version, the names in the tests); each case then plants one line
# that writes a value again, a form the guard claims to catch, and the
# guard must fail naming that line. Last, the guard must fail when it
# cannot look: no checkout, git missing or failing, project() saying
# another version, a name's set() missing or written twice.
#
#   bash tests/version_once_cases.sh SOURCE-FOLDER
set -uo pipefail
src=${1:?usage: version_once_cases.sh SOURCE-FOLDER}
name="version_once_cases"
. "$(dirname "${BASH_SOURCE[0]}")/tap.sh"
work=$(mktemp -d /tmp/kestov-once.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT
guard=$src/tests/version_once.sh
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null

# checkout: a fresh checkout in $work/co, its values written once, and
# lines that are none of them.
checkout()
{
    rm -rf "$work/co" && mkdir -p "$work/co/dist" "$work/co/tests" || return
    cat >"$work/co/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(kestov-log VERSION 7.31 LANGUAGES C CXX)
set(KESTOV_NAME "ACME - TOOL")
set(KESTOV_MAKER "Quillfern")
set(KESTOV_YEAR 1987)
set(KESTOV_TITLE "${KESTOV_NAME} Ver ${PROJECT_VERSION}")
EOF
    cat >"$work/co/dist/other.xml" <<'EOF'
<?xml version="7.31" encoding="UTF-8"?>
<assembly manifestVersion="7.31">
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/7.31/
REGEX "/tcl8.6/(tzdata|msgs|http7.31|opt0.4)$"
other versions: 7.31.1 17.31 7.310 3.7.31 7,31,1 7.3 31.7
other numbers: 19870 11987 ACME-TOOL
EOF
    printf '%s\n' 'expect "ACME - TOOL" by Quillfern, (c) 1987' >"$work/co/tests/expect.sh"
    git -C "$work/co" init -q && git -C "$work/co" add -A
}

# once [GUARD-ARGS...]: runs the guard on the checkout (version 7.31
# unless given); its output in $work/out.
once()
{
    local args=("$@")
    [ $# != 0 ] || args=("$work/co" 7.31)
    "$BASH" "$guard" "${args[@]}" >"$work/out" 2>&1
}

checkout
once
check $? "the checkout with each value written once passes"
cat "$work/out"

# FILE|LINE|WHAT: LINE added to FILE (made if new, left untracked) must
# fail the guard, which names FILE, the line's number and the line.
cases=(
    'dist/a.txt|Version 7.31 of the tool|the version'
    'dist/a.txt|see 7.31.|the version'
    'dist/a.txt|7.31, the first|the version'
    'dist/a.txt|version="7.31.0"|the version'
    'win/a.manifest|version="7.31.0.0"|the version'
    'win/a.rc|FILEVERSION 7,31,0,0|the version'
    'win/a.rc|VALUE "FileVersion", "7,31"|the version'
    'CMakeLists.txt|set(V 7.31)|the version'
    'dist/a.desktop|Name=ACME - TOOL|the display name'
    'dist/a.1|.B "ACME \- TOOL"|the display name'
    'dist/a.txt|acme - tool|the display name'
    'CMakeLists.txt|set(N "ACME - TOOL")|the display name'
    'dist/a.txt|-- Quillfern <x@example.com>|the maker'"'"'s name'
    'win/a.manifest|name="Quillfern.KestovLog"|the maker'"'"'s name'
    'dist/a.txt|quillfern.example|the maker'"'"'s name'
    'CMakeLists.txt|set(CPACK_PACKAGE_VENDOR Quillfern)|the maker'"'"'s name'
    'dist/copyright|Copyright: 1987 someone|the copyright year'
    'dist/a.txt|(c)1987|the copyright year'
    'CMakeLists.txt|set(Y 1987)|the copyright year'
)
for c in "${cases[@]}"; do
    IFS='|' read -r file line what <<<"$c"
    checkout || { check 1 "a checkout to plant '$line' in"; continue; }
    mkdir -p "$(dirname "$work/co/$file")"
    printf '%s\n' "$line" >>"$work/co/$file"
    n=$(wc -l <"$work/co/$file")
    once
    [ $? != 0 ] && grep -qxF "writes $what again: $file:$n:$line" "$work/out"
    check $? "$file with '$line' fails the guard: $what"
done

# Where the guard cannot look, it fails and says why.
checkout
mkdir "$work/bin" "$work/nogit"
for t in realpath grep sed awk wc; do ln -s "$(command -v "$t")" "$work/nogit/$t"; done
cp -r "$work/co" "$work/plain" && rm -rf "$work/plain/.git"
# A git whose grep fails, as on a broken index; anything else is git's own.
cat >"$work/bin/git" <<EOF
#!/bin/bash
for a; do [ "\$a" = grep ] && { echo "fatal: cannot read the index" >&2; exit 128; }; done
exec $(command -v git) "\$@"
EOF
chmod +x "$work/bin/git"
once "$work/plain" 7.31
[ $? != 0 ] && grep -q "is not a git checkout" "$work/out"
check $? "a folder that is not a git checkout fails the guard"
PATH=$work/nogit once
[ $? != 0 ] && grep -q "git is missing" "$work/out"
check $? "the guard fails without git"
PATH=$work/bin:$PATH once
[ $? != 0 ] && grep -q "git grep failed (status 128)" "$work/out"
check $? "a git grep that fails fails the guard"
once "$work/co" 7.32
[ $? != 0 ] && grep -q "says 7.31, not 7.32" "$work/out"
check $? "a project() that says another version fails the guard"
once "$work/co/dist" 7.31
[ $? != 0 ] && grep -q "is not the top of its checkout" "$work/out"
check $? "a folder inside the checkout fails the guard"
sed -i '/KESTOV_MAKER/d' "$work/co/CMakeLists.txt"
once
[ $? != 0 ] && grep -q "must write the maker's name once.* 0 times" "$work/out"
check $? "a maker's name that is not set fails the guard"
checkout
echo 'set(KESTOV_YEAR 1988)' >>"$work/co/CMakeLists.txt"
once
[ $? != 0 ] && grep -q "must write the copyright year once.* 2 times" "$work/out"
check $? "a year set twice fails the guard"
finish
