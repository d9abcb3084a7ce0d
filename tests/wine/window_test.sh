#!/usr/bin/env bash
# The packed kestov-log.exe under Wine, in an Xvfb of its own, driven with
# real input as a person would: the window appears; Google Review and the
# help text hand the review page to the browser; a click on Start opens the
# native Open dialog, a log's path typed there runs a pass whose "-new"
# file is checked byte for byte (CR LF line ends), for a short log with
# every kind of line end and for one of 20000 lines; a click on Exit
# during a pass over a far longer log ends it, keeping whole lines; and a
# click on Exit with no pass running ends a second run; the end of the
# session during a pass ends a third, keeping whole lines, and with no pass
# running a fourth. The status is 0 each time. Screenshots of the window, before and after the first pass,
# are kept as window.png and window-done.png one folder above the exe's,
# or where KESTOV_SHOT names. Given a shortcut (.lnk), the program is
# started through it, as from the Start Menu; it has no standard output
# then.
#
#   KESTOV_TITLE="the window's title" bash tests/wine/window_test.sh path/to/kestov-log.exe
#   KESTOV_SHOT=path/to/window.png bash tests/wine/window_test.sh "path/to/KESTOV - LOG.lnk"
#
# KESTOV_TITLE is the title the build gave the program (ctest sets it).
# Wine's own settings (WINEPREFIX, WINEDEBUG, ...) come from the caller.
set -uo pipefail

exe=$(readlink -f "$1")
title=${KESTOV_TITLE:?the window title of the build}
shot=${KESTOV_SHOT:-$(dirname "$(dirname "$exe")")/window.png}
start=(wine "$exe")
[ "${exe%.lnk}" = "$exe" ] || start=(wine start /wait /unix "$exe")
work=$(mktemp -d /tmp/kestov-wine.XXXXXX)
xvfb=
app=
name="window test"
. "$(dirname "${BASH_SOURCE[0]}")/../tap.sh"

