#!/usr/bin/env bash
# Installs what is missing, builds the program and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKESTOV_TESTS=OFF >/dev/null
cmake --build build -j"$(presetjobs)" --target "$kestov_id"
exec "build/$kestov_id"
