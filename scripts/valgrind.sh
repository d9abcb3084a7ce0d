#!/usr/bin/env bash
# One pass of the real program under valgrind's memcheck, in its own
# Xvfb, driven with xdotool as a user would: Start, type the log's path in
# the Open dialog, wait for the output, Exit. Fails on any memcheck error
# (a definite leak included), an exit status other than 0, or an output
# that is not the log's kept lines.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/common.sh

cmake --preset test >/dev/null
cmake --build --preset test --target "$kestov_id"
prog=$root/build/test/$kestov_id
title=$(builttitle build/test)

work=$(mktemp -d)
xvfb=
vg=
cleanup() {
  [ -n "$vg" ] && kill "$vg" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "valgrind.sh: $*" >&2
  [ -f "$work/memcheck.log" ] && tail -n 40 "$work/memcheck.log" >&2
  exit 1
}

# An Xvfb of its own, as the shell tests start one, and their wait for a
# condition: waitfor SECONDS COMMAND... waits that long for COMMAND, quiet,
# to succeed (poll tries twice a second).
name=valgrind.sh
. "$root/tests/tap.sh"
waitfor() {
  poll $(($1 * 2)) "${@:2}" >/dev/null 2>&1
}
startxvfb 1024x768x24
export LANG=C.UTF-8 LC_ALL=C.UTF-8

# A log of 300 lines, every seventh kept, mixed line ends, UTF-8 text. Its
# path is ASCII: xdotool types other letters by remapping a key for a moment,
# which a program slowed down by valgrind can miss.
log="$work/Test log (1).rtf"
for ((i = 1; i <= 300; i++)); do
  if ((i % 7 == 0)); then printf 'line %d: copy failed: Bild-%d.jpg\r\n' "$i" "$i"; else printf 'line %d: ok é\n' "$i"; fi
done >"$log"
want=$(grep -a failed "$log" | tr -d '\r')

valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
  --suppressions="$root/scripts/valgrind.supp" --log-file="$work/memcheck.log" \
  "$prog" >"$work/stdout" 2>"$work/stderr" &
vg=$!

win() { xdotool search --onlyvisible --name "^$title\$" | head -n 1; }
haswin() { test -n "$(win)"; }
waitfor 120 haswin || fail "the window did not appear"

# What the window tests ask the program through Tk's send, asked the same
# way (tests/probe.tcl).
probe() { wish8.6 "$root/tests/probe.tcl" <<<"$1"; }
# The five buttons' centres, top to bottom: help text, Start, Exit, Count,
# Review. The program answers Tk's send only once its event loop runs,
# which under valgrind may be well after the window shows.
buttons() {
  local at
  at=$(probe buttons)
  [[ $at =~ ^[0-9]+( [0-9]+){9}$ ]] || return 1
  read -r -a centres <<<"$at"
}
waitfor 60 buttons || fail "found no five buttons"
buttons
start="${centres[2]} ${centres[3]}"
exitbtn="${centres[4]} ${centres[5]}"

xdotool mousemove ${start} click 1
dlg() { xdotool search --onlyvisible --name '^Open$' | head -n 1; }
hasdlg() { test -n "$(dlg)"; }
nodlg() { ! hasdlg; }
waitfor 60 hasdlg || fail "the Open dialog did not appear"
# The dialog gives its name field the toolkit's focus once it is set up,
# which a program slowed down by valgrind does well after the dialog
# shows: keys typed before then are lost.
namefield() { test "$(probe namefield)" = 1; }
waitfor 60 namefield || fail "the Open dialog's name field did not get the focus"
xdotool windowfocus --sync "$(dlg)"
xdotool type --delay 5 "$log"
xdotool key Return

out="$work/Test log (1)-new.rtf"
haveoutput() { test "$(cat "$out" 2>/dev/null)" = "$want"; }
waitfor 120 haveoutput || fail "the output is not the kept lines"
waitfor 30 nodlg || fail "the Open dialog stayed"
xdotool mousemove ${exitbtn} click 1

status=0
wait "$vg" || status=$?
vg=
[ "$status" -eq 0 ] || fail "exit status $status (1: memcheck found errors)"
[ "$(cat "$work/stdout")" = "$log" ] || fail "standard output is not the chosen path"
[ ! -s "$work/stderr" ] || fail "the program reported: $(cat "$work/stderr")"
[ "$(cat "$out")" = "$want" ] || fail "the output changed after the pass"
grep -E 'ERROR SUMMARY|definitely lost' "$work/memcheck.log" | sed 's/^==[0-9]*== /valgrind.sh: /'
echo "valgrind.sh: one pass clean, $(grep -c . <<<"$want") lines kept of 300"