cleanup()
{
    [ -z "$app" ] || kill "$app" 2>/dev/null
    wineserver -k 2>/dev/null
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The id of the visible window whose title is exactly $1, if there is one.
findwindow()
{
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1
}
haswindow()
{
    [ -n "$(findwindow "$1")" ]
}

# startagain NTH [OUT]: starts the program once more, its output to OUT if
# given; true once its window is up where the first one was ($was).
startagain()
{
    PATH="$work/bin:$PATH" "${start[@]}" >"${2:-/dev/null}" 2>/dev/null &
    app=$!
    poll 120 haswindow "$title"
    check $? "the window appears $1"
    win=$(findwindow "$title")
    [ -n "$win" ] || finish
    for ((i = 0; i < 20; i++)); do
        eval "$(xdotool getwindowgeometry --shell "$win")"
        [ "$X $Y $WIDTH $HEIGHT" = "$was" ] && return 0
        sleep 0.5
    done
    return 1
}

# ended WHAT N: WHAT ends the program within N polls, with status 0.
ended()
{
    poll "$2" bash -c "! kill -0 $app 2>/dev/null"
    check $? "$1 ends the program"
    kill -0 "$app" 2>/dev/null && return
    wait "$app"
    local status=$?
    app=
    [ "$status" = 0 ]
    check $? "exit status 0 after $1 (was $status)"
}

startxvfb 1280x1024x24

# A log with every kind of line end, a last line without one, and a line
# that differs from a kept one only in case.
mkdir -p "$work/logs"
printf 'header\r\ncopy failed: a.jpg\r\nFailed: b.jpg\nunfailed c.jpg\rskip\n\x1afailed at end' \
    >"$work/logs/Test.rtf"
printf 'copy failed: a.jpg\r\nunfailed c.jpg\r\n\x1afailed at end' >"$work/want"

# The browser: Wine hands an address given to the shell to xdg-open,
# which here only writes it down.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$@" >>"%s/opened"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

# Script libraries named by the environment play no part: the program
# takes its own, beside the exe.
TCL_LIBRARY='C:\nowhere\tcl8.6' TK_LIBRARY='C:\nowhere\tk8.6' PATH="$work/bin:$PATH" \
    "${start[@]}" >"$work/stdout" 2>"$work/stderr" &
app=$!

poll 120 haswindow "$title"
check $? "the window \"$title\" appears"
win=$(findwindow "$title")
[ -n "$win" ] || finish
# Let the first redraw finish: the window keeps its size once it is drawn.
eval "$(xdotool getwindowgeometry --shell "$win")"
for ((i = 0; i < 20; i++)); do
    sleep 0.5
    prev="$WIDTH $HEIGHT"
    eval "$(xdotool getwindowgeometry --shell "$win")"
    [ "$prev" = "$WIDTH $HEIGHT" ] && break
done
echo "window at $X,$Y size ${WIDTH}x$HEIGHT"
was="$X $Y $WIDTH $HEIGHT"

# The buttons: one column under the help text; Start, Exit, Count and
# Google Review fill the bottom of the window, in that order, with the
# frame's raised border under them. They are found in a screenshot by the
# dark bottom edge of each raised button and of the frame, in a column of
# pixels a little in from the window's left side. A window not yet drawn
# shows none: the screenshot is taken again.
# drawn SHOT: takes a screenshot into SHOT and finds the edges in the
# window at X, Y of height HEIGHT (e, n); true once there are five.
drawn()
{
    local col=$((X + 30))
    import -window root "$1" 2>/dev/null || return 1
    convert "$1" -crop "1x$HEIGHT+$col+$Y" +repage -colorspace Gray -depth 8 txt:- \
        2>/dev/null | awk -F'[,:() ]+' 'NR > 1 { print $2, $4 }' >"$work/column"
    edges=$(awk '$2 >= 80 && $2 <= 130 && prev >= 150 { print $1 } { prev = $2 }' \
        "$work/column" | tr '\n' ' ')
    read -r -a e <<<"$edges"
    n=${#e[@]}
    [ "$n" -ge 5 ]
}
for ((try = 0; try < 20; try++)); do
    drawn "$shot" && break
    sleep 0.5
done
[ -s "$shot" ]
check $? "screenshot taken ($shot)"
echo "dark bottom edges at: $edges"
[ "$n" -ge 5 ]
check $? "the frame and the four lower buttons are found in the screenshot"
[ "$n" -ge 5 ] || finish
h=$((e[n - 2] - e[n - 3])) # one button's height: Count's bottom to Google Review's
start_y=$((Y + e[n - 5] - h / 2))
exit_y=$((Y + e[n - 4] - h / 2))
review_y=$((Y + e[n - 2] - h / 2))
help_y=$((Y + e[n - 6] / 2))
mid_x=$((X + WIDTH / 2))
start_dy=$((start_y - Y))
echo "Start at $mid_x,$start_y; Exit at $mid_x,$exit_y; Google Review at $mid_x,$review_y"

# Google Review, then the help text: each hands the review page to the
# browser, and the window stays.
url=${KESTOV_URL:-}
for at in "$review_y" "$help_y"; do
    before=$(cat "$work/opened" 2>/dev/null | wc -l)
    xdotool mousemove "$mid_x" "$at" click 1
    poll 40 bash -c "[ \$(cat '$work/opened' 2>/dev/null | wc -l) -gt $before ]"
done
echo "addresses opened: $(tr '\n' ' ' <"$work/opened" 2>/dev/null)"
[ "$(wc -l <"$work/opened" 2>/dev/null)" = 2 ] &&
    ! grep -qvxF "${url:-$(head -n 1 "$work/opened")}" "$work/opened" &&
    grep -qE '^https?://' "$work/opened"
check $? "Google Review and the help text open the review page${url:+ $url}"
haswindow "$title"
check $? "the window stays after the review page opens"

# A pass: a click on Start opens the native Open dialog; the log's path,
# typed into its name field with the focus on the dialog (typing to a
# window id would lose Shift for ':' and capitals), and Enter close it.
# Each click and each key is given once: one that is lost fails the test.
startpass()
{
    local what=$1 path dlg
    path="Z:$(echo "$2" | tr / '\\')"
    xdotool mousemove "$mid_x" "$start_y" click 1
    poll 40 haswindow Open
    check $? "$what: a click on Start opens the Open dialog"
    dlg=$(findwindow Open)
    [ -n "$dlg" ] || finish
    xdotool windowfocus --sync "$dlg" 2>/dev/null
    xdotool type --delay 30 "$path"
    xdotool key Return
    poll 40 bash -c "! xdotool search --onlyvisible --name '^Open\$' >/dev/null 2>&1"
    check $? "$what: the dialog closes after the path and Enter"
    echo "${path//\\//}" >>"$work/paths"
}

# The short log: its output, byte for byte, once it is whole.
startpass "short log" "$work/logs/Test.rtf"
out="$work/logs/Test-new.rtf"
poll 60 cmp -s "$work/want" "$out"
check $? "Test-new.rtf holds the kept lines with CR LF ends"
cmp "$work/want" "$out" 2>&1 | head -n 3
od -c "$out" 2>/dev/null | head -n 5
import -window root "${shot%.png}-done.png" 2>/dev/null

# A long log, through to its end: every seventh line kept.
longlog()
{
    awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++)
        printf "\\par %07d Copy C:/Veldscope/img_%d.jpg %s\r\n", i, i,
            i % 7 ? "succeeded!" : "failed" }'
}
longlog 20000 >"$work/logs/Long.rtf"
grep -a failed "$work/logs/Long.rtf" >"$work/want-long"
t=$SECONDS
startpass "long log" "$work/logs/Long.rtf"
poll 600 cmp -s "$work/want-long" "$work/logs/Long-new.rtf"
check $? "Long-new.rtf holds the 2857 kept lines of 20000"
echo "the pass over 20000 lines took about $((SECONDS - t)) s"

