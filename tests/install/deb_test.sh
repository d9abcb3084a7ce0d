#!/usr/bin/env bash
# The Debian package as a user of a fresh Debian 12 meets it: lintian
# --pedantic is silent; in a clean root (debootstrap, cached by its recipe)
# apt-get installs it with what it needs, its desktop entry opens the window
# under Xvfb (a screenshot, window.png, beside the package), Exit ends it
# with 0, and purge leaves the root's files as they were. Debian's
# hardening flags. An upgrade from an older version's package (with a file
# this one no longer ships) while the older program runs: it runs on from
# its old inode, Exit ends it with 0, started again it is the new version,
# the files are the new package's alone, and purge leaves the root as it
# was. As root (debootstrap, chroot):
#
#   KESTOV_TITLE="the window's title" bash tests/install/deb_test.sh NEW.deb OLDER.deb
#
# KESTOV_TITLE: the title the package's build gave the window (builttitle
# in scripts/common.sh reads it).
set -uo pipefail

deb=$(readlink -f "$1")
older=$(readlink -f "${2:?usage: deb_test.sh PACKAGE OLDER-PACKAGE}")
dir=$(dirname "$deb")
root=$dir/root
shot=$dir/window.png
work=$(mktemp -d /tmp/kestov-deb.XXXXXX)
xvfb=
app=
name="deb test"
. "$(dirname "${BASH_SOURCE[0]}")/../tap.sh"
title=${KESTOV_TITLE:?the window title the package was built with}

cleanup()
{
    [ -z "$app" ] || kill "$app" 2>/dev/null
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null
    rm -rf "$work" "$root"
}
trap cleanup EXIT

