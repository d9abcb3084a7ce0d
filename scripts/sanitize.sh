#!/usr/bin/env bash
# Builds every test of kestov-log a second time with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, in build/asan, and runs
# them there: unit tests, fault tests and window tests (the window tests
# then drive the sanitized program). Any report ends the test that made
# it with a failure, and so does a run in which no test runs. Arguments go
# to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

# The compiler, its flags, the jobs and the sanitizers' options (symbolized
# reports, the leak suppressions) are the asan preset's, in
# CMakePresets.json.
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan --no-tests=error -j"$(presetjobs)" "$@"
