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

# Copies files from a source folder, in a stable order, until about limit MB are taken.
take() {
    src=$1 dst=$2 limit=$3
    mkdir -p "$dst"
    find "$src" -xdev -type f -size -20M -printf '%s %P\n' 2>/dev/null | LC_ALL=C sort -k2 |
        awk -v limit="$limit" '{ if (sum >= limit * 1000000) exit; sum += $1; sub(/^[0-9]+ /, ""); print }' |
        while IFS= read -r rel; do
            mkdir -p "$dst/$(dirname "$rel")"
            cp -p "$src/$rel" "$dst/$rel" 2>/dev/null || true
        done
}

if [ ! -f "$corpus/.complete" ]; then
    rm -rf "$corpus"
    mkdir -p "$corpus"
    take /usr/share/doc "$corpus/doc" 30
    take /usr/include "$corpus/include" 35
    take /usr/bin "$corpus/bin" 20
    take /usr/lib/x86_64-linux-gnu "$corpus/lib" 15
    touch "$corpus/.complete"
fi
cmake --build "$build" -j4 --target bench_delete_move_bench unlha32 >/dev/null
exec "$build/bin/bench_delete_move_bench" "$corpus" "$work" "$rounds"
