#!/bin/sh
# The archiver against tar | gzip -6 on the same ~100 MB mixed corpus, in the same run.
#   bench/archive_bench.sh [build-folder] [corpus-folder] [rounds]
# The corpus (bench/archive_corpus.sh) is built once and reused.
set -e
build=${1:-build}
corpus=${2:-${TMPDIR:-/tmp}/tarnwell-archive-corpus}
rounds=${3:-5}

"$(dirname "$0")/archive_corpus.sh" "$corpus"
cmake --build "$build" -j4 --target bench_archive_bench >/dev/null
exec "$build/bin/bench_archive_bench" "$corpus" "$rounds"
