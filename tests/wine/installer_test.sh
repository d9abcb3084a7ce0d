#!/usr/bin/env bash
# The Windows installer under Wine, run by a user without administrator
# rights: a 64-bit installer asking for no elevation, with the program's
# icon. Silent, it installs the ZIP beside it file for file, the
# uninstaller, a Start Menu shortcut and an "Apps & features" entry, all in
# the user's profile; the program started from the shortcut passes
# window_test.sh (screenshot installed-window.png beside the installer);
# the silent uninstall leaves drive C: as it was.
#
# Over an older version (KESTOV_UPGRADE_FROM, built by scripts/windows.sh)
# in a folder the user picked, holding files of the user's own: it
# upgrades in that folder, keeping the user's files and none of the
# older's, one shortcut and one entry; over an uninstaller that fails it
# stops with status 2 and changes nothing. While the older program runs,
# or another program holds one of its files, the setup (also given another
# folder, over an older uninstaller that does not check for itself) and
# the uninstaller change nothing: silent, status 3; run by a person, a
# message naming the program, Retry and Cancel, Cancel giving 3 (this
# version's uninstaller also for a program started while its confirm page
# is open). A file held a moment is waited for; one taken after the
# setup's check (by a stand-in for the older uninstaller) stops it with
# status 2, nothing of it installed and no entry. Clicked through, Finish
# starts the program (screenshot installer-finish.png). As an ordinary
# user (root's Wine opens read-only files for writing), files marked
# read-only are upgraded and uninstalled, not taken for in use.
#
#   KESTOV_VERSION=<version> KESTOV_TITLE="the window's title" KESTOV_WINLIST=path/to/winlist.exe \
#   KESTOV_UPGRADE_FROM=path/to/kestov-log-<older>-win64-setup.exe KESTOV_WINE_USER=<user> \
#       bash tests/wine/installer_test.sh path/to/kestov-log-<version>-win64-setup.exe
#
# KESTOV_WINLIST is tests/wine/winlist.c's exe, which reads a message's
# text; KESTOV_WINE_USER, needed when run as root, an ordinary user
# (scripts/windows.sh makes one), whose own Wine prefix is WINEPREFIX's
# name with "-" and the user's after it. Every run starts from what the
# prefix held before the test installed anything (an interrupted run
# leaves its install there). Each setup or uninstaller that does not end
# within KESTOV_START_LIMIT s (300) fails the test, named; a registry read
# that fails is never taken for a value that is not there. Wine's own
# settings (WINEPREFIX, WINEDEBUG, ...) come from the caller.
set -uo pipefail

version=${KESTOV_VERSION:?}
: "${KESTOV_TITLE:?the window title of the build}"
setup=$(readlink -f "$1")
older=$(readlink -f "${KESTOV_UPGRADE_FROM:?the installer of an older version}")
here=$(dirname "$(readlink -f "$0")")
work=$(mktemp -d /tmp/kestov-setup.XXXXXX)
name="installer test"
. "$(dirname "${BASH_SOURCE[0]}")/../tap.sh"

winlist=${KESTOV_WINLIST:?the exe of tests/wine/winlist.c}
limit=${KESTOV_START_LIMIT:-300}
xvfb=
app=
# as: what runs a command as the user this part of the test runs as:
# nothing, or the ordinary user's runuser (the read-only files' part).
as=()
user=
. "$here/cleanup.sh"
# The ordinary user's Wine session goes too.
trap '[ -z "$user" ] || "${userenv[@]}" wineserver -k 2>/dev/null; cleanup' EXIT

# Wine makes no Linux menu entries of the shortcuts: nothing outside the
# prefix changes.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"

# w ARG...: wine ARG..., as $as.
w()
{
    "${as[@]}" wine "$@"
}
# bounded STEP COMMAND...: runs COMMAND as $as, a setup or an uninstaller
# (or what starts one), its output into $work/step.log, its status into
# $status. One that has not ended within $limit s ends the test, a
# failure naming STEP.
bounded()
{
    local step=$1
    shift
    timeout -k 10 "$limit" "${as[@]}" "$@" >"$work/step.log" 2>&1
    status=$?
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then
        check 1 "$step: it ended within $limit s"
        finish
    fi
}
# settle STEP: waits for every process of the Wine session to end (an
# uninstaller goes on in a copy of itself), as bounded does.
settle()
{
    timeout -k 10 "$limit" "${as[@]}" wineserver -w && return
    check 1 "$1: its Wine processes ended within $limit s"
    finish
}

