#!/usr/bin/env bash
# The layers point only down (mainwindow/ -> logfilter/ -> platform/), held
# by two guards, each made to fail here:
#
#   - the include paths: with a library's real include path a header of a
#     layer above does not compile, one of its own layer does;
#   - cmake/layers.cmake, for what no include path stops (a quoted ".."
#     is looked up beside the file): it passes on the sources and fails on
#     a copy with one fault planted, a case for each form it refuses
#     (the table below), and when it cannot check all the code.
#
#   bash tests/layers.sh SOURCE CXX LAYERS OTHERS PLATFORM_INCLUDES LOGFILTER_INCLUDES MAINWINDOW_INCLUDES
#
# LAYERS is the list of layers, lowest first, and OTHERS the folders of
# code that are not the program's, each separated by ":"; each *_INCLUDES
# the include folders of that layer's library, separated by ":".
set -uo pipefail
[ $# = 7 ] || { echo "usage: layers.sh SOURCE CXX LAYERS OTHERS INCLUDES..." >&2; exit 2; }
src=$1 cxx=$2 layers=$3 others=$4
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
incs=("$5" "$6" "$7")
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

# guard FOLDER [LAYERS]: runs the build's check of the layers on FOLDER,
# with the build's list of layers or LAYERS; its output is in
# $work/guard.log.
guard()
{
    cmake -Dsource="$1" "-Dlayers=${2-$layers}" "-Dothers=$others" -P "$src/cmake/layers.cmake" \
        >"$work/guard.log" 2>&1
}

guard "$src"
check $? "the sources pass the check of the layers"
cat "$work/guard.log"

# tree: a fresh copy of the layer folders in $work/tree.
tree()
{
    rm -rf "$work/tree" && mkdir "$work/tree" || return
    for l in ${layers//:/ }; do cp -r "$src/$l" "$work/tree/$l" || return; done
}

# One fault planted in a copy of the layer folders (added to FILE, which
# is made if new): each must fail the check, and the report must name the
# planted line.
cases=(
    'logfilter/filter_run.cpp|#include "../mainwindow/window_build.h"|climbs out of its folder'
    'platform/posix.cpp|#include "../logfilter/line_buffer.h"|climbs out of its folder'
    'platform/platform.h|#include "logfilter/../mainwindow/window_build.h"|climbs out of its folder'
    'logfilter/keep_test.h|#include "./../mainwindow/review_page.h"|climbs out of its folder'
    'logfilter/encoding.h|#include ".//../mainwindow/review_page.h"|climbs out of its folder'
    'platform/posix.cpp|#include "..\logfilter\line_buffer.h"|climbs out of its folder'
    'platform/platform.h|#include "logfilter\..\mainwindow\window_build.h"|climbs out of its folder'
    'logfilter/keep_test.h|#include ".\..\mainwindow\review_page.h"|climbs out of its folder'
    'logfilter/line_reader.h|#include <../mainwindow/window_build.h>|climbs out of its folder'
    'logfilter/deep/inner.h|#include "../../mainwindow/window_build.h"|climbs out of its folder'
    'platform/extra.c|#include "../logfilter/line_buffer.h"|climbs out of its folder'
    'platform/platform.h|#include <logfilter/filter_run.h>|points up to logfilter/'
    'logfilter/keep_test.h|#include "mainwindow/window_build.h"|points up to mainwindow/'
    'logfilter/encoding.cpp|  #  include "./mainwindow/review_page.h"|points up to mainwindow/'
    'platform/posix.cpp|#include "mainwindow\window_build.h"|points up to mainwindow/'
    'platform/posix.cpp|#include KESTOV_HEADER|not understood'
)
for c in "${cases[@]}"; do
    IFS='|' read -r file line why <<<"$c"
    tree || { check 1 "a copy of the layers to plant '$line' in"; continue; }
    mkdir -p "$(dirname "$work/tree/$file")"
    printf '%s\n' "$line" >>"$work/tree/$file"
    guard "$work/tree"
    [ $? != 0 ] && grep -qF "$why: $work/tree/$file: $line" "$work/guard.log"
    check $? "$file with '$line' fails the check: $why"
done

# What is not a fault passes: an include of a layer below, with "./" and
# a backslash, and a build folder (holding a CMakeCache.txt) at the top.
tree
printf '#include "./platform\\platform.h"\n' >>"$work/tree/logfilter/keep_test.h"
mkdir "$work/tree/build" && touch "$work/tree/build/CMakeCache.txt" "$work/tree/build/config.h"
guard "$work/tree"
check $? "an include of a layer below and a build folder with headers pass the check"

# Every layer is checked: with one left out of the list (each in turn, the
# top one too) its folder holds code that no list names, as does a new
# folder of code.
tree
for l in ${layers//:/ }; do
    rest=$(tr ':' '\n' <<<"$layers" | grep -vx "$l" | paste -sd:)
    guard "$work/tree" "$rest"
    [ $? != 0 ] && grep -qF "$l/ holds C or C++ files but is neither a layer" "$work/guard.log"
    check $? "the check fails when the layer $l/ is left out of its list"
done
mkdir "$work/tree/extra" && touch "$work/tree/extra/x.cpp"
guard "$work/tree"
[ $? != 0 ] && grep -qF "extra/ holds C or C++ files but is neither a layer" "$work/guard.log"
check $? "the check fails on a folder of code in no list"

# No files to check is a failure, not a pass.
guard "$work/none"
[ $? != 0 ] && grep -q 'no source folder' "$work/guard.log"
check $? "a source folder that does not exist fails the check"
rm -rf "$work/tree" && mkdir -p "$work/tree/platform" "$work/tree/logfilter" "$work/tree/mainwindow"
guard "$work/tree"
[ $? != 0 ] && grep -q 'no source file in' "$work/guard.log"
check $? "layer folders with no source files fail the check"
finish
