#!/bin/sh
# The scanner against du -s -x and gdu -n -x on generated trees (20k/200k and 100k/1M), with
# read-ahead helpers (HELPERS, default 4: a virtual disk often calls itself rotational, which
# turns them off by default) and without.
#   bench/scan_bench.sh [build-folder] [work-folder] [rounds]
set -e
build=${1:-build}
work=${2:-/work/benchdata/scan}
rounds=${3:-5}
cmake --build "$build" -j4 --target bench_scan_bench >/dev/null
for tree in "20000 200000" "100000 1000000"; do
  TARNWELL_SCAN_HELPERS=${HELPERS:-4} "$build/bin/bench_scan_bench" "$work" $tree "$rounds"
  TARNWELL_SCAN_HELPERS=0 "$build/bin/bench_scan_bench" "$work" $tree "$rounds"
done
