#!/usr/bin/env bash
# The layers point only down: mainwindow/ may include logfilter/ and
# platform/, logfilter/ may include platform/, and platform/ includes
# neither. Prints every include that points back up and fails on any.
#
#   bash tests/layers.sh [source folder]
set -uo pipefail
cd "${1:-$(dirname "$0")/..}"
bad=0
up()
{
    local dir=$1 pat=$2 hits
    hits=$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($pat)/" "$dir"/*.h "$dir"/*.cpp)
    if [ -n "$hits" ]; then
        echo "$hits" | sed "s/^/points up: /"
        bad=1
    fi
}
up platform 'logfilter|mainwindow'
up logfilter 'mainwindow'
[ $bad = 0 ] && echo "layers: every include points down"
exit $bad
