#!/usr/bin/env bash
# The Windows installer under Wine, run as a user without administrator
# rights runs it: a 64-bit installer that asks for no elevation and shows
# the program's icon; a silent install (/S) puts the program and its script
# libraries under the user's %LOCALAPPDATA%\Programs\kestov-log, a Start
# Menu shortcut to it and an "Apps & features" entry under
# HKEY_CURRENT_USER, and nothing outside the user's profile; the program
# started from the shortcut passes the window test (tests/wine/
# window_test.sh: its window, passes, Exit with status 0; the screenshot is
# kept as installed-window.png beside the installer); the entry's uninstall
# command, silent, leaves the prefix with the very files it had before, and
# neither shortcut nor entry. What it installs is the ZIP beside it, file
# for file, and the uninstaller. An upgrade in place: over an older
# version's install (KESTOV_UPGRADE_FROM, its installer, which
# scripts/windows.sh builds; installed into a folder of the user's choice,
# where the user then keeps files of their own) this one installs silently
# into that same folder, leaves one program folder holding its own files and
# the user's only (none of the older's), its exe in place of the old one,
# one Start Menu shortcut and one "Apps & features" entry with the new
# version; its uninstaller then removes all of the program and none of the
# user's files. Over an older install whose uninstaller fails, it stops with
# status 2 and changes nothing. Then as a user clicks through it (Enter on
# each page): its last page offers to start the program, ticked, and Finish
# starts the installed exe (a screenshot of that page is kept as
# installer-finish.png beside the installer).
#
#   KESTOV_VERSION=<version> KESTOV_TITLE="the window's title" \
#   KESTOV_UPGRADE_FROM=path/to/kestov-log-<older>-win64-setup.exe \
#       bash tests/wine/installer_test.sh path/to/kestov-log-<version>-win64-setup.exe
#
# KESTOV_VERSION is the version the build was given (project() in
# CMakeLists.txt), KESTOV_TITLE the window's title it gave the program. Wine's own settings (WINEPREFIX, WINEDEBUG, ...) come
# from the caller.
set -uo pipefail

version=${KESTOV_VERSION:?}
: "${KESTOV_TITLE:?the window title of the build}"
setup=$(readlink -f "$1")
older=$(readlink -f "${KESTOV_UPGRADE_FROM:?the installer of an older version}")
here=$(dirname "$(readlink -f "$0")")
work=$(mktemp -d /tmp/kestov-setup.XXXXXX)
name="installer test"
. "$(dirname "${BASH_SOURCE[0]}")/../tap.sh"

xvfb=

