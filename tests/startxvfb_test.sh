#!/usr/bin/env bash
# startxvfb_test.sh --
#
#	tap.sh's startxvfb, and startxvfb.sh under it, with servers that fail:
#	one that ends at once, one that names a display but answers no
#	client, one that never names one. Each makes a test that calls
#	startxvfb fail there and then, under set -e, with a result that names
#	the server and why and shows its log, not later for another reason.
#	Then the real Xvfb: it answers, and ends when the test kills the pid
#	startxvfb gives, by TERM or KILL.
set -uo pipefail

work=$(mktemp -d /tmp/kestov-startxvfb-test.XXXXXX)
name=startxvfb_test.sh
xvfb=
. "$(dirname "${BASH_SOURCE[0]}")/tap.sh"
here=$tapdir

cleanup()
{
    [ -z "$xvfb" ] || kill -9 "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A fake Xvfb on a PATH of its own: says something on standard error (its
# log), then does what MODE says to its display descriptor (3).
mkdir "$work/bin"
cat >"$work/bin/Xvfb" <<'EOF'
#!/bin/bash
echo "fake Xvfb: $FAKE_XVFB" >&2
case $FAKE_XVFB in
ends) exit 3 ;;
answers-nothing) echo 7919 >&3; exec sleep 600 ;;
hangs) exec sleep 600 ;;
esac
EOF
chmod +x "$work/bin/Xvfb"

# What a test that starts its server with startxvfb sees, under set -e:
# its output, then its status. A case that waits for the limit it was not
# meant to wait for is cut off (status 124).
caller()
{
    timeout 60 bash -c 'set -euo pipefail
        work=$1; name=caller
        . "$2/tap.sh"
        startxvfb 640x480x24
        echo "went on with DISPLAY=$DISPLAY"' caller "$1" "$here"
    echo "status $?"
}

server='Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset'
while read -r mode limit why; do
    mkdir "$work/$mode"
    got=$(FAKE_XVFB=$mode KESTOV_XVFB_LIMIT=$limit PATH="$work/bin:$PATH" caller "$work/$mode")
    want="not ok - Xvfb answers: startxvfb.sh: the X server \"$server\" $why
# startxvfb.sh: | fake Xvfb: $mode
caller: 0 passed, 1 failed
status 1"
    [ "$got" = "$want" ]
    check $? "a fake Xvfb that $mode: the caller fails at once, naming it$(
        [ "$got" = "$want" ] || printf ', but it gave\n%s' "$got")"
done <<'EOF'
ends 600 ended before it answered, with status 3
answers-nothing 600 on display :7919 does not answer a client
hangs 1 did not answer within 1 s
EOF

# The real server, ended by TERM and by KILL to the pid the test holds.
for sig in TERM KILL; do
    xvfb=
    DISPLAY=
    startxvfb 640x480x24
    xdpyinfo >/dev/null 2>&1
    check $? "the real Xvfb answers on $DISPLAY"
    kill -"$sig" "$xvfb"
    poll 40 bash -c '! xdpyinfo >/dev/null 2>&1'
    check $? "the real Xvfb ends when its pid gets $sig"
done
xvfb=

finish