# The ordinary user's Wine, in a prefix of its own, is made while the rest
# runs. As root that is KESTOV_WINE_USER; run as another user, that user.
if [ "$(id -u)" = 0 ]; then
    user=${KESTOV_WINE_USER:-}
    [ -n "$user" ] && [ "$(id -u "$user" 2>/dev/null)" -gt 0 ] 2>/dev/null || user=
    [ -n "$user" ]
    check $? "an ordinary user to run the setup as: KESTOV_WINE_USER \"${KESTOV_WINE_USER:-}\""
fi
if [ -n "$user" ]; then
    userprefix=$WINEPREFIX-$user
    if [ ! -f "$userprefix/system.reg" ]; then
        rm -rf "$userprefix"
        mkdir -p "$userprefix"
        chown "$user:" "$userprefix"
    fi
    mkdir -p "$userprefix/home"
    chown "$user:" "$userprefix/home"
    userenv=(runuser -u "$user" -- env HOME="$userprefix/home" USER="$user" LOGNAME="$user"
        WINEPREFIX="$userprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="$WINEDLLOVERRIDES")
    (unset DISPLAY; timeout "$limit" "${userenv[@]}" wineboot --init &&
        timeout "$limit" "${userenv[@]}" wineserver -w) \
        >"$work/userboot.log" 2>&1 &
    userboot=$!
fi

# places PREFIX USER: where the install is, in the Wine prefix PREFIX of
# the user USER: drive C: (drive), the profile, the default folder (inst,
# win_inst as Windows names it) and the shortcut (lnk).
places()
{
    drive=$1/drive_c
    profile=$drive/users/$2
    inst=$profile/AppData/Local/Programs/kestov-log
    win_inst='C:\users\'$2'\AppData\Local\Programs\kestov-log'
    lnk="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/KESTOV - LOG.lnk"
}
places "${WINEPREFIX:?}" "$(id -un)"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\kestov-log'

# Every file and folder of the prefix's drive C:, but the temporary files
# (where the uninstaller runs from a copy of itself, as on Windows, and
# leaves the folder of that copy for the next start of Windows to remove).
snapshot()
{
    (cd "$drive" && find . \( -path "./users/*/Temp" -o -path "./users/*/AppData/Local/Temp" \) \
        -prune -o -print | sort)
}
# regquery ARG...: reg query ARG..., as "Apps & features" reads the
# registry; its output, without CRs, in $work/reg. 0: read; 1: not there
# (reg's own "Unable to find"); 2: the read failed, reported on standard
# error: never taken for "not there" or an empty value.
regquery()
{
    local s
    w reg query "$@" >"$work/reg.raw" 2>"$work/reg.err"
    s=$?
    tr -d '\r' <"$work/reg.raw" >"$work/reg"
    [ "$s" = 0 ] && return 0
    [ "$s" = 1 ] && grep -qx 'reg: Unable to find the specified registry \(key\|value\)' "$work/reg" &&
        return 1
    echo "# reg query $*: status $s: $(cat "$work/reg" "$work/reg.err" | head -c 500)" >&2
    return 2
}
# entry NAME: the uninstall entry's value NAME; "" when not there. A
# failed read gives "?unread", which no check takes for a value: reg
# query /v also ends with 0, printing no value, when the read fails with
# another error than "not found".
entry()
{
    regquery "$key" /v "$1"
    case $? in
        0)
            if ! grep -q "^[[:space:]]*$1[[:space:]]*REG_" "$work/reg"; then
                echo "# reg query $key /v $1: status 0, no value: $(head -c 500 "$work/reg")" >&2
                echo "?unread"
                return 1
            fi
            sed -n "s/^[[:space:]]*$1[[:space:]]*REG_[A-Z]*[[:space:]]*//p" "$work/reg"
            ;;
        1) ;;
        *) echo "?unread"; return 1 ;;
    esac
}
# gone: the uninstall entry is not there.
gone()
{
    regquery "$key"
    [ $? = 1 ]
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
# The uninstall entries "Apps & features" lists as KESTOV - LOG; "?unread"
# when they cannot be read.
entries()
{
    regquery 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s
    case $? in
        0) grep -c 'DisplayName[[:space:]]*REG_SZ[[:space:]]*KESTOV - LOG$' "$work/reg" ;;
        1) echo 0 ;;
        *) echo "?unread"; return 1 ;;
    esac
}
# The Start Menu shortcuts that start a kestov-log.exe.
shortcuts()
{
    find "$profile/AppData/Roaming/Microsoft/Windows/Start Menu" -name '*.lnk' 2>/dev/null |
        while read -r l; do strings -el "$l" | grep -qi 'kestov-log.exe' && echo "$l"; done
}