# Runs a command inside the root, with an environment of its own.
inroot()
{
    chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# Every file, link and folder of the root, but apt's and dpkg's own
# records, caches and logs.
snapshot()
{
    (cd "$root" && find . -xdev \( -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg \
        -o -path ./var/log -o -path ./tmp -o -path ./proc \) -prune -o -print | sort)
}

# --- lintian -----------------------------------------------------------------

lintian --pedantic --fail-on error,warning,info,pedantic "$deb" >"$work/lintian" 2>&1
check $? "lintian --pedantic reports nothing"
echo "lintian: $(grep -c '^[EWIP]:' "$work/lintian") tags"
sed 's/^/  /' "$work/lintian"

# --- A clean Debian 12 --------------------------------------------------------

# The pristine root is kept between runs, keyed by its recipe: the mirror,
# debootstrap's version and the function that makes it, as bash reads it. A
# changed recipe makes a root of its own. One run makes it, under a lock,
# in a folder of its own that is renamed into place once whole; a run
# beside it waits, and copies the root only under the lock.
mirror=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
    tr ' ' '\n' | grep -v security | head -n 1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' \
    /etc/apt/sources.list 2>/dev/null)
mirror=${mirror:-http://deb.debian.org/debian}
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
. "$(dirname "${BASH_SOURCE[0]}")/debroot.sh"
base=$(rootcache "${KESTOV_DEB_CACHE:-$kestov_cache}")
echo "clean root: $base"
mkdir -p "$(dirname "$base")"
exec {lockfd}>"$base.lock"
flock "$lockfd"
if [ ! -f "$base/done" ]; then
    echo "debootstrap bookworm from $mirror"
    new=$(mktemp -d "$base.new.XXXXXX")
    if ! makeroot "$new"; then
        tail -n 20 "$work/debootstrap"
        rm -rf "$new"
        check 1 "a clean Debian 12 root is made"
        finish
    fi
    touch "$new/done"
    rm -rf "$base"
    mv "$new" "$base"
fi
rm -rf "$root"
cp -a "$base" "$root"
exec {lockfd}>&-
rm "$root/done"
cp "$deb" "$older" "$root/tmp/"
inroot apt-get update -qq >"$work/update" 2>&1
check $? "apt-get update in the clean root"
snapshot >"$work/before"
pkgs()
{
    inroot dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '{ print $2 }' | sort
}
pkgs >"$work/pkgs-before"

# Install and purge leave no trace: the same files before and after.
inroot apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" \
    >"$work/install" 2>&1 &&
    inroot apt-get purge -y -q --autoremove kestov-log >"$work/purge" 2>&1
check $? "installed and purged again, without recommended packages"
snapshot >"$work/after"
diff "$work/before" "$work/after" >"$work/diff"
check $? "the root holds the same files as before the install"
head -n 20 "$work/diff"

# As a user installs it.
inroot apt-get install -y -q "/tmp/$(basename "$deb")" >"$work/install" 2>&1
check $? "apt-get install ./$(basename "$deb") brings in what it needs"
tail -n 3 "$work/install"
inroot dpkg -L kestov-log >"$work/files" 2>/dev/null
for f in /usr/bin/kestov-log /usr/share/applications/kestov-log.desktop \
    /usr/share/metainfo/com.example.kestov_log.metainfo.xml /usr/share/man/man1/kestov-log.1.gz \
    /usr/share/icons/hicolor/scalable/apps/kestov-log.svg \
    /usr/share/icons/hicolor/48x48/apps/kestov-log.png; do
    [ -f "$root$f" ] && grep -qxF "$f" "$work/files"
    check $? "installed: $f"
done
inroot ldd /usr/bin/kestov-log >"$work/ldd" 2>&1 && ! grep -q 'not found' "$work/ldd"
check $? "every library of the program is installed"

# Built hardened, as Debian builds its own programs: position-independent,
# its relocations read-only once it runs (full RELRO: a GNU_RELRO segment
# and BIND_NOW), with the stack protector and glibc's checked calls
# (_FORTIFY_SOURCE). Each is a pattern in readelf's report of the installed
# program.
readelf -hlW --dynamic --dyn-syms "$root/usr/bin/kestov-log" >"$work/elf" 2>&1
while IFS='|' read -r what pattern; do
    grep -Eq "$pattern" "$work/elf"
    check $? "hardened: $what"
done <<'EOF'
PIE|\(FLAGS_1\).*Flags:.* PIE
RELRO|^ *GNU_RELRO 
BIND_NOW|\(FLAGS\).*BIND_NOW
stack protector| UND __stack_chk_fail@
_FORTIFY_SOURCE| UND __[a-z0-9_]+_chk@
EOF

# --- The window, from the desktop entry -----------------------------------------

entry=$root/usr/share/applications/kestov-log.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
echo "Exec line: $exec_line"
[ "$exec_line" = kestov-log ]
check $? "the desktop entry starts kestov-log without arguments"

startxvfb 1024x768x24
display=$DISPLAY

# The root shares the X server's abstract socket: no mount needed.
inroot DISPLAY="$display" sh -c "$exec_line" >"$work/stdout" 2>"$work/stderr" &
app=$!
poll 60 bash -c "xdotool search --onlyvisible --name '^$title\$' >/dev/null 2>&1"
check $? "the installed program's window appears"
win=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
[ -n "$win" ] || { cat "$work/stderr"; finish; }

# The five buttons are the window's smallest children, all as wide as the
# column. The program maps them before it shows its window, so the first
# look finds them; the poll only bounds the wait if it does not. Sorted
# from the top, the third is Exit.
buttons()
{
    xwininfo -tree -id "$win" | awk '
        /^ *0x/ && /\(has no name\)/ {
            split($(NF - 1), g, /[x+]/); split($NF, a, /\+/)
            print g[1] * g[2], a[3] + int(g[2] / 2), a[2] + int(g[1] / 2), g[1]
        }' | sort -n | head -n 5 | sort -k2 -n >"$work/buttons"
    [ "$(awk '{ print $4 }' "$work/buttons" | sort -u | wc -l)" = 1 ] &&
        [ "$(wc -l <"$work/buttons")" = 5 ]
}
# clickexit WHAT: a click on Exit, the third of the buttons found last,
# ends the program $app (WHAT, in the result) with status 0.
clickexit()
{
    local x y status
    read -r _ y x _ < <(sed -n 3p "$work/buttons")
    echo "Exit at $x,$y"
    xdotool mousemove "$x" "$y" click 1
    poll 40 bash -c "! kill -0 $app 2>/dev/null"
    check $? "a click on Exit ends $1"
    kill "$app" 2>/dev/null # when it did not, so that the wait ends
    wait "$app"
    status=$?
    app=
    [ "$status" = 0 ]
    check $? "exit status 0 (was $status)"
}
poll 40 buttons
check $? "the five buttons are there"
import -window root "$shot" 2>/dev/null
check $? "screenshot taken ($shot)"
clickexit "the program"
[ ! -s "$work/stderr" ]
check $? "nothing on standard error"
cat "$work/stderr"

# --- Removal ----------------------------------------------------------------------

inroot apt-get purge -y -q --autoremove kestov-log >"$work/purge" 2>&1
check $? "apt-get purge --autoremove kestov-log"
left=$(while read -r f; do [ ! -f "$root$f" ] || echo "$f"; done <"$work/files")
[ -z "$left" ]
check $? "no file of the package is left${left:+: $left}"
echo "kept by apt as recommended by others: $(pkgs | comm -13 "$work/pkgs-before" - | tr '\n' ' ')"

# --- An upgrade in place ------------------------------------------------------------

version=$(dpkg-deb -f "$deb" Version)
oldversion=$(dpkg-deb -f "$older" Version)
dpkg --compare-versions "$oldversion" lt "$version"
check $? "an older version to upgrade from: $oldversion"
snapshot >"$work/before-upgrade"
installed()
{
    inroot dpkg-query -W -f '${Version}' kestov-log 2>/dev/null
}
inroot apt-get install -y -q --no-install-recommends "/tmp/$(basename "$older")" >"$work/older" 2>&1 &&
    [ "$(installed)" = "$oldversion" ] && [ -f "$root/usr/share/doc/kestov-log/README.md" ]
check $? "$oldversion installed, with a file that $version no longer ships (README.md)"
# The older program running through the upgrade.
oldtitle=${title%"$version"}$oldversion
[ "$oldtitle" != "$title" ]
check $? "the window title names the version: $oldversion's is \"$oldtitle\""
inroot DISPLAY="$display" kestov-log >"$work/stdout" 2>"$work/stderr" &
app=$!
poll 60 bash -c "xdotool search --onlyvisible --name '^$oldtitle\$' >/dev/null 2>&1"
check $? "$oldversion runs: its window \"$oldtitle\" is up"
# The program is the child of the shell that runs inroot in the
# background (chroot and env each run the next in their own place).
prog=$(pgrep -P "$app" | head -n 1)
running=$([ -z "$prog" ] || readlink "/proc/$prog/exe")
[ "$running" = "$root/usr/bin/kestov-log" ]
check $? "it runs $root/usr/bin/kestov-log (runs ${running:-nothing})"
inroot apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >"$work/upgrade" 2>&1
check $? "apt-get install of $version over $oldversion"
tail -n 3 "$work/upgrade"
running=$([ -z "$prog" ] || readlink "/proc/$prog/exe")
echo "the running program's file after the upgrade: $running"
[ "$running" = "$root/usr/bin/kestov-log (deleted)" ]
check $? "$oldversion runs on, from its own file, which the upgrade took out of the folder"
win=$(xdotool search --onlyvisible --name "^$oldtitle\$" 2>/dev/null | head -n 1)
[ -n "$win" ] && poll 40 buttons
check $? "its window is there still, with its buttons"
clickexit it
inroot DISPLAY="$display" kestov-log >"$work/stdout" 2>"$work/stderr" &
app=$!
poll 60 bash -c "xdotool search --onlyvisible --name '^$title\$' >/dev/null 2>&1"
check $? "started again, it is $version: its window \"$title\""
kill "$app"
wait "$app"
app=
[ "$(installed)" = "$version" ]
check $? "dpkg knows $version installed (was $(installed))"
# The package's own files, as dpkg-deb lists them, are what is installed,
# and the program is this package's.
dpkg-deb -x "$deb" "$work/new"
(cd "$work/new" && find . ! -type d | sed 's/^\.//' | sort) >"$work/new-files"
inroot dpkg -L kestov-log | while read -r f; do [ -d "$root$f" ] || echo "$f"; done | sort >"$work/upgraded-files"
diff "$work/new-files" "$work/upgraded-files" >"$work/files-diff" &&
    [ ! -e "$root/usr/share/doc/kestov-log/README.md" ]
check $? "the files are $version's alone: none of $oldversion's is left"
head -n 10 "$work/files-diff"
# Every file holds this version's bytes (dpkg's sums of the package), the
# program included; the AppStream data, which names the version, shows it.
inroot dpkg --verify kestov-log >"$work/verify" 2>&1 && [ ! -s "$work/verify" ] &&
    cmp -s "$root/usr/bin/kestov-log" "$work/new/usr/bin/kestov-log" &&
    grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/com.example.kestov_log.metainfo.xml"
check $? "every file is $version's: the program, and the AppStream data naming $version"
head -n 10 "$work/verify"
inroot apt-get purge -y -q --autoremove kestov-log >"$work/purge" 2>&1
check $? "apt-get purge --autoremove kestov-log after the upgrade"
snapshot >"$work/after-upgrade"
diff "$work/before-upgrade" "$work/after-upgrade" >"$work/diff"
check $? "then the root holds the same files as before the upgrade"
head -n 20 "$work/diff"
finish
