#!/usr/bin/env bash
# startxvfb.sh --
#
#	Starts an Xvfb: the one start of the tests (tap.sh's startxvfb,
#	testhelp.py, posix_serve_test.cpp) and of bench/run.sh.
#
#	    bash tests/startxvfb.sh SIZE [LOG]
#
#	One screen of SIZE (1024x768x24), a display the server picks, no TCP,
#	-noreset, no key repeat; its output to LOG (else a file removed with
#	it). Once it answers a client, the display's name (":N") is the one
#	line on standard output, which is then closed with standard error;
#	the script stays the server's parent: TERM, INT or HUP end the server,
#	and so does the script's own end by any signal (parent-death signal).
#	Its status is then the server's.
#
#	If the server ends or does not answer within KESTOV_XVFB_LIMIT seconds
#	(20), standard error names it (command, display, its log's end) and
#	why; the server is ended and the status is 1, with nothing on
#	standard output.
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
