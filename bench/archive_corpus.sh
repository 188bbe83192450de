#!/bin/sh
# Makes the archiver benchmarks' ~100 MB mixed corpus once and reuses it: text from
# /usr/share/doc and /usr/include, binaries from /usr/bin and /usr/lib, with the
# already-compressed files that come with them.
#   bench/archive_corpus.sh corpus-folder
set -e
corpus=$1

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
