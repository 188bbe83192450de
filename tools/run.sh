#!/usr/bin/env bash
# Set up, build and start Tarnwell.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_TESTS=OFF -DTARNWELL_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
# The help document is looked up relative to the working directory.
exec build/bin/tarnwell "$@"
