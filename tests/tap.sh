# tap.sh --
#
#	What the shell tests share; each sources it after setting name, the
#	test's name in its tally. check records one result as a TAP line,
#	poll waits for a condition (valgrind.sh waits with it too),
#	startxvfb starts an X server, finish prints the tally and ends the
#	test, which passes only if something passed and nothing failed.

passed=0
failed=0
tapdir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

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
# started by startxvfb.sh beside this file, which waits until it answers;
# its pid in xvfb (the test kills it, which ends the server), its name in
# DISPLAY. Needs work, the test's folder, for the server's log. If the
# server ends or does not answer, the test fails and ends at once, under
# set -e too, its result naming the server and why.
startxvfb()
{
    local fd
    exec {fd}< <(exec bash "$tapdir/startxvfb.sh" "$1" "$work/xvfb.log" 2>"$work/xvfb.report")
    xvfb=$!
    if read -r -u "$fd" DISPLAY && [ -n "$DISPLAY" ]; then
        exec {fd}<&-
        export DISPLAY
        return 0
    fi
    exec {fd}<&-
    wait "$xvfb" 2>/dev/null || true
    check 1 "Xvfb answers: $(head -n 1 "$work/xvfb.report")"
    sed '1d; s/^/# /' "$work/xvfb.report"
    finish
}

# poll N COMMAND...: runs COMMAND every half second until it succeeds or N
# tries are up.
poll()
{
    local n=$1 i
    shift
    for ((i = 0; i < n; i++)); do
        "$@" && return 0
        sleep 0.5
    done
    return 1
}

# pollwhile PID COMMAND...: runs COMMAND every half second until it
# succeeds, for as long as the process PID that is to bring it about runs
# (a program or a setup still starting on a loaded machine), and at most
# KESTOV_START_LIMIT seconds (300); false at once when PID has ended. An
# empty PID (a launcher that ends before what it starts) waits the limit.
pollwhile()
{
    local pid=$1 i n=$((${KESTOV_START_LIMIT:-300} * 2))
    shift
    for ((i = 0; i < n; i++)); do
        "$@" && return 0
        [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || { "$@"; return; }
        sleep 0.5
    done
    return 1
}
