#!/usr/bin/env bash
# Compares ExtractArchive with `7zz x`, side by side in one run, on two packages of the same
# ~550 MB game folder made by `enqx-release build`: one in solid blocks of 32 MiB (what a release
# ships; the blocks are decoded on every core) and one in a single solid block (decoded in order).
# Reports the median wall and CPU time of the runs (the variants taking turns), peak memory
# (maximum resident set size from /usr/bin/time), ExtractArchive with one thread and with all,
# with and without a window that receives its progress messages, and libarchive's own decoding
# of the single block, writing nothing (the library's bound for the ordered path). The same folder
# is also packed by 7zz itself: `7zz a -ms=32m` (many blocks, end header packed with LZMA) against
# `7zz x`, and 7zz's defaults (one block) against libarchive's own decoding of it.
#   bench/extract.sh [RUNS] [WORK_DIR]   default 5 runs; WORK_DIR keeps the game folder and the
#                                        packages between invocations (default: a fresh temporary
#                                        folder, removed at the end)
#   NICE=-10 bench/extract.sh ...        runs every timed command at that nice level (as root), so
#                                        that other jobs on a shared machine take less of its cores
#   ONE_BLOCK=0 bench/extract.sh ...     leaves out the package that enqx-release makes in one block
#                                        (making it takes one core about a quarter of an hour)
# Builds in build/release (Release, no sanitizer). Needs about 3 GB free in the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
build=build/release

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENQX_SANITIZE= -DENQX_PROFILE=local \
  >/dev/null
cmake --build "$build" --target enqx-release enqx-extract-bench >/dev/null
release=$build/tools/enqx-release/enqx-release
bench=$build/bench/extract/enqx-extract-bench

if [ -n "${2:-}" ]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
[ -d "$work/game" ] || python3 bench/extract/make_game_dir.py "$work/game"
# package NAME BLOCK_SIZE: the package made with that block size, made once.
package() {
  local out=$work/mirror-$1
  if [ ! -f "$out/1/enqx.7z" ]; then
    rm -rf "$out"
    "$release" build "$work/game" "$out" --version bench --block-size "$2" >/dev/null
  fi
  echo "$out/1/enqx.7z"
}
blocks=$(package 32M 32M)
one_block=${ONE_BLOCK:-1}
single=
[ "$one_block" = 0 ] || single=$(package 4G 4G)
# The same folder packed by 7zz itself, as a publisher would: in solid blocks of 32 MiB (7zz packs
# the end header with LZMA) and with 7zz's defaults (one block for a folder this size).
seven_zip() {
  local out=$work/7zz-$1.7z
  [ -f "$out" ] || (cd "$work/game/package" && 7zz a -bd -bso0 $2 "$out" . >/dev/null)
  echo "$out"
}
blocks7zz=$(seven_zip blocks -ms=32m)
single7zz=$(seven_zip single "")
cat "$blocks" $single "$blocks7zz" "$single7zz" >/dev/null  # into the page cache
unpacked=$("$bench" "$blocks" --decode-only 2>&1 | awk '/^decoded/ { print $2 }')
rm -f "$work"/times.*

# run NAME COMMAND...: one timed run into a fresh output folder, appending
# "wall-seconds peak-KiB cpu-seconds" to $work/times.NAME.
run() {
  local name=$1
  shift
  rm -rf "$work/out"
  sync
  nice -n "${NICE:-0}" /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null \
    2>"$work/err" ||
    { cat "$work/err" >&2; exit 1; }
  awk '{ print $1, $2, $3 + $4 }' "$work/time" >>"$work/times.$name"
}

for ((i = 0; i < runs; i++)); do
  run blocks-7zz 7zz x -y -bd -o"$work/out" "$blocks"
  run blocks-enqx "$bench" "$blocks" "$work/out"
  run blocks-enqx+window "$bench" "$blocks" "$work/out" --window
  run blocks-enqx-1thread "$bench" "$blocks" "$work/out" --threads 1
  if [ -n "$single" ]; then
    run single-7zz 7zz x -y -bd -o"$work/out" "$single"
    run single-enqx "$bench" "$single" "$work/out"
    run single-decode-only "$bench" "$single" --decode-only
  fi
  run 7zz-blocks-7zz 7zz x -y -bd -o"$work/out" "$blocks7zz"
  run 7zz-blocks-enqx "$bench" "$blocks7zz" "$work/out"
  run 7zz-single-enqx "$bench" "$single7zz" "$work/out"
  run 7zz-single-decode-only "$bench" "$single7zz" --decode-only
