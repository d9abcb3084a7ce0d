#!/usr/bin/env bash
# Builds the libFuzzer targets of kestov-log with clang in build/fuzz and
# runs each for a bounded time (FUZZ_SECONDS, 60 by default) over its
# corpus in fuzz/corpus/<target>. New inputs go to build/fuzz, not into
# the repo. A crash, a leak or a broken property fails the script; the
# input that did it is left in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}

# The fuzz preset in CMakePresets.json: clang, asserts in, the two targets,
# its jobs.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

mkdir -p build/fuzz/artifacts
for t in output_name filter; do
  work=build/fuzz/corpus/$t
  mkdir -p "$work"
  echo "fuzz: $t for ${seconds}s"
  build/fuzz/fuzz/fuzz_$t "$work" "fuzz/corpus/$t" \
    -dict="fuzz/$t.dict" -use_value_profile=1 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build/fuzz/artifacts/$t-" -print_final_stats=1 \
    >"build/fuzz/$t.log" 2>&1 || {
    tail -n 60 "build/fuzz/$t.log"
    echo "fuzz: $t failed; the input is in build/fuzz/artifacts" >&2
    exit 1
  }
  grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "build/fuzz/$t.log" |
    sed "s/^/fuzz: $t: /"
  # A target that ran no input tested nothing.
  units=$(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/$t.log")
  [ "${units:-0}" -gt 0 ] || { echo "fuzz: $t ran no input" >&2; exit 1; }
done
