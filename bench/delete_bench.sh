#!/bin/sh
# Deletion walk against rm -rf on identical generated trees.
#   bench/delete_bench.sh [build-folder] [work-folder] [rounds]
set -e
build=${1:-build}
work=${2:-${TMPDIR:-/tmp}/tarnwell-delete-bench}
rounds=${3:-6}
cmake --build "$build" -j4 --target bench_delete_bench >/dev/null
exec "$build/bin/bench_delete_bench" "$work" "$rounds"
