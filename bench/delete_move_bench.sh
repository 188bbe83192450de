#!/bin/sh
# A move (archive, then delete the source) with the runner's checks against one without, on
# identical copies of the archiver benchmark's mixed corpus, in the same run.
#   bench/delete_move_bench.sh [build-folder] [corpus-folder] [work-folder] [rounds]
# The corpus is the one bench/archive_bench.sh builds (and reuses); built here when missing.
set -e
build=${1:-build}
corpus=${2:-${TMPDIR:-/tmp}/tarnwell-archive-corpus}
work=${3:-${TMPDIR:-/tmp}/tarnwell-move-bench}
rounds=${4:-6}

"$(dirname "$0")/archive_corpus.sh" "$corpus"
cmake --build "$build" -j4 --target bench_delete_move_bench unlha32 >/dev/null
exec "$build/bin/bench_delete_move_bench" "$corpus" "$work" "$rounds"
