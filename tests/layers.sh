#!/usr/bin/env bash
# The layers point only down: mainwindow/ may include logfilter/ and
# platform/, logfilter/ may include platform/, and platform/ includes
# neither. Two guards hold that, and this test makes each of them fail:
#
#   - the include paths: each library's only include root is its layer's
#     view (layers/<layer> in the build), which holds its own folder and
#     those below. A file that includes a header of a layer above with a
#     library's real include path must not compile; one that includes a
#     header of its own layer must (so a failure is the path's, not the
#     compiler's);
#   - cmake/layers.cmake, run by every build, for what no include path can
#     stop ("../", looked up beside the including file): it passes on the
#     sources, and fails on a copy of them with an include planted that
#     points up, on a wrong folder, and on a layer folder with no files.
#
#   bash tests/layers.sh SOURCE CXX LAYERS PLATFORM_INCLUDES LOGFILTER_INCLUDES MAINWINDOW_INCLUDES
#
# LAYERS is the list of layers, lowest first, separated by ":"; each
# *_INCLUDES the include folders of that layer's library, separated by ":".
set -uo pipefail
[ $# = 6 ] || { echo "usage: layers.sh SOURCE CXX LAYERS INCLUDES..." >&2; exit 2; }
src=$1 cxx=$2 layers=$3
name="layers"
. "$(dirname "${BASH_SOURCE[0]}")/tap.sh"
work=$(mktemp -d /tmp/kestov-layers.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT

# compiles INCLUDES HEADER: 0 when a file holding only #include "HEADER"
# compiles with the folders INCLUDES (":"-separated) as its include path.
compiles()
{
    local flags=() d
    IFS=: read -ra dirs <<<"$1"
    for d in "${dirs[@]}"; do flags+=(-I "$d"); done
    printf '#include "%s"\n' "$2" >"$work/probe.cpp"
    "$cxx" -std=c++20 -fsyntax-only "${flags[@]}" "$work/probe.cpp" >"$work/compile.log" 2>&1
}

# A header of each layer that includes nothing of the program's own.
own=(platform/platform.h logfilter/line_buffer.h mainwindow/review_page.h)
incs=("$4" "$5" "$6")
for i in 0 1 2; do
    compiles "${incs[$i]}" "${own[$i]}"
    check $? "the ${own[$i]%%/*} library's include path reaches ${own[$i]}"
    for j in 1 2; do
        [ $((i + j)) -le 2 ] || continue
        up=${own[$((i + j))]}
        compiles "${incs[$i]}" "$up"
        [ $? != 0 ] && grep -q "$up" "$work/compile.log"
        check $? "the ${own[$i]%%/*} library's include path does not reach $up"
    done
done

# guard FOLDER: runs the build's check of the layers on FOLDER; its output
# is in $work/guard.log.
guard()
{
    cmake -Dsource="$1" "-Dlayers=$layers" -P "$src/cmake/layers.cmake" >"$work/guard.log" 2>&1
}

guard "$src"
check $? "the sources pass the check of the layers"
cat "$work/guard.log"

# A copy of the layer folders with one fault planted: each must fail the
# check, and the report must name the planted line.
cases=(
    "logfilter/filter_run.cpp|#include \"../mainwindow/window_build.h\"|climbs out of its folder"
    "platform/posix.cpp|#include \"../logfilter/line_buffer.h\"|climbs out of its folder"
    "platform/platform.h|#include <logfilter/filter_run.h>|points up to logfilter/"
    "logfilter/keep_test.h|#include \"mainwindow/window_build.h\"|points up to mainwindow/"
    "logfilter/encoding.cpp|  #  include \"./mainwindow/review_page.h\"|points up to mainwindow/"
)
for c in "${cases[@]}"; do
    IFS='|' read -r file line why <<<"$c"
    rm -rf "$work/tree" && mkdir "$work/tree"
    for l in ${layers//:/ }; do cp -r "$src/$l" "$work/tree/$l"; done
    [ -f "$work/tree/$file" ] || { check 1 "a planted fault: no $file to plant it in"; continue; }
    printf '%s\n' "$line" >>"$work/tree/$file"
    guard "$work/tree"
    [ $? != 0 ] && grep -qF "$why: $work/tree/$file: $line" "$work/guard.log"
    check $? "$file with '$line' fails the check: $why"
done

# No files to check is a failure, not a pass.
guard "$work/none"
[ $? != 0 ] && grep -q 'no source folder' "$work/guard.log"
check $? "a source folder that does not exist fails the check"
rm -rf "$work/tree" && mkdir -p "$work/tree/platform" "$work/tree/logfilter" "$work/tree/mainwindow"
guard "$work/tree"
[ $? != 0 ] && grep -q 'no source file in' "$work/guard.log"
check $? "layer folders with no source files fail the check"
finish
