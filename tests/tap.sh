# tap.sh --
#
#	What the shell tests share; each sources it after setting name, the
#	test's name in its tally. check records one result as a TAP line,
#	poll waits for a condition, finish prints the tally and ends the test,
#	which passes only if something passed and nothing failed.

passed=0
failed=0

# check STATUS TEXT: "ok - TEXT" if STATUS is 0, else "not ok - TEXT".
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

finish()
{
    echo "$name: $passed passed, $failed failed"
    [ "$failed" = 0 ] && [ "$passed" -gt 0 ]
    exit
}

# startxvfb SIZE: an Xvfb of the test's own, of screen SIZE (1280x1024x24),
# on a display it picks itself among the free ones; its pid in xvfb (the
# test kills it), its name in DISPLAY. Needs work, the test's folder. The
# test fails and ends if the server does not answer (under set -e too).
startxvfb()
{
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    if poll 40 test -s "$work/display"; then
        export DISPLAY=":$(head -n 1 "$work/display")"
        poll 40 xdpyinfo >/dev/null 2>&1 && return
    fi
    check 1 "Xvfb starts"
    finish
}

# poll N COMMAND...: runs COMMAND every half second until it succeeds or N
# tries are up.
poll()
{
    local n=$1
    shift
    for ((i = 0; i < n; i++)); do
        "$@" && return 0
        sleep 0.5
    done
    return 1
}
