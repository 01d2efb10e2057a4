#!/usr/bin/env bash
# Resume soak of the segmented downloader: each run downloads one file from three local nginx
# mirrors with `enqx-fetch --segmented`, kills it with SIGKILL at random moments (1 to --kills
# times), checks after every kill that the block log claims only bytes that are in the file, then
# lets a last run complete and checks that the file is byte-identical to the source and that the
# block log is gone.
#
#   bench/segmented-soak.sh [--runs N] [--size BYTES] [--rate RATE] [--kills K] [--max-wait S]
#                           [--fetch PATH]
#
# RATE is nginx's per-connection limit (for example 1m), so that runs last long enough to be killed
# mid-transfer; S is the longest wait before a kill, in seconds. Without --fetch, enqx-fetch is
# built in build/release.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=20 size=$((24 << 20)) rate=512k kills=3 max_wait=12 fetch=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift ;;
    --size) size=$2; shift ;;
    --rate) rate=$2; shift ;;
    --kills) kills=$2; shift ;;
    --max-wait) max_wait=$2; shift ;;
    --fetch) fetch=$2; shift ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

. bench/segmented-nginx.sh
FETCH=$fetch
build_fetch
fetch=$FETCH
serve_random_file "$size" "$rate"
work=$WORK
urls=()
for n in 1 2 3; do urls+=("http://127.0.0.$n:$MIRROR_PORT/enqx.7z"); done
source_file=$work/www/enqx.7z
target=$work/out/enqx.7z
log=$target.dat

fail() {
  echo "FAIL (run $run): $*" >&2
  exit 1
}

# Walks the block log byte by byte (every count and length checked against the file) and
# compares every claimed range with the source.
check_log() {
  local -a b
  mapfile -t b < <(od -An -v -tu1 -w1 "$log" | tr -d ' ')
  local n=${#b[@]}
  [ "$n" -ge 8 ] || fail "block log of $n bytes"
  u32() { v=$((b[$1] | b[$1 + 1] << 8 | b[$1 + 2] << 16 | b[$1 + 3] << 24)); }
  u64() { u32 $(($1 + 4)); local high=$v; u32 "$1"; v=$((high << 32 | v)); }
  local v
  u32 0
  [ "$v" -eq $((n - 4)) ] || fail "block log payload $v for a file of $n bytes"
  u32 4
  local count=$v pos=8 r t start length done
  for ((r = 0; r < count; r++)); do
    [ $((pos + 56)) -le "$n" ] || fail "record $r cut short"
    u64 $((pos + 20)); start=$v
    u64 $((pos + 28)); length=$v
    u64 $((pos + 36)); done=$v
    pos=$((pos + 44))
    for t in 1 2 3 4; do
      while [ "$pos" -lt "$n" ] && [ "${b[$pos]}" -ne 0 ]; do pos=$((pos + 1)); done
      pos=$((pos + 1))
    done
    pos=$((pos + 8))
    [ "$pos" -le "$n" ] || fail "record $r runs past the end"
    [ "$done" -le "$length" ] || fail "record $r claims $done of $length bytes"
    if [ "$done" -gt 0 ]; then
      cmp -s --ignore-initial="$start:$start" --bytes="$done" "$source_file" "$target" ||
        fail "record $r claims bytes $start+$done that are not in the file"
    fi
    claimed=$((claimed + done))
  done
  [ "$pos" -eq "$n" ] || fail "block log has $((n - pos)) bytes after its records"
}

for run in $(seq 1 "$runs"); do
  rm -rf "$work/out"
  mkdir "$work/out"
  killed=$((1 + RANDOM % kills))
  claims=""
  for k in $(seq 1 "$killed"); do
    "$fetch" --segmented "$work/out" "${urls[@]}" >/dev/null 2>&1 &
    pid=$!
    wait_ms=$((50 + (RANDOM * 32768 + RANDOM) % (max_wait * 1000)))
    sleep "$((wait_ms / 1000)).$(printf %03d $((wait_ms % 1000)))"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ -e "$log" ]; then
      claimed=0
      check_log
      claims+=" $((claimed * 100 / size))%"
    else
      claims+=" none"
    fi
  done
  "$fetch" --segmented "$work/out" "${urls[@]}" >/dev/null 2>&1 || fail "the resuming run failed"
  cmp -s "$source_file" "$target" || fail "the file differs from the source"
  [ ! -e "$log" ] || fail "the block log is still there"
  echo "run $run: killed $killed times (block log claimed:$claims), resumed, identical"
done
echo "all $runs runs identical"