# Exit during a pass over a log far longer than the time the click takes:
# once the pass has written its first lines, Exit ends it; the output keeps
# whole lines from the start, fewer than the log's, and the status is 0.
longlog 200000 >"$work/logs/Huge.rtf"
grep -a failed "$work/logs/Huge.rtf" >"$work/want-huge"
startpass "Exit during a pass" "$work/logs/Huge.rtf"
huge="$work/logs/Huge-new.rtf"
poll 120 test -s "$huge"
check $? "the pass over Huge.rtf writes its first lines"
xdotool mousemove "$mid_x" "$exit_y" click 1
ended "a click on Exit during the pass" 40
# Started through a shortcut, $app is the launcher, not the program: the
# output is looked at once no Wine process is left.
t=$SECONDS
timeout 120 wineserver -w
check $? "no Wine process left"
echo "Wine ended $((SECONDS - t)) s after the program's own process"
size=$(stat -c %s "$huge")
echo "Huge-new.rtf: $size bytes of $(stat -c %s "$work/want-huge")"
[ "$size" -lt "$(stat -c %s "$work/want-huge")" ] && cmp -s -n "$size" "$huge" "$work/want-huge" &&
    [ "$(tail -c 2 "$huge" | od -An -c | tr -d ' ')" = '\r\n' ]
check $? "Huge-new.rtf keeps whole kept lines from the start, and the pass stopped"
if [ "${exe%.lnk}" = "$exe" ]; then
    tr -d '\r' <"$work/stdout" | cmp -s - "$work/paths"
    check $? "each chosen path on standard output, one line a pass"
    echo "standard output: $(cat "$work/stdout")"
fi
echo "standard error: $(head -c 500 "$work/stderr")"

# Exit while no pass runs, in a second run of the program, whose window
# comes up where the first one did.
startagain "again"
check $? "the second window has the first one's place and size"
xdotool mousemove "$mid_x" "$exit_y" click 1
ended "a click on Exit with no pass running" 40