done

median() {
  sort -n -k"$2" "$work/times.$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}
# The median of each figure, the best wall time (the least disturbed by other jobs) and the peak.
report() {
  local peak best
  peak=$(sort -n -k2 "$work/times.$1" | tail -1 | awk '{ print $2 }')
  best=$(sort -n -k1 "$work/times.$1" | head -1 | awk '{ print $1 }')
  awk -v n="$1" -v w="$(median "$1" 1)" -v c="$(median "$1" 3)" -v m="$peak" -v s="$unpacked" \
    -v r="$runs" -v b="$best" 'BEGIN {
    printf "%-20s wall %6.2f s %5.0f MB/s (best %6.2f s) | CPU %6.2f s | peak RSS %6d KiB" \
           " (median of %d)\n", n, w, s / w / 1e6, b, c, m, r }'
}

echo "packages: $(stat -c %s "$blocks") bytes in $(7zz l -slt "$blocks" | grep -m1 '^Blocks')" \
  "blocks${single:+, $(stat -c %s "$single") bytes in one block ($(7zz l -slt "$single" | grep -m1 '^Method'))};" \
  "7zz -ms=32m: $(stat -c %s "$blocks7zz") bytes in $(7zz l -slt "$blocks7zz" | grep -m1 '^Blocks') blocks;" \
  "7zz defaults: $(stat -c %s "$single7zz") bytes in $(7zz l -slt "$single7zz" | grep -m1 '^Blocks') block(s);" \
  "unpacked $unpacked bytes; CPU:$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-)" \
  "x $(nproc); load average: $(cut -d' ' -f1-3 /proc/loadavg); nice ${NICE:-0}"
for name in blocks-7zz blocks-enqx blocks-enqx+window blocks-enqx-1thread single-7zz single-enqx \
  single-decode-only 7zz-blocks-7zz 7zz-blocks-enqx 7zz-single-enqx 7zz-single-decode-only; do
  [ -f "$work/times.$name" ] && report "$name"
done
ratio() { awk -v a="$(median "$1" 1)" -v b="$(median "$2" 1)" 'BEGIN { printf "%.3f", a / b }'; }
echo "blocks: ExtractArchive / 7zz $(ratio blocks-enqx blocks-7zz) (wall);" \
  "1 thread / all threads $(ratio blocks-enqx-1thread blocks-enqx);" \
  "with a window $(ratio blocks-enqx blocks-enqx+window) of the speed without"
[ -z "$single" ] ||
  echo "single block: ExtractArchive / libarchive decoding alone $(ratio single-enqx single-decode-only);" \
    "ExtractArchive / 7zz $(ratio single-enqx single-7zz) (wall)"
echo "made by 7zz: blocks (-ms=32m) ExtractArchive / 7zz $(ratio 7zz-blocks-enqx 7zz-blocks-7zz);" \
  "one block ExtractArchive / libarchive decoding alone" \
  "$(ratio 7zz-single-enqx 7zz-single-decode-only) (wall)"

# Memory against the dictionary: ten of the text files (about 85 MB, more than the dictionary, so
# all of it is used) packed by 7zz with a 64 MiB dictionary, in one block and in two (the end
# header left plain, so that ExtractArchive sees the blocks), extracted once by each tool.
for layout in one two; do
  big=$work/dict64-$layout.7z
  solid=$([ "$layout" = one ] && echo on || echo 45m)
  [ -f "$big" ] || 7zz a -bd -bso0 -mx1 -m0=LZMA2:d=64m -ms="$solid" -mhc=off "$big" \
    "$work"/game/package/text/s000* >/dev/null
  rm -f "$work"/times.dict64-"$layout"-*
  run dict64-"$layout"-7zz 7zz x -y -bd -o"$work/out" "$big"
  run dict64-"$layout"-enqx "$bench" "$big" "$work/out"
  echo "64 MiB dictionary, $layout block(s): peak RSS" \
    "7zz $(awk '{ print $2 }' "$work/times.dict64-$layout-7zz") KiB," \
    "ExtractArchive $(awk '{ print $2 }' "$work/times.dict64-$layout-enqx") KiB"
done
