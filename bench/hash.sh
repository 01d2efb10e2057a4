#!/usr/bin/env bash
# Compares the check list's file hash (enqx-release hash) with md5sum on one file of a little over
# 2 GiB held in the page cache, side by side in one run: throughput (median of the runs, both
# tools taking turns) and peak memory (maximum resident set size from /usr/bin/time).
#   bench/hash.sh [RUNS]      default 5 runs of each tool
# Builds enqx-release in build/release (Release, no sanitizer). Needs ~2.1 GB free in $TMPDIR
# (default /tmp) and as much free memory for the page cache.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
size=$((2 * 1024 * 1024 * 1024 + 12345))  # past 2 GiB, with a partial last block
build=build/release

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENQX_SANITIZE= -DENQX_PROFILE=local \
  >/dev/null
cmake --build "$build" --target enqx-release >/dev/null
tool=$build/tools/enqx-release/enqx-release

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/data.bin
head -c "$size" /dev/urandom >"$file"
cat "$file" >/dev/null  # into the page cache

# run NAME COMMAND...: one timed run, appending "wall-seconds peak-KiB cpu-seconds" to $work/NAME.
run() {
  local name=$1
  shift
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null
  awk '{ print $1, $2, $3 + $4 }' "$work/time" >>"$work/$name"
}

for ((i = 0; i < runs; i++)); do
  run enqx "$tool" hash "$file"
  run md5sum md5sum "$file"
done

# median NAME COLUMN: the median of one column of the runs.
median() {
  sort -n -k"$2" "$work/$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}

# report NAME: median wall time, throughput in MB/s (10^6 bytes), CPU time and peak memory.
report() {
  local wall cpu peak
  wall=$(median "$1" 1)
  cpu=$(median "$1" 3)
  peak=$(sort -n -k2 "$work/$1" | tail -1 | awk '{ print $2 }')
  awk -v n="$1" -v w="$wall" -v c="$cpu" -v m="$peak" -v s="$size" -v r="$runs" 'BEGIN {
    printf "%-7s wall %6.2f s %6.0f MB/s | CPU %6.2f s %6.0f MB/s | peak RSS %5d KiB (median of %d)\n",
           n, w, s / w / 1e6, c, s / c / 1e6, m, r }'
}

echo "file: $size bytes in the page cache; CPU:$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-);" \
  "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
report enqx
report md5sum
awk -v a="$(median md5sum 1)" -v b="$(median enqx 1)" -v c="$(median md5sum 3)" \
  -v d="$(median enqx 3)" 'BEGIN {
  printf "enqx-release hash: %.1f times the throughput of md5sum (wall), %.1f times (CPU)\n",
         a / b, c / d }'
