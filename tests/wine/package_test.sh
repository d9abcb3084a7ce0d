#!/usr/bin/env bash
# What a Windows user unzips: the exe at the top with the script libraries
# beside it, an exe that needs no DLL but Windows' own, runs without a
# console window, and carries its manifest and version information.
#
#   bash tests/wine/package_test.sh path/to/kestov-log-1.0-win64.zip
set -uo pipefail

zip=$(readlink -f "$1")
work=$(mktemp -d /tmp/kestov-pkg.XXXXXX)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

check()
{
    if [ "$1" = 0 ]; then
        echo "ok - $2"
        passed=$((passed + 1))
    else
        echo "not ok - $2"
        failed=$((failed + 1))
    fi
}

(cd "$work" && cmake -E tar xf "$zip")
top=$work/$(basename "$zip" .zip)
exe=$top/kestov-log.exe

for f in kestov-log.exe lib/tcl8.6/init.tcl lib/tcl8.6/encoding/cp1252.enc \
    lib/tcl8.6/encoding/cp932.enc lib/tk8.6/tk.tcl lib/tk8.6/ttk/ttk.tcl; do
    [ -f "$top/$f" ]
    check $? "the package holds $f"
done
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
grep -qx 'KESTOV - LOG' "$work/wide" && grep -qx '1.0' "$work/wide" &&
    grep -qx 'ProductName' "$work/wide" && grep -qx 'ProductVersion' "$work/wide"
check $? "version information: KESTOV - LOG, 1.0"
grep -q 'Microsoft.Windows.Common-Controls' "$work/narrow" &&
    grep -q 'version="6.0.0.0"' "$work/narrow" && grep -q 'dpiAware' "$work/narrow" &&
    grep -q 'level="asInvoker"' "$work/narrow"
check $? "manifest: common controls 6, DPI aware, asInvoker"

echo "package test: $passed passed, $failed failed"
[ "$failed" = 0 ]
