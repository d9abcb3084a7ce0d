#!/usr/bin/env bash
# startxvfb.sh --
#
#	Starts an Xvfb for a test; the one way every test starts one: the
#	shell tests through tap.sh's startxvfb, the window tests
#	(window_test.py) and the test of serving on X11 (posix_serve_test.cpp).
#
#	    bash tests/startxvfb.sh SIZE [LOG]
#
#	The server has one screen of SIZE (1024x768x24), picks a free display
#	itself, listens on no TCP port and does not reset when its last
#	client goes; what it says goes to LOG (by default a file of its own,
#	removed with it), and its keyboard does not repeat a key held down.
#	Once it answers a client, the display's name (":N")
#	is the one line on standard output, which is then closed, as is
#	standard error, and the script stays as the server's parent until the
#	server ends: TERM, INT or HUP to it end the server, and the script's
#	own end, by any signal, kills the server (its parent-death signal).
#	Its status is then the server's.
#
#	If the server ends before it answers, or does not answer within
#	KESTOV_XVFB_LIMIT seconds (20), standard error names it (its command,
#	its display if it named one, the end of its log) and says which; the
#	server is ended and the script ends with status 1, having printed
#	nothing on standard output.
set -uo pipefail

size=${1:?usage: startxvfb.sh SIZE [LOG]}
limit=${KESTOV_XVFB_LIMIT:-20}
dir=$(mktemp -d /tmp/kestov-startxvfb.XXXXXX) || exit 1
log=${2:-$dir/xvfb.log}
cmd=(Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset)
xvfb=
number=
trap 'rm -rf "$dir"' EXIT
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null; exit 1' TERM INT HUP

# fail WHAT: tells that the server WHAT, ends it and the script.
fail()
{
    {
        echo "startxvfb.sh: the X server \"${cmd[*]}\"${number:+ on display :$number} $1"
        tail -n 20 "$log" 2>/dev/null | sed 's/^/startxvfb.sh: | /'
    } >&2
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    exit 1
}

# The server writes its display's number to the pipe once it listens; it
# closes the pipe when it ends.
mkfifo "$dir/display" || exit 1
setpriv --pdeathsig KILL "${cmd[@]}" 3>"$dir/display" </dev/null >"$log" 2>&1 &
xvfb=$!
exec {fd}<"$dir/display"
read -r -t "$limit" -u "$fd" number
got=$?
exec {fd}<&-
if [ "$got" -gt 128 ]; then
    fail "did not answer within $limit s"
elif [ "$got" != 0 ] || [ -z "$number" ]; then
    number=
    wait "$xvfb"
    fail "ended before it answered, with status $?"
fi
DISPLAY=":$number" xdpyinfo >/dev/null 2>&1 || fail "does not answer a client"
# A key that xdotool holds down longer than the repeat delay (a loaded
# machine) would otherwise be typed twice or more: a test types exactly
# what it says.
DISPLAY=":$number" xset r off 2>/dev/null || fail "does not take its keyboard's repeat off"

echo ":$number"
exec >&- 2>/dev/null
trap 'kill "$xvfb" 2>/dev/null' TERM INT HUP
# A trapped signal ends the wait with a status above 128 while the server
# may still run: wait again.
while :; do
    wait "$xvfb"
    status=$?
    [ "$status" -gt 128 ] && kill -0 "$xvfb" 2>/dev/null && continue
    exit "$status"
done
