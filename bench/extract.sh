#!/usr/bin/env bash
# Compares ExtractArchive with `7zz x` on the same ~300 MB LZMA2 package, side by side in one run:
# wall and CPU time (median of the runs, the three variants taking turns), peak memory (maximum
# resident set size from /usr/bin/time), and ExtractArchive with and without a window that
# receives its progress messages. A fourth variant only decodes through libarchive, writing
# nothing: the library's own speed, which bounds ExtractArchive's.
#   bench/extract.sh [RUNS] [WORK_DIR]   default 5 runs; WORK_DIR keeps the game folder and the
#                                        package between invocations (default: a fresh temporary
#                                        folder, removed at the end)
# The package is made by `enqx-release build` (libarchive's 7z writer, LZMA2), as a release is.
# Builds in build/release (Release, no sanitizer). Needs about 2 GB free in the work folder.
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
package=$work/mirror/1/enqx.7z
if [ ! -f "$package" ]; then
  rm -rf "$work/game" "$work/mirror"
  python3 bench/extract/make_game_dir.py "$work/game"
  "$release" build "$work/game" "$work/mirror" --version bench >/dev/null
fi
cat "$package" >/dev/null  # into the page cache
unpacked=$("$bench" "$package" --decode-only 2>&1 | awk '/^decoded/ { print $2 }')
rm -f "$work"/times.*

# run NAME COMMAND...: one timed run into a fresh output folder, appending
# "wall-seconds peak-KiB cpu-seconds" to $work/times.NAME.
run() {
  local name=$1
  shift
  rm -rf "$work/out"
  sync
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; exit 1; }
  awk '{ print $1, $2, $3 + $4 }' "$work/time" >>"$work/times.$name"
}

for ((i = 0; i < runs; i++)); do
  run 7zz 7zz x -y -bd -o"$work/out" "$package"
  run enqx "$bench" "$package" "$work/out"
  run enqx+window "$bench" "$package" "$work/out" --window
  run decode-only "$bench" "$package" --decode-only
done

median() {
  sort -n -k"$2" "$work/times.$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}
report() {
  local peak
  peak=$(sort -n -k2 "$work/times.$1" | tail -1 | awk '{ print $2 }')
  awk -v n="$1" -v w="$(median "$1" 1)" -v c="$(median "$1" 3)" -v m="$peak" -v s="$unpacked" \
    -v r="$runs" 'BEGIN {
    printf "%-12s wall %6.2f s %5.0f MB/s | CPU %6.2f s | peak RSS %6d KiB (median of %d)\n",
           n, w, s / w / 1e6, c, m, r }'
}

echo "package: $(stat -c %s "$package") bytes, $(7zz l -slt "$package" | grep -m1 '^Method')," \
  "unpacked $unpacked bytes; CPU:$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-);" \
  "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
report 7zz
report enqx
report enqx+window
report decode-only
awk -v z="$(median 7zz 1)" -v e="$(median enqx 1)" -v w="$(median enqx+window 1)" \
  -v zc="$(median 7zz 3)" -v ec="$(median enqx 3)" -v d="$(median decode-only 1)" 'BEGIN {
  printf "ExtractArchive / 7zz: %.3f (wall), %.3f (CPU); with a window: %.3f of the speed without\n",
         e / z, ec / zc, e / w
  printf "libarchive decoding alone / 7zz: %.3f (wall); ExtractArchive / decoding alone: %.3f\n",
         d / z, e / d }'

# Memory against the dictionary: ten of the text files (about 85 MB, more than the dictionary, so
# all of it is used) packed by 7zz with a 64 MiB dictionary, extracted once by each tool.
big=$work/dict64.7z
[ -f "$big" ] || 7zz a -bd -bso0 -mx1 -m0=LZMA2:d=64m "$big" "$work"/game/package/text/s000* >/dev/null
rm -f "$work"/times.dict64-*
run dict64-7zz 7zz x -y -bd -o"$work/out" "$big"
run dict64-enqx "$bench" "$big" "$work/out"
echo "64 MiB dictionary ($(7zz l -slt "$big" | grep -m1 '^Method')): peak RSS" \
  "7zz $(awk '{ print $2 }' "$work/times.dict64-7zz") KiB," \
  "ExtractArchive $(awk '{ print $2 }' "$work/times.dict64-enqx") KiB"
