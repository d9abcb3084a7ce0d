#!/usr/bin/env bash
# Runs one command in a Wine session of its own on an Xvfb of its own, for
# a test program whose windows Wine must draw, and ends with its status.
# The Wine session left by an earlier test is waited for first, so that
# this one starts with this display; the one this command started is ended
# afterwards, with whatever it left running.
#
#   bash tests/wine/xvfb.sh wine path/to/test.exe [arguments]
#
# Wine's own settings (WINEPREFIX, WINEDEBUG, ...) come from the caller.
set -uo pipefail

work=$(mktemp -d /tmp/kestov-xvfb.XXXXXX)
xvfb=
name="xvfb.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../tap.sh"

. "$(dirname "${BASH_SOURCE[0]}")/cleanup.sh"

timeout 120 wineserver -w 2>/dev/null

startxvfb 1280x1024x24

"$@"
