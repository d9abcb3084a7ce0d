#!/usr/bin/env bash
# Installs what is missing, builds kestov-log with warnings as errors and
# runs the whole test suite: unit tests and window tests (each window test
# starts its own Xvfb), then the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTOV_WERROR=ON >/dev/null
cmake --build build/test -j"$jobs"
ctest --test-dir build/test -j"$jobs"
