#!/usr/bin/env bash
# hook_bench (hook_bench.cpp) under Wine, on an Xvfb of its own, from a
# Windows build with the tests and its Wine prefix, as scripts/windows.sh
# leaves them (build/win/build, build/win/wine):
#
#   bash bench/hook_bench.sh [BUILD [lines [rounds]]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/win/build}")
export WINEPREFIX=${WINEPREFIX:-$(dirname "$build")/wine} WINEARCH=win64 WINEDEBUG=-all
unset DISPLAY
exec bash tests/wine/xvfb.sh wine "$build/tests/hook_bench.exe" "${@:2}"