# record FILE: the install in $inst as a user sees it, into FILE: each
# file's bytes (the user's too), the entry's values, how many entries and
# shortcuts there are, and each shortcut's bytes.
record()
{
    {
        (cd "$inst" && find . -type f -exec md5sum {} + | sort)
        for v in DisplayName DisplayVersion InstallLocation UninstallString DisplayIcon; do
            echo "$v=$(entry "$v")"
        done
        echo "entries=$(entries)"
        shortcuts | while read -r l; do md5sum "$l"; done
    } >"$1"
}
# keep: records the install into $work/kept, for unchanged.
keep()
{
    record "$work/kept"
}
# unchanged: the install is as keep recorded it, and read whole both
# times; what differs in $work/changed.
unchanged()
{
    record "$work/now"
    diff "$work/kept" "$work/now" >"$work/changed" && ! grep -H '?unread' "$work/kept" "$work/now"
}
# refused WHAT COMMAND...: runs COMMAND, a silent setup or uninstall, and
# checks that it ends with status 3 and that the install is unchanged;
# WHAT names it in the checks.
refused()
{
    local what=$1
    shift
    bounded "$what" "$@"
    [ "$status" = 3 ]
    check $? "$what ends with status 3 (was $status)"
    unchanged
    check $? "and changes nothing: each file's bytes, the entry, the shortcut"
    head -n 10 "$work/changed"
}
findwindow()
{
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1
}
haswindow()
{
    [ -n "$(findwindow "$1")" ]
}
# asks TITLE: the window TITLE is the message that the program runs: its
# text names it and asks to close it, with the buttons Retry and Cancel.
asks()
{
    wine "$winlist" "$1" >"$work/names" 2>/dev/null &&
        awk -F'\t' '$1 == "Static" && index($2, "KESTOV - LOG is running") &&
                index($2, "Close KESTOV - LOG") { t = 1 }
            $1 == "Button" && $2 == "&Retry" { r = 1 }
            $1 == "Button" && $2 == "Cancel" { c = 1 }
            END { exit !(t && r && c) }' "$work/names"
}
# press TITLE KEY: KEY to the window TITLE. Two calls: chained after
# windowfocus, key would send the key to the window as a synthetic event,
# which Wine ignores.
press()
{
    local w
    w=$(findwindow "$1")
    [ -n "$w" ] && timeout 10 xdotool windowfocus --sync "$w" 2>/dev/null && xdotool key "$2"
}
# endsas PID STATUS: the process PID, a child of this shell, ends with
# STATUS; the status it ended with in $status.
endsas()
{
    status=none
    poll 40 bash -c "! kill -0 $1 2>/dev/null" || return 1
    wait "$1"
    status=$?
    [ "$status" = "$2" ]
}

