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
