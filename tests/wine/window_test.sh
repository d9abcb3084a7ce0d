#!/usr/bin/env bash
# The packed kestov-log.exe under Wine on an Xvfb of its own, driven with
# real input: the window and its buttons, named by their captions (read by
# tests/wine/winlist.c, KESTOV_WINLIST); the review page; what a screen
# reader is told (recorded by tests/wine/winevents.c, KESTOV_WINEVENTS):
# one focus event a key or a return from the Open dialog, on the button,
# no name change a line, one live-region event at the end of each whole
# pass, Count focused or not; passes checked byte for byte (a short log
# with every line end, 30000 lines); Exit during a pass, Exit, and the end
# of the session during a pass and without, each status 0; a path that is
# not ASCII. Screenshots go one folder above the exe's (window*.png) or to
# KESTOV_SHOT. Given a shortcut (.lnk), the program is started through
# it, as from the Start Menu, and has no standard output.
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
# starting: the process whose end means the window will not come: the
# program's own ($app), or none for a shortcut, whose launcher may end
# before the program's window shows.
starting()
{
    [ "${exe%.lnk}" != "$exe" ] || echo "$app"
}
work=$(mktemp -d /tmp/kestov-wine.XXXXXX)
xvfb=
app=
name="window test"
. "$(dirname "${BASH_SOURCE[0]}")/../tap.sh"
winlist=${KESTOV_WINLIST:-}

. "$(dirname "${BASH_SOURCE[0]}")/cleanup.sh"

# The id of the visible window whose title is exactly $1, if there is one.
findwindow()
{
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1
}
haswindow()
{
    [ -n "$(findwindow "$1")" ]
}

# listnames: the windows inside the program's, one a line with their
# class, window text, accessible name and "shown" or "hidden"
# (tests/wine/winlist.c), into $work/names.
listnames()
{
    wine "$winlist" "$title" >"$work/names" 2>"$work/names.err"
}

# buttonsup: true once the five buttons are shown. The program maps them
# before it shows the window (left to the toolkit, the grid would map a
# frame's widgets only once the frame is mapped, and a click in between
# would land on the empty frame and be lost): this checks that they are
# there as soon as the window is.
buttonsup()
{
    listnames && [ "$(awk -F'\t' '$1 == "Button" && $4 == "shown"' "$work/names" | wc -l)" = 5 ]
}