cleanup()
{
    wineserver -k 2>/dev/null
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Wine makes no Linux menu entries of the shortcuts: nothing outside the
# prefix changes.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
drive=${WINEPREFIX:?}/drive_c
profile=$drive/users/$(id -un)
inst=$profile/AppData/Local/Programs/kestov-log
lnk="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/KESTOV - LOG.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\kestov-log'

# Every file and folder of the prefix's drive C:, but the temporary files
# (where the uninstaller runs from a copy of itself, as on Windows, and
# leaves the folder of that copy for the next start of Windows to remove).
snapshot()
{
    (cd "$drive" && find . \( -path "./users/*/Temp" -o -path "./users/*/AppData/Local/Temp" \) \
        -prune -o -print | sort)
}
# The uninstall entry's value $1, as "Apps & features" reads it.
entry()
{
    wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
        sed -n "s/^[[:space:]]*$1[[:space:]]*REG_[A-Z]*[[:space:]]*//p"
}

# The ZIP made beside the installer: what it must install.
mkdir -p "$work/zip"
(cd "$work/zip" && cmake -E tar xf "${setup%-setup.exe}.zip")
ziptop=$work/zip/$(basename "${setup%-setup.exe}")
# The files a user keeps in the program's folder, which no install or
# uninstall may touch: logs beside the program and a folder of their own,
# named at the folder's top (for same) and each with its bytes in
# $work/mine.
mine=(Test.rtf Test-new.rtf logs)
# same: the program's folder holds the ZIP's files, the same bytes, and the
# uninstaller, nothing else but the user's files; what differs in
# $work/same.
same()
{
    diff -rq "$ziptop" "$inst" 2>&1 |
        grep -vxF -e "Only in $inst: Uninstall.exe" "${mine[@]/#/-eOnly in $inst: }" >"$work/same"
    [ ! -s "$work/same" ]
}
# minekept: the user's files are in the program's folder with their bytes.
minekept()
{
    diff -r "$work/mine" "$inst" 2>&1 | grep -v "^Only in $inst" >"$work/minediff"
    [ ! -s "$work/minediff" ]
}
# The uninstall entries "Apps & features" lists as KESTOV - LOG.
entries()
{
    wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
        tr -d '\r' | grep -c 'DisplayName[[:space:]]*REG_SZ[[:space:]]*KESTOV - LOG$'
}
# The Start Menu shortcuts that start a kestov-log.exe.
shortcuts()
{
    find "$profile/AppData/Roaming/Microsoft/Windows/Start Menu" -name '*.lnk' 2>/dev/null |
        while read -r l; do strings -el "$l" | grep -qi 'kestov-log.exe' && echo "$l"; done
}

x86_64-w64-mingw32-objdump -f "$setup" | grep -q 'file format pei-x86-64'
check $? "a 64-bit installer"
x86_64-w64-mingw32-strings -n 8 "$setup" >"$work/strings"
grep -q 'requestedExecutionLevel level="asInvoker"' "$work/strings"
check $? "it asks for no administrator rights (asInvoker)"
wrestool -x -t 14 "$setup" >"$work/setup.ico" 2>/dev/null

[ ! -e "$inst" ] && [ ! -e "$lnk" ]
check $? "not installed before"
snapshot >"$work/before"

# --- Install ----------------------------------------------------------------

wine "$setup" /S >"$work/setup.log" 2>&1
check $? "silent install: status 0"
for f in kestov-log.exe Uninstall.exe lib/tcl8.6/init.tcl lib/tcl8.6/encoding/cp1252.enc \
    lib/tk8.6/tk.tcl lib/tk8.6/ttk/ttk.tcl tcl-license.terms tk-license.terms; do
    [ -f "$inst/$f" ]
    check $? "installed: $f"
done
same
check $? "installed: the ZIP's files, the same bytes, and the uninstaller"
head -n 10 "$work/same"
wrestool -x -t 14 -n APPICON "$inst/kestov-log.exe" >"$work/exe.ico" 2>/dev/null &&
    [ -s "$work/exe.ico" ] && cmp -s "$work/setup.ico" "$work/exe.ico"
check $? "the installer shows the program's icon"
[ -f "$lnk" ] && strings -el "$lnk" | grep -qi 'AppData\\Local\\Programs\\kestov-log\\kestov-log.exe'
check $? "the Start Menu shortcut \"KESTOV - LOG\" starts the installed exe"

win_inst='C:\users\'$(id -un)'\AppData\Local\Programs\kestov-log'
[ "$(entry DisplayName)" = "KESTOV - LOG" ] && [ "$(entry DisplayVersion)" = "$version" ] &&
    [ "$(entry Publisher)" = Dorvanta ] && [ "$(entry DisplayIcon)" = "$win_inst\\kestov-log.exe,0" ]
check $? "\"Apps & features\" lists KESTOV - LOG $version by Dorvanta, with the program's icon"
uninst=$(entry UninstallString)
echo "uninstall command: $uninst"
[ "$uninst" = "\"$win_inst\\Uninstall.exe\"" ]
check $? "the entry's uninstall command is the installed uninstaller"

snapshot >"$work/installed"
outside=$(comm -13 "$work/before" "$work/installed" | grep -v "^\./users/$(id -un)/")
[ -z "$outside" ]
check $? "nothing written outside the user's profile${outside:+: $(echo $outside | head -c 300)}"
! grep -qi kestov "$WINEPREFIX/system.reg"
check $? "nothing written in HKEY_LOCAL_MACHINE"

# --- Start from the shortcut ---------------------------------------------------

# The install ran without a display: let that Wine session end, so that
# the next one starts on the window test's Xvfb.
wineserver -w

KESTOV_SHOT=$(dirname "$setup")/installed-window.png bash "$here/window_test.sh" "$lnk" \
    >"$work/window.log" 2>&1
check $? "started from its shortcut, the program passes the window test"
sed 's/^/  /' "$work/window.log"

# --- Uninstall ----------------------------------------------------------------

# The uninstaller runs from a copy of itself in the temporary folder: wait
# for every Wine process to end.
wine "$inst/Uninstall.exe" /S >"$work/uninstall.log" 2>&1
check $? "silent uninstall: status 0"
wineserver -w
[ ! -e "$inst" ]
check $? "the program's folder is gone"
[ ! -e "$lnk" ]
check $? "the shortcut is gone"
wine reg query "$key" >/dev/null 2>&1
[ $? != 0 ]
check $? "the uninstall entry is gone"
snapshot >"$work/after"
diff "$work/before" "$work/after" >"$work/diff"
check $? "drive C: holds the same files as before the install"
head -n 20 "$work/diff"
! grep -qi kestov "$WINEPREFIX/user.reg"
check $? "nothing of it left in HKEY_CURRENT_USER"

# --- An upgrade in place ---------------------------------------------------------

# The older version, into a folder the user picked; then this one, silent,
# over it.
oldversion=$(basename "$older" | sed -n 's/^kestov-log-\(.*\)-win64-setup\.exe$/\1/p')
dpkg --compare-versions "$oldversion" lt "$version"
check $? "an older version to upgrade from: $oldversion"
picked='C:\users\'$(id -un)'\kestov-tools'
wine "$older" /S "/D=$picked" >"$work/older.log" 2>&1
check $? "the older version installs into $picked"
wineserver -w
inst=$profile/kestov-tools
[ "$(entry DisplayVersion)" = "$oldversion" ] && [ -f "$inst/kestov-log.exe" ] &&
    [ -n "$(find "$inst" -name README.md)" ]
check $? "installed: $oldversion, with a file that $version no longer ships (README.md)"
cp "$inst/kestov-log.exe" "$work/old.exe"
# The user keeps files of their own there.
mkdir -p "$work/mine/logs"
printf '{\\rtf1 copy failed\\par\n}\r\n' >"$work/mine/Test.rtf"
printf 'copy failed\r\n' >"$work/mine/Test-new.rtf"
printf '{\\rtf1 older log\\par\n}\r\n' >"$work/mine/logs/Older.rtf"
cp -r "$work/mine/." "$inst/"
# Drive C: once the program is gone: as before, with the picked folder
# holding the user's files.
(cat "$work/before" && cd "$drive" && rel=./${inst#"$drive/"} && echo "$rel" &&
    for f in "${mine[@]}"; do find "$rel/$f"; done) | sort >"$work/leftmine"

# Its uninstaller fails (a fixture in its place that ends with status 2,
# as an uninstaller aborted by its own script does): the install stops
# with status 2 and changes nothing, the older version stays as it was.
cp "$inst/Uninstall.exe" "$work/Uninstall.exe"
x86_64-w64-mingw32-gcc-posix -o "$inst/Uninstall.exe" -x c - <<<'int main(void) { return 2; }'
check $? "a failing uninstaller put in place of $oldversion's"
(cd "$inst" && find . -type f -exec md5sum {} + | sort) >"$work/older-files"
wine "$setup" /S >"$work/setup.log" 2>&1
status=$?
wineserver -w
[ "$status" = 2 ]
check $? "over an install whose uninstaller fails, $version stops: status 2 (was $status)"
(cd "$inst" && find . -type f -exec md5sum {} + | sort) | cmp -s - "$work/older-files" &&
    [ "$(entry DisplayVersion)" = "$oldversion" ] && [ "$(entries)" = 1 ] &&
    [ "$(shortcuts | wc -l)" = 1 ]
check $? "and installs nothing: the folder, the entry ($(entry DisplayVersion)) and the shortcut are $oldversion's"
cp "$work/Uninstall.exe" "$inst/Uninstall.exe"

wine "$setup" /S >"$work/setup.log" 2>&1
check $? "$version installs over it: status 0"
wineserver -w
minekept
check $? "the user's files in the folder are kept, with their bytes"
head -n 10 "$work/minediff"
folders=$(find "$drive" \( -path "$drive/users/*/Temp" -o -path "$drive/users/*/AppData/Local/Temp" \) -prune \
    -o -name kestov-log.exe -printf '%h\n' | sort -u)
[ "$folders" = "$inst" ]
check $? "one program folder, the one picked for the older version: $(echo $folders)"
same
check $? "the folder holds $version's files and the user's only: none of the older's is left"
head -n 10 "$work/same"
cmp -s "$inst/kestov-log.exe" "$ziptop/kestov-log.exe" && ! cmp -s "$work/old.exe" "$inst/kestov-log.exe"
check $? "the old kestov-log.exe is replaced by the new one"
[ "$(shortcuts | wc -l)" = 1 ] && strings -el "$lnk" | grep -qi 'kestov-tools\\kestov-log.exe'
check $? "one Start Menu shortcut, to the new exe: $(shortcuts | sed 's|.*/||' | tr '\n' ' ')"
n=$(entries)
[ "$n" = 1 ] && [ "$(entry DisplayVersion)" = "$version" ] &&
    [ "$(entry UninstallString)" = "\"$picked\\Uninstall.exe\"" ]
check $? "one \"Apps & features\" entry ($n), showing $version, uninstalled from $picked"

wine "$inst/Uninstall.exe" /S >"$work/uninstall.log" 2>&1
check $? "the upgraded install uninstalls: status 0"
wineserver -w
minekept
check $? "the user's files in the folder are kept, with their bytes"
head -n 10 "$work/minediff"
snapshot >"$work/after"
diff "$work/leftmine" "$work/after" >"$work/diff"
[ "$(entries)" = 0 ] && [ -z "$(shortcuts)" ] && [ ! -s "$work/diff" ]
check $? "then nothing of the program is left: drive C: as before but for the user's files, no shortcut, no entry"
head -n 20 "$work/diff"
rm -rf "$inst"
inst=$profile/AppData/Local/Programs/kestov-log

# --- As a user clicks through it ------------------------------------------------

startxvfb 1280x1024x24
wine "$setup" >"$work/setup.log" 2>&1 &
setup_pid=$!
findwindow()
{
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1
}
haswindow()
{
    [ -n "$(findwindow "$1")" ]
}
poll 120 haswindow "KESTOV - LOG $version Setup"
check $? "the installer's window appears"

# Enter takes each page's default button: Next, Install, and on the last
# page Finish. A key that comes while the files are copied does nothing:
# Enter is given again until the program's window shows. The page seen
# last before that is the last page.
finish_shot=$(dirname "$setup")/installer-finish.png
app=
for ((n = 0; n < 60; n++)); do
    app=$(findwindow "$KESTOV_TITLE")
    [ -z "$app" ] || break
    w=$(findwindow "KESTOV - LOG $version Setup.*") # the page's name follows
    if [ -n "$w" ]; then
        import -window root "$work/page.png" 2>/dev/null && cp "$work/page.png" "$finish_shot"
        # Two calls: chained after windowfocus, key would send the key to
        # the window as a synthetic event, which Wine ignores.
        timeout 10 xdotool windowfocus --sync "$w" 2>/dev/null
        xdotool key Return
    fi
    sleep 1
done
[ -n "$app" ]
check $? "Finish on the last page starts the program: its window appears"
pid=$(xdotool getwindowpid "$app" 2>/dev/null)
cmdline=$([ -z "$pid" ] || tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)
echo "started: $cmdline"
grep -qi 'AppData\\Local\\Programs\\kestov-log\\kestov-log.exe' <<<"$cmdline"
check $? "the program started is the installed exe"
poll 40 bash -c "! kill -0 $setup_pid 2>/dev/null"
check $? "the installer ends after Finish"
if ! kill -0 "$setup_pid" 2>/dev/null; then
    wait "$setup_pid"
    check $? "the installer's status is 0"
fi

wineserver -k
wineserver -w
uninst=$(entry QuietUninstallString)
echo "quiet uninstall command: $uninst"
[ "$uninst" = "\"$win_inst\\Uninstall.exe\" /S" ]
check $? "the entry has a quiet uninstall command"
wine "$inst/Uninstall.exe" /S >"$work/uninstall.log" 2>&1
wineserver -w
[ ! -e "$inst" ] && [ ! -e "$lnk" ]
check $? "uninstalled again"
finish
