#!/bin/sh
# The scanner with default settings (and on one thread) against du -s -x and gdu -n -x on a
# generated 20k/200k tree, then on the 100k/1M tree and a 100,000-subdirectory hub, warm and,
# as root, cold. gdu comes from the Debian package gdu; without it its rows are skipped.
#   bench/scan_bench.sh [build-folder] [work-folder] [rounds]
set -e
build=${1:-build}
work=${2:-/work/benchdata/scan}
rounds=${3:-5}
if ! command -v gdu >/dev/null 2>&1 && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  apt-get install -y gdu >/dev/null 2>&1 || echo "gdu could not be installed: its rows are skipped"
fi
cmake --build "$build" -j4 --target bench_scan_bench >/dev/null
TARNWELL_BENCH_HUB=0 TARNWELL_BENCH_COLD=0 "$build/bin/bench_scan_bench" "$work" 20000 200000 "$rounds"
"$build/bin/bench_scan_bench" "$work" 100000 1000000 "$rounds"
