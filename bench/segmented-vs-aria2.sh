#!/usr/bin/env bash
# Wall time of one file fetched from three local nginx mirrors (plain HTTP on 127.0.0.1-3):
# `enqx-fetch --segmented` against aria2c with the same three URIs and one connection per server,
# side by side, alternating, in one run. Prints every round and the medians; the goal is an
# enqx-fetch median of at most 1.1 times aria2c's.
#
#   bench/segmented-vs-aria2.sh [--size BYTES] [--rounds N] [--fetch PATH]
#
# Without --fetch, enqx-fetch is built in a plain Release build (build/release). The page cache is
# flushed (sync) before every timed download, so neither tool pays for the other's writes.
set -euo pipefail
cd "$(dirname "$0")/.."

size=$((1 << 30)) rounds=5 fetch=""
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --fetch) fetch=$2; shift ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

. bench/segmented-nginx.sh
FETCH=$fetch
build_fetch
fetch=$FETCH
serve_random_file "$size"
work=$WORK
urls=()
for n in 1 2 3; do urls+=("http://127.0.0.$n:$MIRROR_PORT/enqx.7z"); done
cat "$work/www/enqx.7z" > /dev/null  # the mirrors serve from the page cache in every round

# Seconds of wall time of one command, after a flush of earlier writes.
timed() {
  rm -rf "$work/out"
  mkdir "$work/out"
  sync
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  cmp -s "$work/www/enqx.7z" "$work/out/enqx.7z" || { echo "wrong file from: $1" >&2; exit 1; }
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

enqx=() aria=()
for round in $(seq 1 "$rounds"); do
  e=$(timed "$fetch" --segmented "$work/out" "${urls[@]}")
  a=$(timed aria2c -q -d "$work/out" -x1 -s3 --min-split-size=1M --file-allocation=none \
    --allow-overwrite=true --auto-file-renaming=false "${urls[@]}")
  printf 'round %d: enqx-fetch %.2f s, aria2c %.2f s\n' "$round" "$e" "$a"
  enqx+=("$e") aria+=("$a")
done
me=$(printf '%s\n' "${enqx[@]}" | median)
ma=$(printf '%s\n' "${aria[@]}" | median)
printf 'median of %d rounds, %d bytes: enqx-fetch %.2f s, aria2c %.2f s, ratio %.2f (goal <= 1.10)\n' \
  "$rounds" "$size" "$me" "$ma" "$(awk -v e="$me" -v a="$ma" 'BEGIN { print e / a }')"
