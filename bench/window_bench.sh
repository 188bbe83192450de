#!/bin/sh
# The first scan of a drive as a user starts it: the real main window on an X server (Xvfb
# when installed, the offscreen platform otherwise), default settings, a double-click on the
# drive item, against du -s -x and gdu -n -x in the same rounds. The generated 100k/1M tree
# warm and (as root) cold, the 100,000-subdirectory hub, the machine's root file system, and
# the longest UI stall at a rescan of the tree; the memory a directory (the tree, the hub and
# the root file system) and over ten rescans (the tree and the hub).
#   bench/window_bench.sh [build-folder] [work-folder] [rounds]
set -e
build=${1:-build}
work=${2:-/work/benchdata/scan}
rounds=${3:-5}
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  for p in gdu xvfb xauth; do
    dpkg -s "$p" >/dev/null 2>&1 || apt-get install -y "$p" >/dev/null 2>&1 || echo "$p could not be installed"
  done
fi
cmake --build "$build" -j4 --target bench_window_scan_bench bench_window_memory_bench bench_rescan_stall_bench \
  bench_scan_bench >/dev/null
# The scanner benchmark's tree and hub, made when missing.
TARNWELL_BENCH_OURS_ONLY=hub "$build/bin/bench_scan_bench" "$work" 100000 1000000 1 >/dev/null
run() {
  program=$1
  shift
  if [ -z "$DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/$program" "$@"
  else
    "$build/bin/$program" "$@"
  fi
}
tree="$work/tree-100000-1000000/root"
run bench_window_scan_bench "$tree" "$rounds"
if [ "$(id -u)" = 0 ]; then
  run bench_window_scan_bench "$tree" "$rounds" --cold
fi
run bench_window_scan_bench "$work/hub-100000/root" "$rounds"
run bench_window_scan_bench / "$rounds"
run bench_rescan_stall_bench "$tree" 3
run bench_window_memory_bench "$tree" "$rounds" 10
run bench_window_memory_bench "$work/hub-100000/root" "$rounds" 10
run bench_window_memory_bench / "$rounds" 0
