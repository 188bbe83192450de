#!/bin/sh
# The scanner against du -s -x and gdu -n -x on generated trees (20k/200k and 100k/1M).
#   bench/scan_bench.sh [build-folder] [work-folder] [rounds]
set -e
build=${1:-build}
work=${2:-/work/benchdata/scan}
rounds=${3:-5}
cmake --build "$build" -j4 --target bench_scan_bench >/dev/null
"$build/bin/bench_scan_bench" "$work" 20000 200000 "$rounds"
"$build/bin/bench_scan_bench" "$work" 100000 1000000 "$rounds"