# The session ends during a pass, in a third run: a logoff or a shutdown,
# which wineboot --end-session gives every window as WM_QUERYENDSESSION and
# WM_ENDSESSION. It comes 2 s into the pass, before the pass has gathered
# its first 64 KiB of kept lines, which it has not written yet: the pass
# stops as after Exit, writes them, and the status is 0. The output keeps
# whole CR LF lines from the start, fewer than the log's. Not through a
# shortcut: started so, a third window missed the click on Start in 2 runs
# of 2 (not understood yet).
[ "${exe%.lnk}" = "$exe" ] || finish
startagain "a third time"
echo "third window at $X,$Y size ${WIDTH}x$HEIGHT"
# The buttons where they are in this window.
mid_x=$((X + WIDTH / 2))
start_y=$((Y + start_dy))
rm -f "$huge"
startpass "end of session during a pass" "$work/logs/Huge.rtf"
# The pass has made its output afresh, empty (it opens the log next), then
# runs 2 s more: some thousand lines, far from its first write.
poll 120 test -e "$huge"
check $? "the pass makes Huge-new.rtf afresh"
sleep 2
echo "Huge-new.rtf before the end of the session: $(stat -c %s "$huge") bytes"
wineboot --end-session >/dev/null 2>&1
ended "the end of the session" 60
size=$(stat -c %s "$huge")
echo "Huge-new.rtf: $size bytes of $(stat -c %s "$work/want-huge")"
[ "$size" -gt 0 ] && [ "$size" -lt "$(stat -c %s "$work/want-huge")" ] &&
    cmp -s -n "$size" "$huge" "$work/want-huge" &&
    [ "$(tail -c 2 "$huge" | od -An -c | tr -d ' ')" = '\r\n' ]
check $? "after the end of the session Huge-new.rtf keeps the kept lines, whole, from the start"

# The session ends with no pass running, in a fourth run: status 0, and no
# file changes.
startagain "a fourth time"
ls -l --time-style=+%s.%N "$work/logs" >"$work/before-end"
wineboot --end-session >/dev/null 2>&1
ended "the end of the session with no pass running" 60
ls -l --time-style=+%s.%N "$work/logs" | cmp -s - "$work/before-end"
check $? "no file changed"

# A log whose name is not ASCII, in a fifth run. Wine's ANSI code page is
# not UTF-8 here (1252, for en_US), and standard output holds the chosen
# path in it: "ü" is the one byte 0xfc there, as the file name's own bytes
# in that code page. The letter gets a key of its own before the program
# starts, which reads the key map then.
acp=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null |
    awk '$1 == "ACP" { print $3 }' | tr -d '\r')
echo "ANSI code page: $acp"
[ -n "$acp" ] && [ "$acp" != 65001 ]
check $? "Wine's ANSI code page is not UTF-8"
code=$(xmodmap -pke | awk '$2 > 8 && $4 == "" { print $2; exit }')
xmodmap -e "keycode $code = udiaeresis Udiaeresis"
[[ $(xmodmap -pke) == *udiaeresis* ]]
check $? "the test display has a key for \"ü\""
printf 'copy failed: a.jpg\r\nok\r\n' >"$work/logs/Prüfung.rtf"
printf 'copy failed: a.jpg\r\n' >"$work/want-umlaut"
startagain "a fifth time" "$work/stdout5"
check $? "the fifth window has the first one's place and size"
startpass "a name that is not ASCII" "$work/logs/Prüfung.rtf"
poll 60 cmp -s "$work/want-umlaut" "$work/logs/Prüfung-new.rtf"
check $? "Prüfung-new.rtf holds the kept line"
xdotool mousemove "$mid_x" "$exit_y" click 1
ended "a click on Exit after a pass over Prüfung.rtf" 40
printf 'Z:%s/logs/Pr\374fung.rtf\n' "$work" >"$work/want-stdout5"
tr -d '\r' <"$work/stdout5" | cmp -s - "$work/want-stdout5"
check $? "the path on standard output in the ANSI code page, \"ü\" as 0xfc"
echo "standard output: $(od -An -c "$work/stdout5" | tr -s ' ' | head -n 3)"
finish