# Fixtures, Windows programs. hold.exe SHARE PATH FLAG: another program
# that holds the file PATH open for reading, sharing it for reading alone
# (SHARE "read": it cannot be opened for writing, nor deleted) or for
# reading and writing (SHARE "readwrite": it can be opened for writing but
# not deleted), says "held" once it does, and lets it go once the file
# FLAG is there.
x86_64-w64-mingw32-gcc-posix -o "$work/hold.exe" -x c - <<'CODE'
#include <windows.h>
#include <stdio.h>
#include <string.h>
int main(int argc, char **argv)
{
    DWORD share = FILE_SHARE_READ;
    HANDLE h;
    if (argc != 4)
        return 2;
    if (strcmp(argv[1], "readwrite") == 0)
        share |= FILE_SHARE_WRITE;
    h = CreateFileA(argv[2], GENERIC_READ, share, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        printf("hold: %s: error %lu\n", argv[2], GetLastError());
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    while (GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES)
        Sleep(100);
    CloseHandle(h);
    return 0;
}
CODE
check $? "a program that holds a file open (a fixture)"
# careless.exe: an uninstaller as earlier versions had, to put in place of
# one: it deletes those of the program's files in its folder that it can
# (kestov-log.exe, the licences, lib\), says nothing of the others, and
# ends with status 0.
x86_64-w64-mingw32-gcc-posix -o "$work/careless.exe" -x c - <<'CODE'
#include <windows.h>
#include <wchar.h>
static void rm(const wchar_t *dir)
{
    wchar_t pat[MAX_PATH], p[MAX_PATH];
    WIN32_FIND_DATAW f;
    HANDLE h;
    wcscpy(pat, dir);
    wcscat(pat, L"\\*");
    h = FindFirstFileW(pat, &f);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!wcscmp(f.cFileName, L".") || !wcscmp(f.cFileName, L".."))
            continue;
        wcscpy(p, dir);
        wcscat(p, L"\\");
        wcscat(p, f.cFileName);
        if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            rm(p);
            RemoveDirectoryW(p);
        } else {
            DeleteFileW(p);
        }
    } while (FindNextFileW(h, &f));
    FindClose(h);
}
int main(void)
{
    static const wchar_t *files[] = {L"kestov-log.exe", L"tcl-license.terms", L"tk-license.terms"};
    wchar_t dir[MAX_PATH], p[MAX_PATH];
    GetModuleFileNameW(NULL, dir, MAX_PATH);
    *wcsrchr(dir, L'\\') = 0;
    for (int i = 0; i < 3; i++) {
        wcscpy(p, dir);
        wcscat(p, L"\\");
        wcscat(p, files[i]);
        DeleteFileW(p);
    }
    wcscpy(p, dir);
    wcscat(p, L"\\lib");
    rm(p);
    RemoveDirectoryW(p);
    return 0;
}
CODE
check $? "an uninstaller that says nothing of what it cannot delete (a fixture)"
# grab.exe: a stand-in for the older uninstaller, which the setup runs once
# its check has found nothing in use: it starts the command line
# KESTOV_GRAB (hold.exe), waits until the file KESTOV_GRABBED cannot be
# opened for writing, and ends with status 0, having removed nothing.
x86_64-w64-mingw32-gcc-posix -o "$work/grab.exe" -x c - <<'CODE'
#include <windows.h>
#include <stdlib.h>
int main(void)
{
    char *cmd = getenv("KESTOV_GRAB"), *file = getenv("KESTOV_GRABBED");
    STARTUPINFOA si = {sizeof si};
    PROCESS_INFORMATION pi;
    if (!cmd || !file || !CreateProcessA(NULL, cmd, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return 1;
    for (int i = 0; i < 600; i++) {
        HANDLE h = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                               OPEN_EXISTING, 0, NULL);
        if (h == INVALID_HANDLE_VALUE)
            return 0;
        CloseHandle(h);
        Sleep(100);
    }
    return 1;
}
CODE
check $? "a stand-in for the older uninstaller that has a file held (a fixture)"

x86_64-w64-mingw32-objdump -f "$setup" | grep -q 'file format pei-x86-64'
check $? "a 64-bit installer"
x86_64-w64-mingw32-strings -n 8 "$setup" >"$work/strings"
grep -q 'requestedExecutionLevel level="asInvoker"' "$work/strings"
check $? "it asks for no administrator rights (asInvoker)"
wrestool -x -t 14 "$setup" >"$work/setup.ico" 2>/dev/null

# forget: nothing of the program in the prefix: what an interrupted run
# left (the folders this test installs into, the shortcut, the entry), and
# no empty %LOCALAPPDATA%\Programs (the Wine tests before this one may
# leave one), which the uninstaller removes as one the install made.
forget()
{
    rm -rf "$inst" "$profile/kestov-tools" "$profile/kestov-other" "$lnk"
    rmdir "$(dirname "$inst")" 2>/dev/null
    w reg delete "$key" /f >/dev/null 2>&1
    gone
}
forget
check $? "nothing of the program in the prefix before"
snapshot >"$work/before"

# --- Install ----------------------------------------------------------------

bounded "silent install" wine "$setup" /S
[ "$status" = 0 ]
check $? "silent install: status 0 (was $status)"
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
settle "silent install"

KESTOV_SHOT=$(dirname "$setup")/installed-window.png bash "$here/window_test.sh" "$lnk" \
    >"$work/window.log" 2>&1
check $? "started from its shortcut, the program passes the window test"
sed 's/^/  /' "$work/window.log"

# --- Uninstall ----------------------------------------------------------------

# The uninstaller runs from a copy of itself in the temporary folder: wait
# for every Wine process to end.
bounded "silent uninstall" wine "$inst/Uninstall.exe" /S
[ "$status" = 0 ]
check $? "silent uninstall: status 0 (was $status)"
settle "silent uninstall"
[ ! -e "$inst" ]
check $? "the program's folder is gone"
[ ! -e "$lnk" ]
check $? "the shortcut is gone"
gone
check $? "the uninstall entry is gone"
snapshot >"$work/after"
diff "$work/before" "$work/after" >"$work/diff"
check $? "drive C: holds the same files as before the install"
head -n 20 "$work/diff"
! grep -qi kestov "$WINEPREFIX/user.reg"
check $? "nothing of it left in HKEY_CURRENT_USER"

# --- An upgrade -------------------------------------------------------------------

# The older version, into a folder the user picked; then this one, silent,
# over it.
oldversion=$(basename "$older" | sed -n 's/^kestov-log-\(.*\)-win64-setup\.exe$/\1/p')
dpkg --compare-versions "$oldversion" lt "$version"
check $? "an older version to upgrade from: $oldversion"
picked='C:\users\'$(id -un)'\kestov-tools'
bounded "the older version's silent install" wine "$older" /S "/D=$picked"
[ "$status" = 0 ]
check $? "the older version installs into $picked (status $status)"
settle "the older version's silent install"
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
bounded "the silent setup over a failing uninstaller" wine "$setup" /S
settle "the silent setup over a failing uninstaller"
[ "$status" = 2 ]
check $? "over an install whose uninstaller fails, $version stops: status 2 (was $status)"
(cd "$inst" && find . -type f -exec md5sum {} + | sort) | cmp -s - "$work/older-files" &&
    [ "$(entry DisplayVersion)" = "$oldversion" ] && [ "$(entries)" = 1 ] &&
    [ "$(shortcuts | wc -l)" = 1 ]
check $? "and installs nothing: the folder, the entry ($(entry DisplayVersion)) and the shortcut are $oldversion's"
cp "$work/Uninstall.exe" "$inst/Uninstall.exe"

# --- While the older version runs ------------------------------------------------

# Neither the setup nor the older version's uninstaller changes anything
# while the older program runs: silent, each ends with status 3; as a
# person runs it, each says so (the program named, Retry and Cancel), and
# Cancel ends it with status 3. The install is then as it was: every file's
# bytes, the entry and the shortcut. The program runs on the display of
# this test's own Wine session.
settle "the silent setup over a failing uninstaller"
startxvfb 1280x1024x24
oldtitle=${KESTOV_TITLE%"$version"}$oldversion
[ "$oldtitle" != "$KESTOV_TITLE" ]
check $? "the window title names the version: $oldversion's is \"$oldtitle\""
wine "$inst/kestov-log.exe" >/dev/null 2>&1 &
app=$!
pollwhile "$app" haswindow "$oldtitle"
check $? "$oldversion runs: its window \"$oldtitle\" is up"
keep
# The uninstaller is run as the setup runs it, in place (_?=), from a copy:
# run as it is, it would start a copy of itself and end at once with 0.
cp "$inst/Uninstall.exe" "$work/un.exe"

refused "$version's silent setup" wine "$setup" /S

# The setup finds the program running by itself, before it runs the older
# uninstaller: one that deletes what it can and says nothing of the rest,
# as earlier versions' did, changes nothing either.
cp "$work/careless.exe" "$inst/Uninstall.exe"
keep
refused "over an uninstaller that says nothing of a failed delete, the silent setup" wine "$setup" /S
# So too given another folder: it looks in the older install's as well.
other='C:\users\'$(id -un)'\kestov-other'
refused "given another folder (/D=$other), over that uninstaller, the silent setup" \
    wine "$setup" /S "/D=$other"
[ ! -e "$profile/kestov-other" ]
check $? "and makes nothing in the other folder"
cp "$work/un.exe" "$inst/Uninstall.exe"
keep

# As a person runs it: Escape is the message's Cancel.
wine "$setup" >"$work/setup.log" 2>&1 &
setup_pid=$!
pollwhile "$setup_pid" asks "KESTOV - LOG $version Setup"
check $? "the setup says that KESTOV - LOG runs and asks to close it, with Retry and Cancel"
sed 's/^/  /' "$work/names"
press "KESTOV - LOG $version Setup" Escape
endsas "$setup_pid" 3
check $? "Cancel ends the setup with status 3 (was $status)"
unchanged
check $? "and changes nothing"
head -n 10 "$work/changed"

refused "the silent uninstall" wine "$work/un.exe" /S "_?=$picked"
wine "$work/un.exe" "_?=$picked" >"$work/uninstall.log" 2>&1 &
un_pid=$!
pollwhile "$un_pid" asks "KESTOV - LOG $oldversion Uninstall"
check $? "the uninstaller says that KESTOV - LOG runs and asks to close it, with Retry and Cancel"
press "KESTOV - LOG $oldversion Uninstall" Escape
endsas "$un_pid" 3
check $? "Cancel ends the uninstall with status 3 (was $status)"
unchanged
check $? "and removes nothing"
head -n 10 "$work/changed"

# The program closed.
kill "$app"
wait "$app"
app=

# --- A file of it in use ------------------------------------------------------

# hold FILE SHARE: hold.exe (in $fix) holds FILE of the install; true
# once it does. Its flag to let go is in $fix too.
fix=$work
hold()
{
    rm -f "$fix/let-go" "$work/held"
    w "$fix/hold.exe" "$2" "$(winpath "$1")" "$(winpath "$fix/let-go")" >"$work/held" 2>&1 &
    holder=$!
    poll 40 grep -qs held "$work/held"
}
# letgo: the holder lets the file go and ends.
letgo()
{
    touch "$fix/let-go"
    wait "$holder"
}
# winpath PATH: PATH as Windows names it.
winpath()
{
    "${as[@]}" winepath -w "$1"
}
# waitsetup STEP PID: waits for PID, a setup run in the background under
# timeout, as bounded does; its status in $status.
waitsetup()
{
    wait "$2"
    status=$?
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then
        check 1 "$1: it ended within $limit s"
        finish
    fi
}
held=$inst/lib/tcl8.6/init.tcl
hold "$held" read
check $? "another program holds lib/tcl8.6/init.tcl, sharing it for reading alone"
refused "the silent setup" wine "$setup" /S
refused "the silent uninstall" wine "$work/un.exe" /S "_?=$picked"
letgo

# A file that only the older version ships, held so: the older
# uninstaller finds it in use and removes nothing, and the setup stops.
oldonly=$(find "$inst" -name README.md | head -n 1)
[ -n "$oldonly" ] && hold "$oldonly" read
check $? "another program holds $oldversion's README.md, which $version does not ship"
refused "the silent setup" wine "$setup" /S
letgo

# A file that can be opened for writing but not deleted: the uninstaller
# removes the rest and ends with status 2, keeping what shows it is there:
# the file, its uninstaller, the entry and the shortcut.
hold "$held" readwrite
check $? "another program holds lib/tcl8.6/init.tcl, sharing it for reading and writing, not deleting"
bounded "the silent uninstall, a file held from deleting" wine "$work/un.exe" /S "_?=$picked"
[ "$status" = 2 ]
check $? "the silent uninstall ends with status 2 (was $status)"
[ -f "$held" ] && [ -f "$inst/Uninstall.exe" ] && [ "$(entries)" = 1 ] &&
    [ "$(entry DisplayVersion)" = "$oldversion" ] && [ "$(shortcuts | wc -l)" = 1 ]
check $? "and keeps the file, the uninstaller, the entry ($(entry DisplayVersion)) and the shortcut"
minekept
check $? "the user's files in the folder are kept, with their bytes"
letgo
# reinstall: the older version again, whole: its setup over what is left.
reinstall()
{
    bounded "$oldversion's silent install over what was left" wine "$older" /S "/D=$picked"
    settle "$oldversion's silent install over what was left"
    [ "$status" = 0 ] && cmp -s "$inst/kestov-log.exe" "$work/old.exe" &&
        [ "$(entry DisplayVersion)" = "$oldversion" ]
    check $? "$oldversion installs again over what was left (status $status)"
}
reinstall

# A file taken after the setup's check, before it is written: a stand-in
# for the older uninstaller, run once the check has found nothing in use,
# has another program hold lib/tcl8.6/init.tcl. The setup stops, and
# nothing of it stays installed.
cp "$held" "$work/held.before"
cp "$work/grab.exe" "$inst/Uninstall.exe"
rm -f "$work/let-go"
bounded "the silent setup, a file taken after its check" env \
    KESTOV_GRAB="\"$(winpath "$work/hold.exe")\" read \"$(winpath "$held")\" \"$(winpath "$work/let-go")\"" \
    KESTOV_GRABBED="$(winpath "$held")" wine "$setup" /S
[ "$status" = 2 ]
check $? "a file taken after the check: the silent setup ends with status 2 (was $status)"
[ ! -e "$inst/kestov-log.exe" ] && [ ! -e "$inst/Uninstall.exe" ] && gone && [ -z "$(shortcuts)" ] &&
    cmp -s "$held" "$work/held.before"
check $? "and nothing of it stays: no kestov-log.exe, uninstaller, entry or shortcut; the held file as it was"
minekept
check $? "the user's files in the folder are kept, with their bytes"
touch "$work/let-go"
settle "the program that held the file taken"
reinstall

# A file held a moment, as a virus scanner holds one it looks at: let go
# once the setup has tried it for writing (its call in Wine's trace of
# file calls), the setup waits for it and upgrades.
hold "$held" read
check $? "another program holds lib/tcl8.6/init.tcl, a moment"
(WINEDEBUG=+file exec timeout -k 10 "$limit" wine "$setup" /S) >"$work/step.log" 2>"$work/trace" &
setup_pid=$!
pollwhile "$setup_pid" grep -q 'CreateFileW L".*init\.tcl" GENERIC_READ GENERIC_WRITE' "$work/trace"
check $? "the silent setup tries the held file for writing"
letgo
waitsetup "the silent setup over a file held a moment" "$setup_pid"
rm -f "$work/trace"
[ "$status" = 0 ]
check $? "$version installs over it once the file is let go: status 0 (was $status)"
settle "the silent setup over a file held a moment"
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

bounded "the upgraded install's silent uninstall" wine "$inst/Uninstall.exe" /S
[ "$status" = 0 ]
check $? "the upgraded install uninstalls: status 0 (was $status)"
settle "the upgraded install's silent uninstall"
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

# clickthrough SHOT: Enter on each page of the setup: it takes each page's
# default button: Next, Install, and on the last page Finish. A key that
# comes while the files are copied does nothing: Enter is given again
# until the program's window shows, its id then in appwin. The page seen
# last before that is the last page, kept as SHOT.
clickthrough()
{
    local w
    appwin=
    for ((n = 0; n < 60; n++)); do
        appwin=$(findwindow "$KESTOV_TITLE")
        [ -z "$appwin" ] || return 0
        w=$(findwindow "KESTOV - LOG $version Setup.*") # the page's name follows
        if [ -n "$w" ]; then
            import -window root "$work/page.png" 2>/dev/null && cp "$work/page.png" "$1"
            # Two calls: chained after windowfocus, key would send the key
            # to the window as a synthetic event, which Wine ignores.
            timeout 10 xdotool windowfocus --sync "$w" 2>/dev/null
            xdotool key Return
        fi
        sleep 1
    done
    return 1
}

# --- As a user upgrades while the older version runs ------------------------------

# The older version in the default folder, running: the setup asks to
# close it; once it is closed, Retry upgrades it.
bounded "$oldversion's silent install into the default folder" wine "$older" /S
[ "$status" = 0 ]
check $? "$oldversion installs into the default folder (status $status)"
settle "$oldversion's silent install into the default folder"
wine "$inst/kestov-log.exe" >/dev/null 2>&1 &
app=$!
pollwhile "$app" haswindow "$oldtitle"
check $? "$oldversion runs"
wine "$setup" >"$work/setup.log" 2>&1 &
setup_pid=$!
pollwhile "$setup_pid" asks "KESTOV - LOG $version Setup"
check $? "the setup says that KESTOV - LOG runs and asks to close it, with Retry and Cancel"
kill "$app"
wait "$app"
app=
# Enter is the message's default button, Retry; the pages follow.
press "KESTOV - LOG $version Setup" Return
clickthrough "$work/page-last.png"
check $? "once the program is closed, Retry and Enter on each page: Finish starts $version's program"
endsas "$setup_pid" 0
check $? "the setup's status is 0 (was $status)"
same && [ "$(entry DisplayVersion)" = "$version" ] && [ "$(entries)" = 1 ] &&
    [ "$(shortcuts | wc -l)" = 1 ]
check $? "$version is installed in its place: its files alone, one entry showing $version, one shortcut"
head -n 10 "$work/same"
wineserver -k
settle "the setup clicked through"
bounded "its silent uninstall" wine "$inst/Uninstall.exe" /S
settle "its silent uninstall"
[ ! -e "$inst" ] && [ ! -e "$lnk" ] && [ "$(entries)" = 0 ]
check $? "and uninstalled"

# --- As a user clicks through it ------------------------------------------------

wine "$setup" >"$work/setup.log" 2>&1 &
setup_pid=$!
pollwhile "$setup_pid" haswindow "KESTOV - LOG $version Setup"
check $? "the installer's window appears"

clickthrough "$(dirname "$setup")/installer-finish.png"
check $? "Finish on the last page starts the program: its window appears"
pid=$(xdotool getwindowpid "$appwin" 2>/dev/null)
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
settle "the setup clicked through"
uninst=$(entry QuietUninstallString)
echo "quiet uninstall command: $uninst"
[ "$uninst" = "\"$win_inst\\Uninstall.exe\" /S" ]
check $? "the entry has a quiet uninstall command"

# Started while the uninstaller's confirm page is open: the shipped
# uninstaller looks again as it begins (Enter is the page's Uninstall).
# The page's name follows the uninstaller's in its title; a message has
# the uninstaller's title alone. keep recorded the install.
keep
cp "$inst/Uninstall.exe" "$work/un.exe"
wine "$work/un.exe" "_?=$win_inst" >"$work/uninstall.log" 2>&1 &
un_pid=$!
pollwhile "$un_pid" haswindow "KESTOV - LOG $version Uninstall.+"
check $? "with the program closed, $version's uninstaller shows its confirm page"
wine "$inst/kestov-log.exe" >/dev/null 2>&1 &
app=$!
pollwhile "$app" haswindow "$KESTOV_TITLE"
check $? "$version started while that page is open"
# messaged: a click on the page, which Wine makes the active window again
# (the program took that), and Enter, until the uninstaller shows a
# message; whether it says that the program runs in $asked.
messaged()
{
    local w
    asked=no
    if haswindow "KESTOV - LOG $version Uninstall"; then
        poll 4 asks "KESTOV - LOG $version Uninstall" && asked=yes
        return 0
    fi
    w=$(findwindow "KESTOV - LOG $version Uninstall.+")
    [ -n "$w" ] && xdotool mousemove --window "$w" 20 60 click 1
    press "KESTOV - LOG $version Uninstall.+" Return
    poll 4 haswindow "KESTOV - LOG $version Uninstall"
    return 1
}
rm -f "$work/names"
pollwhile "$un_pid" messaged
[ "$asked" = yes ]
check $? "Uninstall on that page: the uninstaller says that KESTOV - LOG runs, and says nothing else first"
[ "$asked" = yes ] || sed 's/^/  /' "$work/names" 2>/dev/null
press "KESTOV - LOG $version Uninstall" Escape
endsas "$un_pid" 3
check $? "Cancel ends the uninstall with status 3 (was $status)"
# One that went on waits on its last page: it goes, for the steps after.
[ "$status" != none ] || kill "$un_pid"
kill "$app"
wait "$app"
app=
settle "the uninstaller that found the program started"
unchanged
check $? "and removes nothing: each file's bytes, the entry, the shortcut"
head -n 10 "$work/changed"

bounded "the silent uninstall after the click-through" wine "$inst/Uninstall.exe" /S
settle "the silent uninstall after the click-through"
[ ! -e "$inst" ] && [ ! -e "$lnk" ]
check $? "uninstalled again"


# --- As an ordinary user: read-only files ----------------------------------------

# Files a user or a tool marked read-only (attrib +r) are not in use: the
# setup upgrades over them and the uninstaller removes them, as NSIS's
# Delete would; one that another program holds too is in use still. Root's
# Wine opens a read-only file for writing: this runs as an ordinary user.
if [ -n "$user" ]; then
    wait "$userboot"
    [ -f "$userprefix/system.reg" ]
    check $? "$user's own Wine prefix is made"
    sed 's/^/  /' "$work/userboot.log" | tail -n 5
    as=("${userenv[@]}")
    places "$userprefix" "$user"
    fix=$userprefix/fixtures
    rm -rf "$fix"
    mkdir -p "$fix" && cp "$work/hold.exe" "$setup" "$older" "$fix/" && chown -R "$user:" "$fix"
    setup=$fix/$(basename "$setup")
    older=$fix/$(basename "$older")
    forget
    check $? "nothing of the program in $user's prefix before"
fi
[ "$("${as[@]}" id -u)" != 0 ]
check $? "run as an ordinary user: $("${as[@]}" id -un)"
bounded "$oldversion's silent install, as $("${as[@]}" id -un)" wine "$older" /S
settle "$oldversion's silent install"
[ "$status" = 0 ]
check $? "$oldversion installs (status $status)"
# markro FILE: FILE of the install is marked read-only, as attrib +r does.
markro()
{
    w attrib +r "$(winpath "$1")" >/dev/null 2>&1 && ! stat -c %A "$1" | grep -q w
}
held=$inst/lib/tcl8.6/init.tcl
markro "$held"
check $? "lib/tcl8.6/init.tcl marked read-only"
bounded "the silent setup over a read-only file" wine "$setup" /S
settle "the silent setup over a read-only file"
[ "$status" = 0 ] && same && [ "$(entry DisplayVersion)" = "$version" ]
check $? "over a read-only file, $version installs: status $status, its files, its entry"
head -n 10 "$work/same"

markro "$held" && hold "$held" read
check $? "another program holds lib/tcl8.6/init.tcl, marked read-only"
keep
refused "a read-only file held: the silent setup" wine "$setup" /S
letgo

cp "$inst/Uninstall.exe" "$fix/un.exe"
bounded "the silent uninstall over a read-only file" wine "$fix/un.exe" /S "_?=$win_inst"
settle "the silent uninstall over a read-only file"
[ "$status" = 0 ] && [ ! -e "$held" ] && [ ! -e "$inst/kestov-log.exe" ] && gone
check $? "over a read-only file, the uninstall removes it all: status $status"
finish
