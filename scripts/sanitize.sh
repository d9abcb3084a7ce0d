#!/usr/bin/env bash
# Builds every test of kestov-log a second time with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, in build/asan, and runs
# them there: unit tests, fault tests and window tests (the window tests
# then drive the sanitized program). Any report ends the test that made
# it with a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTOV_WERROR=ON \
  -DKESTOV_TESTS=ON -DKESTOV_ASSERTS=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build/asan -j"$jobs"

export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/sanitize.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The symbolizer llvm-14 installs, for reports with names and lines.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
export CTEST_OUTPUT_ON_FAILURE=1
ctest --test-dir build/asan -j"$jobs" "$@"
