#!/usr/bin/env bash
# The shared caches are named by their recipes: the cross-built Tcl/Tk for
# Windows (scripts/wintcltk.sh's tcltkcache) and the clean Debian root of
# the package's test (tests/install/debroot.sh's rootcache) get a new name
# when one thing they are made from changes (a build function, a flag, a
# tool, a version, the mirror), so that a changed recipe never finds the
# old cache; the same recipe gives the same name again. Nothing is built:
# the names are the scripts' own functions' answers, with one part of the
# recipe changed at a time.
#
#   bash tests/cache_key_test.sh
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
name="cache key test"
. "$here/tests/tap.sh"
. "$here/scripts/common.sh"

# A recipe as scripts/windows.sh and tests/install/deb_test.sh set it up.
host=x86_64-w64-mingw32 cache=/cache tclver=8.6.13 tkver=8.6.13 gccver=12.2 crtver=10.0
export CC=$host-gcc-posix CXX=$host-g++-posix RC=$host-windres AR=$host-ar RANLIB=$host-ranlib
. "$here/scripts/wintcltk.sh"
mirror=http://deb.example.org/debian
. "$here/tests/install/debroot.sh"

# changed FUNCTION: FUNCTION defined again with one command more, as a
# changed recipe would be.
changed()
{
    eval "$(declare -f "$1" | sed '2a :')"
}
# key KIND CHANGE: the name of the cache KIND (tcltk, root) once the shell
# code CHANGE has run, in a subshell of its own.
key()
{
    (
        eval "$2"
        case $1 in
        tcltk) tcltkcache ;;
        root) rootcache /cache ;;
        esac
    )
}

declare -A first
for kind in tcltk root; do
    first[$kind]=$(key "$kind" :)
    [ -n "${first[$kind]}" ] && [ "$(key "$kind" :)" = "${first[$kind]}" ]
    check $? "$kind: the same recipe, the same name (${first[$kind]})"
done
while IFS='|' read -r kind what change; do
    k=$(key "$kind" "$change")
    [ -n "$k" ] && [ "$k" != "${first[$kind]}" ]
    check $? "$kind: $what: a new name${k:+ ($k)}"
done <<'EOF'
tcltk|its build function changed|changed buildtcltk
tcltk|the Makefile reader it builds with changed|changed mkvar
tcltk|a configure flag more|tclflags+=(--disable-symbols)
tcltk|another C compiler|CC=x86_64-w64-mingw32-gcc-win32
tcltk|another resource compiler|RC=windres
tcltk|another Tcl|tclver=8.6.14
tcltk|another Tk|tkver=8.6.14
tcltk|another mingw-w64 gcc|gccver=13.1
tcltk|another mingw-w64 runtime|crtver=11.0
root|makeroot changed|changed makeroot
root|another mirror|mirror=http://deb.example.net/debian
root|another debootstrap|dpkg-query() { echo 9.9; }
EOF
finish
