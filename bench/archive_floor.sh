#!/bin/sh
# How small any archive that compresses each file on its own could be, against tar | gzip -6
# (one stream over all files): every file of the corpus through strong compressors (raw streams,
# no container), the smallest of each or the file itself when nothing pays, summed.
#   bench/archive_floor.sh [corpus-folder] [header-bytes]
# header-bytes: what the archive spends on member headers (archive_bench.sh prints it); added
# to every sum, since a member's header is paid whatever compresses its data.
set -e
corpus=${1:-${TMPDIR:-/tmp}/tarnwell-archive-corpus}
headers=${2:-0}
[ -d "$corpus" ] || { echo "no corpus at $corpus (archive_bench.sh builds it)" >&2; exit 2; }
for tool in xz zstd gzip tar; do
    command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

gz=$(tar -cf - -C "$corpus" . | gzip -6 | wc -c)
# Per file: size, then xz -9e (64 MiB window), zstd -22, both again with a 64 KiB window.
find "$corpus" -type f -print0 | xargs -0 -n 16 -P 4 sh -c '
    for f; do
        printf "%s %s %s %s %s\n" $(wc -c < "$f") \
            $(xz -9e --format=raw -c "$f" 2>/dev/null | wc -c) \
            $(zstd -q --ultra -22 --no-check -c "$f" | wc -c) \
            $(xz --format=raw --lzma2=preset=9e,dict=64KiB -c "$f" 2>/dev/null | wc -c) \
            $(zstd -q --ultra -22 --zstd=wlog=16 --no-check -c "$f" | wc -c)
    done' sh |
    awk -v gz="$gz" -v h="$headers" '
        function min(a, b) { return a < b ? a : b }
        { n++; s += $1; x += min($1, $2); z += min($1, $3); b += min($1, min($2, $3))
          x16 += min($1, $4); z16 += min($1, $5); b16 += min($1, min($4, $5)) }
        function line(name, v) { printf "%-26s %12d %12d %8.4f\n", name, v, v + h, (v + h) / gz }
        END {
            printf "%d files, %d bytes; tar | gzip -6 %d bytes; member headers %d bytes\n", n, s, gz, h
            printf "%-26s %12s %12s %8s\n", "each file alone", "data", "+headers", "x gzip"
            line("xz -9e", x); line("zstd -22", z); line("best of both", b)
            line("xz -9e, 64 KiB window", x16); line("zstd -22, 64 KiB window", z16); line("best of both, 64 KiB", b16)
        }'