# startagain NTH [OUT]: starts the program once more, its output to OUT if
# given; true once its window is up where the first one was ($was), with
# its buttons.
startagain()
{
    PATH="$work/bin:$PATH" "${start[@]}" >"${2:-/dev/null}" 2>/dev/null &
    app=$!
    pollwhile "$(starting)" haswindow "$title"
    check $? "the window appears $1"
    win=$(findwindow "$title")
    [ -n "$win" ] || finish
    poll 40 buttonsup
    check $? "its five buttons are shown"
    poll 20 samespot
}
# samespot: the window is where and as large as it was ($was).
samespot()
{
    eval "$(xdotool getwindowgeometry --shell "$win")"
    [ "$X $Y $WIDTH $HEIGHT" = "$was" ]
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

pollwhile "$(starting)" haswindow "$title"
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
# window at X, Y of height HEIGHT (e, nedges); true once there are five.
drawn()
{
    local col=$((X + 30))
    import -window root "$1" 2>/dev/null || return 1
    convert "$1" -crop "1x$HEIGHT+$col+$Y" +repage -colorspace Gray -depth 8 txt:- \
        2>/dev/null | awk -F'[,:() ]+' 'NR > 1 { print $2, $4 }' >"$work/column"
    edges=$(awk '$2 >= 80 && $2 <= 130 && prev >= 150 { print $1 } { prev = $2 }' \
        "$work/column" | tr '\n' ' ')
    read -r -a e <<<"$edges"
    nedges=${#e[@]}
    [ "$nedges" -ge 5 ]
}
poll 20 drawn "$shot"
[ -s "$shot" ]
check $? "screenshot taken ($shot)"
echo "dark bottom edges at: $edges"
[ "$nedges" -ge 5 ]
check $? "the frame and the four lower buttons are found in the screenshot"
[ "$nedges" -ge 5 ] || finish
h=$((e[nedges - 2] - e[nedges - 3])) # one button's height: Count's bottom to Google Review's
start_y=$((Y + e[nedges - 5] - h / 2))
exit_y=$((Y + e[nedges - 4] - h / 2))
review_y=$((Y + e[nedges - 2] - h / 2))
help_y=$((Y + e[nedges - 6] / 2))
mid_x=$((X + WIDTH / 2))
start_dy=$((start_y - Y))
echo "Start at $mid_x,$start_y; Exit at $mid_x,$exit_y; Google Review at $mid_x,$review_y"
# countshot: the Count button as it is on screen (inside its border, from
# Exit's dark bottom edge to its own), as a checksum of its pixels.
countat="$((WIDTH - 30))x$((e[nedges - 3] - e[nedges - 4] - 3))+$((X + 15))+$((Y + e[nedges - 4] + 2))"
countshot()
{
    import -window root -crop "$countat" +repage rgb:- 2>/dev/null | md5sum | cut -c 1-32
}

# What a screen reader hears: each button's window carries its caption as
# its text, and the system's accessibility proxy (oleacc) names it by that
# text. The help text's lines are joined by \n, as winlist writes a line
# feed. The window itself is found by its title, its window text.
[ -n "$winlist" ] && [ -f "$winlist" ]
check $? "KESTOV_WINLIST names the helper that reads the windows' names"
[ -n "$winlist" ] && [ -f "$winlist" ] || finish
fact=$(printf '%s\\n' "Freeware - By Dorvanta" "" "ONLY for KESTOV Card/Tools users" \
    "After saving all the files in Veldscope" "" \
    "Save the log file as RTF and use this file to filter" \
    "it removes all line with following string in line" \
    "succeeded!, Parse, reset, Timeout, Calculating, Duration, complete, skip " "" \
    "Keeps other line and write back with new file name + -new" \
    "eg. Test.rtf will be written as Test-new.rtf" "" \
    "This file you can share with customer to tell What is Not copied." "" \
    "for such more helpful tools do email us ${KESTOV_EMAIL:?the contact address of the build}" "" \
    "Thanks for using the tool." "Click on button to write 5 star Google Review" "" " .")
fact=${fact%\\n}
export fact
poll 40 buttonsup
check $? "the window \"$title\" is found by its window text, its five buttons shown"
awk -F'\t' '$1 == "Button" { print $2 }' "$work/names" | sort >"$work/got-names"
printf '%s\n' "$fact" Start Exit Count "Google Review" | sort >"$work/want-names"
cmp -s "$work/want-names" "$work/got-names"
check $? "each button's window text is its caption"
diff "$work/want-names" "$work/got-names" | cut -c 1-100
awk -F'\t' '$1 == "Button" && $3 != $2 { print "  " $2 ": " $3; bad = 1 } END { exit bad }' \
    "$work/names"
check $? "each button's accessible name is its caption"

# countname: Count's window text as the system keeps it (read from another
# process without asking the window) and its accessible name (asked of the
# window), a tab between, into $count: the button that is none of the other
# four. The kept text stays the caption Count had at start: a name given
# with SetWindowText would change it (and on Windows raise a name change,
# which Wine does not).
countname()
{
    listnames || return 1
    count=$(awk -F'\t' '$1 == "Button" && $2 != ENVIRON["fact"] && $2 != "Start" &&
        $2 != "Exit" && $2 != "Google Review" { print $2 "\t" $3 }' "$work/names")
}
# countis TEXT: true once Count is named TEXT, its kept text still Count.
countis()
{
    countname && [ "$count" = "Count	$1" ]
}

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

# What a screen reader hears as the keyboard moves: it speaks the window
# that has the system's focus, when the system raises a focus event for it.
# winevents (tests/wine/winevents.c, whose exe KESTOV_WINEVENTS names)
# records those events and the name-change and live-region events of the
# program, out of context as a screen reader gets them, until its window is
# gone.
recorder=${KESTOV_WINEVENTS:-}
[ -n "$recorder" ] && [ -f "$recorder" ]
check $? "KESTOV_WINEVENTS names the helper that records the events"
[ -n "$recorder" ] && [ -f "$recorder" ] || finish
wine "$recorder" "$title" >"$work/events" 2>"$work/events.err" &
poll 40 grep -qx ready "$work/events"
check $? "the events of the program are recorded ($(head -c 200 "$work/events.err"))"
# focusis CAPTION: true once the window with the system's focus in the
# program's thread is a button's, its accessible name CAPTION and its
# accessible state focused; what it is in $focus. Its role is not looked
# at: Wine's accessibility proxy gives every window the client role (0xa),
# where Windows' gives a window of the Button class the role of a push
# button (0x2b).
focusis()
{
    focus=$(wine "$winlist" -focus "$title" 2>/dev/null)
    [ "$(echo "$focus" | awk -F'\t' '{ print $1 "\t" $3 "\t" $5 }')" = "Button	$1	focused" ]
}
# focusafter MARK [in]: the focus events recorded after the record's first
# MARK lines (with "in", only those in the program's window), one a line:
# the window's class and the accessible name.
focusafter()
{
    tail -n +"$(($1 + 1))" "$work/events" |
        awk -F'\t' -v only="${2:-}" '$1 == "focus" && (only == "" || $5 == "in") { print $2 "\t" $4 }'
}
# focusseen MARK CAPTION [in]: true once a focus event on the button
# CAPTION is recorded after MARK.
focusseen()
{
    focusafter "$1" "${3:-}" | grep -qxF "Button	$2"
}
# marknow: the number of lines recorded so far.
marknow()
{
    wc -l <"$work/events"
}
# Each key moves the system's focus to the next button with one focus
# event, on that button, and none before it on the top-level window or
# its own window (TkTopLevel, TkChild), where the toolkit would put it
# first.
xdotool windowfocus --sync "$win" 2>/dev/null
keys=(Tab Tab Tab Tab Tab shift+Tab)
order=(Start Exit Count "Google Review" "$fact" "Google Review")
for ((k = 0; k < ${#keys[@]}; k++)); do
    mark=$(marknow)
    xdotool key "${keys[k]}"
    poll 40 focusis "${order[k]}"
    check $? "${keys[k]}: the system's focus is on the window of ${order[k]:0:20}, a focused button named by its caption (is ${focus:0:60})"
    poll 40 focusseen "$mark" "${order[k]}"
    got=$(focusafter "$mark")
    [ "$got" = "Button	${order[k]}" ]
    check $? "${keys[k]}: one focus event, on ${order[k]:0:20} (got: $(echo "$got" | cut -c 1-40 | tr '\n' '|'))"
done
# The keys still reach the toolkit with the system's focus on a button:
# Space presses the focused Google Review.
before=$(wc -l <"$work/opened")
xdotool key space
poll 40 bash -c "[ \$(wc -l <'$work/opened') -gt $before ]"
check $? "Space on the focused Google Review opens the review page"

# A pass: a click on Start opens the native Open dialog; the log's path,
# typed into its name field with the focus on the dialog (typing to a
# window id would lose Shift for ':' and capitals), and Enter close it.
# Keys typed before the dialog has given its name field (an Edit window)
# the focus are lost: the path is typed once the system says it has it.
# Each click and each key is given once: one that is lost fails the test.
namefield()
{
    [ "$(wine "$winlist" -focus Open 2>/dev/null | cut -f 1)" = Edit ]
}
startpass()
{
    local what=$1 path dlg
    path="Z:$(echo "$2" | tr / '\\')"
    xdotool mousemove "$mid_x" "$start_y" click 1
    poll 40 haswindow Open
    check $? "$what: a click on Start opens the Open dialog"
    dlg=$(findwindow Open)
    [ -n "$dlg" ] || finish
    poll 40 namefield
    check $? "$what: the Open dialog's name field has the focus"
    xdotool windowfocus --sync "$dlg" 2>/dev/null
    xdotool type --delay 30 "$path"
    xdotool key Return
    poll 40 bash -c "! xdotool search --onlyvisible --name '^Open\$' >/dev/null 2>&1"
    check $? "$what: the dialog closes after the path and Enter"
    echo "${path//\\//}" >>"$work/paths"
}

# whilepass COMMAND...: waits for COMMAND to succeed as long as the pass
# goes on: it fails only once neither the Count caption on screen nor the
# files in the logs folder have changed for 60 s. A pass under Wine on a
# loaded machine can be twenty times slower than on a quiet one, so no
# fixed time would do.
whilepass()
{
    local last="" now still=0
    until "$@"; do
        now="$(countshot) $(ls -l --time-style=+%s.%N "$work/logs" | md5sum)"
        if [ "$now" = "$last" ]; then
            still=$((still + 1))
            [ "$still" -lt 120 ] || return 1
        else
            still=0
            last=$now
        fi
        sleep 0.5
    done
}

# liveafter MARK: the live-region events recorded after MARK, one a line:
# the window's class and the accessible name, as a reader speaks it.
liveafter()
{
    tail -n +"$(($1 + 1))" "$work/events" | awk -F'\t' '$1 == "live" { print $2 "\t" $4 }'
}
# countnumber [N]: true once Count, asked, is named by a line's number above
# N, its kept text still Count.
countnumber()
{
    countname && [[ $count =~ ^Count$'\t'([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -gt "${1:-0}" ]
}

# The short log, with the focus on Google Review: its output, byte for
# byte, once it is whole.
mark=$(marknow)
startpass "short log" "$work/logs/Test.rtf"
out="$work/logs/Test-new.rtf"
poll 60 cmp -s "$work/want" "$out"
check $? "Test-new.rtf holds the kept lines with CR LF ends"
cmp "$work/want" "$out" 2>&1 | head -n 3
od -c "$out" 2>/dev/null | head -n 5
poll 40 countis "Thank you processed 6 Lines."
check $? "after the pass Count is named \"Thank you processed 6 Lines.\" (is \"$count\")"
# Once the dialog has closed the system's focus is back on the button that
# had it, with one focus event in the window each time it comes back from
# the dialog (Wine's dialog takes it once more as it goes): none on the
# top-level window or its own window on the way, where the toolkit puts it
# first.
poll 40 focusis "Google Review"
check $? "after the dialog the system's focus is back on Google Review (is ${focus:0:60})"
poll 40 focusseen "$mark" "Google Review" in
got=$(tail -n +"$((mark + 1))" "$work/events" | awk -F'\t' '$1 == "focus" { print $2 "\t" $4 "\t" $5 }')
echo "$got" | awk -F'\t' '$3 == "in" && (prev == "in" || $1 "\t" $2 != "Button\tGoogle Review") { bad = 1 }
    { prev = $3 } END { exit bad }'
check $? "after the dialog one focus event in the window a return, on Google Review (got: $(echo "$got" | cut -c 1-30 | tr '\n' '|'))"
# The end of the pass is spoken without the focus moving: a live-region
# event on Count, named by the completion text when asked. That it comes
# once is seen once the record is whole, at the end of the run.
poll 40 bash -c "[ -n \"\$(tail -n +$((mark + 1)) '$work/events' | grep '^live')\" ]"
[ "$(liveafter "$mark" | head -n 1)" = "Button	Thank you processed 6 Lines." ]
check $? "with Google Review focused, the end of the pass is announced, on Count, with the completion text ($(liveafter "$mark" | head -n 1))"
import -window root "${shot%.png}-done.png" 2>/dev/null

# A long log, through to its end: every seventh line kept.
longlog()
{
    awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++)
        printf "\\par %07d Copy C:/Veldscope/img_%d.jpg %s\r\n", i, i,
            i % 7 ? "succeeded!" : "failed" }'
}
# With the focus on Count: Shift+Tab from Google Review.
xdotool key shift+Tab
poll 40 focusis "Thank you processed 6 Lines."
check $? "Shift+Tab: the system's focus is on Count (is ${focus:0:60})"
longlog 30000 >"$work/logs/Long.rtf"
grep -a failed "$work/logs/Long.rtf" >"$work/want-long"
before=$(countshot)
t=$SECONDS
mark=$(marknow)
startpass "long log" "$work/logs/Long.rtf"
# Count's name asked during the pass is a line's number, with no name
# change a line told to the screen reader (a handful at most: none here).
poll 40 countnumber
check $? "during the pass, Count focused, its name asked is a line's number (kept text, name: $count)"
whilepass cmp -s "$work/want-long" "$work/logs/Long-new.rtf"
check $? "Long-new.rtf holds the 4285 kept lines of 30000"
echo "the pass over 30000 lines took about $((SECONDS - t)) s"
# It ends as the completion text, named and on screen: the caption's
# pixels settle, other than the last pass's completion text.
poll 40 countis "Thank you processed 30000 Lines."
check $? "after the pass Count is named \"Thank you processed 30000 Lines.\" (is \"$count\")"
names=$(tail -n +"$((mark + 1))" "$work/events" | grep -c '^name')
[ "$names" -le 5 ]
check $? "the pass of 30000 lines raises no name change a line ($names)"
poll 40 focusis "Thank you processed 30000 Lines."
check $? "Count keeps the system's focus through the pass (is ${focus:0:60})"
poll 40 bash -c "[ -n \"\$(tail -n +$((mark + 1)) '$work/events' | grep '^live')\" ]"
[ "$(liveafter "$mark" | head -n 1)" = "Button	Thank you processed 30000 Lines." ]
check $? "with Count focused, the end of the pass is announced with the completion text ($(liveafter "$mark" | head -n 1))"
settled()
{
    local a b
    a=$(countshot)
    b=$(countshot)
    [ "$a" = "$b" ] && [ "$a" != "$before" ]
}
poll 40 settled
check $? "on screen, the Count caption is redrawn once the pass is over"
import -window root "${shot%.png}-long.png" 2>/dev/null

# Exit during a pass over a log far longer than the time the click takes:
# once the pass has written its first lines, Exit ends it; the output keeps
# whole lines from the start, fewer than the log's, and the status is 0.
longlog 200000 >"$work/logs/Huge.rtf"
grep -a failed "$work/logs/Huge.rtf" >"$work/want-huge"
startpass "Exit during a pass" "$work/logs/Huge.rtf"
huge="$work/logs/Huge-new.rtf"
# The first write comes once some 64 KiB of kept lines are gathered, about
# 8600 lines in.
whilepass test -s "$huge"
check $? "the pass over Huge.rtf writes its first lines"
# During the pass Count's name is a line's number, then a later line's. And
# the caption on screen changes: the Count button's pixels, looked at again
# and again, change twice (the first change could be the one redraw that
# the closed dialog asked for), while the pass runs on. That needs the
# redraw served between two lines; the name alone could change without it.
poll 40 countnumber
check $? "during the pass Count is named by a line's number (kept text, name: $count)"
first=$(echo "$count" | cut -f 2)
poll 40 countnumber "$first"
check $? "and then by a later line's ($first, then $(echo "$count" | cut -f 2))"
look=$(countshot)
shotchanged()
{
    local now
    now=$(countshot)
    [ "$now" != "$look" ] && look=$now
}
poll 40 shotchanged && poll 40 shotchanged && ! cmp -s "$work/want-huge" "$huge"
check $? "on screen, the Count caption changes during the pass"
# A key during the pass moves the focus as before: Tab from Count, one focus
# event, on Google Review.
mark=$(marknow)
xdotool key Tab
poll 40 focusis "Google Review"
check $? "Tab during the pass: the system's focus is on Google Review (is ${focus:0:60})"
poll 40 focusseen "$mark" "Google Review"
got=$(focusafter "$mark")
[ "$got" = "Button	Google Review" ] && ! cmp -s "$work/want-huge" "$huge"
check $? "Tab during the pass: one focus event, on Google Review (got: $(echo "$got" | cut -c 1-40 | tr '\n' '|'))"
import -window root "${shot%.png}-counting.png" 2>/dev/null
xdotool mousemove "$mid_x" "$exit_y" click 1
ended "a click on Exit during the pass" 40
# Started through a shortcut, $app is the launcher, not the program: the
# output is looked at once no Wine process is left.
t=$SECONDS
timeout 120 wineserver -w
check $? "no Wine process left"
# Every live-region event of the first run, the record whole now: one at
# the end of each pass that ran to its end, each on Count with the
# completion text, Count focused or not; none from the pass that Exit
# stopped, none a line.
printf 'Button\t%s\n' "Thank you processed 6 Lines." "Thank you processed 30000 Lines." \
    >"$work/want-live"
liveafter 0 | cmp -s "$work/want-live" -
check $? "the end of each whole pass is announced once, with its completion text, and nothing else ($(liveafter 0 | wc -l) announcements)"
liveafter 0 | diff "$work/want-live" - | head -n 6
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
# WM_ENDSESSION. It comes once Count is named by line 100 or later, when the
# pass has kept lines but not yet gathered its first 64 KiB of them, which
# it has not written: the pass stops as after Exit, writes them, and the
# status is 0. The output keeps whole CR LF lines from the start, fewer
# than the log's. Not through a shortcut: started so, a third window
# missed the click on Start in 2 runs of 2, a click that came before its
# buttons were shown (startagain now waits for them).
[ "${exe%.lnk}" = "$exe" ] || finish
startagain "a third time"
echo "third window at $X,$Y size ${WIDTH}x$HEIGHT"
# The buttons where they are in this window.
mid_x=$((X + WIDTH / 2))
start_y=$((Y + start_dy))
rm -f "$huge"
startpass "end of session during a pass" "$work/logs/Huge.rtf"
# The pass has made its output afresh, empty (it opens the log next), and
# runs on to line 100: far from its first write, some 9000 lines on.
poll 120 test -e "$huge"
check $? "the pass makes Huge-new.rtf afresh"
poll 120 countnumber 99
check $? "the pass reaches line 100 (Count is named ${count#*	})"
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

# A log deep in folders, at 258 characters as Windows names it (Z: and the
# path): the dialog hands it back whole, and its output, four characters
# longer, is past MAX_PATH (260), so the pass must create and compare it
# at that length. A longer log cannot be chosen here: Wine's dialog keeps
# the answer in a buffer of MAX_PATH (comdlg32) and cuts it at 259; the
# unit tests filter one at 320 (windows_test.cpp).
deep=$work/logs
while [ $((${#deep} + 2 + 80)) -lt 258 ]; do
    deep=$deep/$(printf 'd%.0s' {1..60})
done
deeplog=$deep/$(printf 'T%.0s' $(seq $((256 - ${#deep} - 5)))).rtf
mkdir -p "$deep"
printf 'copy failed: a.jpg\r\nok\r\n' >"$deeplog"
[ $((2 + ${#deeplog})) = 258 ]
check $? "the deep log's path has 258 characters (has $((2 + ${#deeplog})))"
startagain "a sixth time" "$work/stdout6"
check $? "the sixth window has the first one's place and size"
startpass "a log at 258 characters" "$deeplog"
poll 60 cmp -s "$work/want-umlaut" "${deeplog%.rtf}-new.rtf"
check $? "its output, at 262 characters, holds the kept line"
xdotool mousemove "$mid_x" "$exit_y" click 1
ended "a click on Exit after the pass over the deep log" 40
echo "Z:$deeplog" | cmp -s - <(tr -d '\r' <"$work/stdout6")
check $? "the deep log's path on standard output as it was chosen"
finish
