# cleanup.sh --
#
#	Sourced by the Wine tests once work, their temporary folder, is set:
#	however the test ends, its program (app), its Wine session, its Xvfb
#	(xvfb) and work go. A signal ends the test as an exit does: bash
#	runs no EXIT trap on a signal it has no trap for.

cleanup()
{
    [ -z "${app:-}" ] || kill "$app" 2>/dev/null
    wineserver -k 2>/dev/null
    [ -z "${xvfb:-}" ] || kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
