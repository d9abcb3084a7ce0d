#!/usr/bin/env bash
# What a Windows user unzips: the exe at the top with the script libraries
# beside it, among them the encoding of every ANSI code page, an exe that
# needs no DLL but Windows' own, runs without a console window, and
# carries its manifest, version information and the program's icon (the
# one drawn as kestov-log.svg). KESTOV_VERSION is the version the build
# was given (project() in CMakeLists.txt).
#
#   KESTOV_VERSION=<version> bash tests/wine/package_test.sh path/to/kestov-log-<version>-win64.zip \
#       path/to/kestov-log.svg
set -uo pipefail

version=${KESTOV_VERSION:?}
zip=$(readlink -f "$1")
svg=$(readlink -f "$2")
work=$(mktemp -d /tmp/kestov-pkg.XXXXXX)
trap 'rm -rf "$work"' EXIT
name="package test"
. "$(dirname "${BASH_SOURCE[0]}")/../tap.sh"

(cd "$work" && cmake -E tar xf "$zip")
top=$work/$(basename "$zip" .zip)
exe=$top/kestov-log.exe

for f in kestov-log.exe lib/tcl8.6/init.tcl lib/tcl8.6/encoding/cp1252.enc \
    lib/tcl8.6/encoding/cp932.enc lib/tk8.6/tk.tcl lib/tk8.6/ttk/ttk.tcl; do
    [ -f "$top/$f" ]
    check $? "the package holds $f"
done
# Tcl takes its system encoding from the ANSI code page: the encoding of
# every code page Windows can have as its ANSI one must ship, or under that
# code page Tcl falls back to iso8859-1.
missing=
for cp in 874 932 936 949 950 1250 1251 1252 1253 1254 1255 1256 1257 1258; do
    [ -f "$top/lib/tcl8.6/encoding/cp$cp.enc" ] || missing+=" cp$cp"
done
[ -z "$missing" ]
check $? "the package holds the encoding of every ANSI code page${missing:+; missing:$missing}"
ls "$top"/lib/tcl8/8.5/msgcat-*.tm >/dev/null 2>&1
check $? "the package holds msgcat in lib/tcl8"
[ ! -e "$top/lib/tk8.6/demos" ]
check $? "the package holds no Tk demos"

objdump=x86_64-w64-mingw32-objdump
$objdump -p "$exe" >"$work/headers"
grep -Eq '^Subsystem[[:space:]]+0*2[[:space:]]' "$work/headers"
check $? "a GUI program: no console window"
grep -E 'DLL Name:' "$work/headers" | awk '{ print tolower($3) }' | sort -u >"$work/dlls"
echo "imports: $(tr '\n' ' ' <"$work/dlls")"
! grep -Eq 'libstdc|libgcc|libwinpthread|tcl8|tk8|zlib' "$work/dlls"
check $? "no DLL to ship: the C++ runtime, Tcl and Tk are linked in"

x86_64-w64-mingw32-strings -el -n 3 "$exe" >"$work/wide"
x86_64-w64-mingw32-strings "$exe" >"$work/narrow"
grep -qx 'KESTOV - LOG' "$work/wide" && grep -qxF "$version" "$work/wide" &&
    grep -qx 'ProductName' "$work/wide" && grep -qx 'ProductVersion' "$work/wide"
check $? "version information: KESTOV - LOG, $version"
grep -q 'Microsoft.Windows.Common-Controls' "$work/narrow" &&
    grep -q 'version="6.0.0.0"' "$work/narrow" && grep -q 'dpiAware' "$work/narrow" &&
    grep -q 'level="asInvoker"' "$work/narrow" && grep -q '<longPathAware[^>]*>true<' "$work/narrow"
check $? "manifest: common controls 6, DPI aware, asInvoker, aware of long paths"

# The exe's first icon is the one Explorer, the shortcut and "Apps &
# features" show: it must be the program's own, at every size, pixel for
# pixel as the SVG draws it.
wrestool -l "$exe" | awk '/type=group_icon/ { print; exit }' >"$work/first"
echo "first icon: $(cat "$work/first")"
wrestool -x -t 14 -n APPICON "$exe" >"$work/app.ico" 2>/dev/null
sizes=$(icotool -l "$work/app.ico" 2>/dev/null | sed -n 's/.*--width=\([0-9]*\).*--bit-depth=32.*/\1/p' |
    tr '\n' ' ')
echo "icon sizes: $sizes"
grep -q "name='APPICON'" "$work/first" && [ "$sizes" = "16 24 32 48 64 256 " ]
check $? "the exe's first icon is the program's, 16 to 256 pixels in 32-bit colour"
same=1
for n in 16 48 256; do
    icotool -x -w "$n" -o "$work/got-$n.png" "$work/app.ico" 2>/dev/null &&
        rsvg-convert -w "$n" -h "$n" -o "$work/want-$n.png" "$svg" &&
        [ "$(compare -metric AE "$work/got-$n.png" "$work/want-$n.png" null: 2>&1)" = 0 ] ||
        same=0
done
[ "$same" = 1 ]
check $? "the icon is the SVG's drawing at 16, 48 and 256 pixels"

finish
