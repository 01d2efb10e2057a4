#!/usr/bin/env bash
# A whole installation from three local HTTPS mirrors: enqx-install against two peers, side by side
# in one run (taking turns): one fetches every file with `curl --parallel` and the other with
# `aria2c -x8 -s8` (each file from the three mirrors at once, eight connections per file), each then
# unpacking the package with `7zz x`. Unthrottled and with nginx holding each connection to 20 MB/s,
# 5 MB/s and 2 MB/s. Prints wall and CPU time and peak memory of each, the bytes each fetched from
# the mirrors against the release's size, and where enqx-install's time goes: when the package's
# last byte left a mirror (nginx's access log), when unpacking started and ended, and the wait
# from the package's last byte to Finished, the figure a player feels.
#   bench/install.sh [RUNS] [WORK_DIR] [SCALE]
#     RUNS      runs of each variant (default 3; the median is printed)
#     WORK_DIR  keeps the release between invocations (default: a temporary folder)
#     SCALE     the package's game folder scale (bench/extract/make_game_dir.py; 2 gives a
#               package of about 600 MB) plus 400 MB of data files times SCALE / 2
# BLOCK_SIZE=SIZE in the environment is passed to `enqx-release build --block-size` when the
# release is made (default: the tool's own, solid blocks of 32 MiB).
# ENQX_INSTALL=PATH in the environment measures that enqx-install (built with the local profile)
# instead of build/release's, e.g. an older build kept for a before/after comparison.
# PERF=1 in the environment adds one untimed enqx-install run per variant under `perf record`
# (call graphs), kept as $WORK_DIR/perf.VARIANT.data for `perf report -i`.
# RATES="0 20m 5m 2m" in the environment: nginx's limit_rate per connection of each variant, in
# turn (0: unthrottled).
# CONNECTIONS=N in the environment is passed to enqx-install --connections (default: its own, 8).
# Builds in build/release (Release, no sanitizer). Needs about 6 GB free in the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/segmented-nginx.sh

runs=${1:-3}
scale=${3:-2}
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENQX_SANITIZE= -DENQX_PROFILE=local \
  >/dev/null
cmake --build "$build" --target enqx-release enqx-install enqx-stats >/dev/null
release=$build/tools/enqx-release/enqx-release
install=${ENQX_INSTALL:-$build/tools/enqx-install/enqx-install}
profile=$(realpath "$build/profiles/local")

keep=${2:-}
if [ -n "$keep" ]; then
  work=$(realpath -m "$keep")
  mkdir -p "$work"
else
  work=$(mktemp -d)
fi
cleanup() {
  stop_mirrors
  [ -n "${stats_pid:-}" ] && kill "$stats_pid" 2>/dev/null
  [ -z "$keep" ] && rm -rf "$work"
  return 0
}
trap cleanup EXIT

mirror=$work/mirror
if [ ! -f "$mirror/version.dat" ]; then
  rm -rf "$work/game" "$mirror"
  python3 bench/extract/make_game_dir.py "$work/game" "$scale"
  python3 - "$work/game/data" "$scale" <<'PY'
import os, random, sys
root, scale = sys.argv[1], float(sys.argv[2]) / 2
rng = random.Random(7)
for name, mb in (("k5.rpk", 100), ("data.rpk", 200), ("sound/music.rpk", 100)):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        for _ in range(int(mb * scale)):
            f.write(rng.randbytes(1 << 20))
PY
  "$release" build "$work/game" "$mirror" --version bench ${BLOCK_SIZE:+--block-size "$BLOCK_SIZE"} \
    >/dev/null
fi
# Signed with this build's test key (the installer refuses anything else); a kept release is
# signed again, since the build folder's key may be new.
"$release" sign "$mirror" --key "$profile/release.key" >/dev/null
chmod -R a+rX "$work"
version=$(cat "$mirror/version.dat")
files=$(cd "$mirror" && find 1 -type f | sort)
bytes=$(cd "$mirror" && du -cb $files | tail -1 | cut -f1)
unpacked=$(7zz l "$mirror/1/enqx.7z" | tail -1 | awk '{ print $3 }')
cat $(find "$mirror" -type f) >/dev/null  # into the page cache

"$build/tools/enqx-stats/enqx-stats" --settings "$profile/report.ini" --events "$work/events.jsonl" \
  --port "$(grep -o '127.0.0.1:[0-9]*' "$profile/report.ini" | cut -d: -f2)" >/dev/null 2>&1 &
stats_pid=$!

# run NAME COMMAND...: one timed run into a fresh install folder, appending
# "wall-seconds peak-KiB cpu-seconds" to $work/times.NAME.
run() {
  local name=$1
  shift
  rm -rf "$work/install" "$work/tmp" "$work/home"
  mkdir -p "$work/tmp" "$work/home/Desktop"
  sync
  echo "$EPOCHREALTIME" >"$work/runstart"
  HOME=$work/home TMPDIR=$work/tmp /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" \
    >"$work/out.$name" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  awk '{ print $1, $2, $3 + $4 }' "$work/time" >>"$work/times.$name"
  # Body bytes the mirrors sent during the run (whole files and ranges alike).
  local sent
  sent=$(awk -v s="$(cat "$work/runstart")" '$1 >= s { b += $3 } END { print b + 0 }' \
    "$MIRROR_ACCESS_LOG" 2>/dev/null || echo 0)
  echo "$sent" >>"$work/sent.$name"
}

# The peer: every file at once with curl, then the package unpacked by 7zz.
peer() {
  local urls=() file
  for file in $files; do
    urls+=(-o "$work/install/$(basename "$file")" "https://127.0.0.1:$MIRROR_PORT/$file")
  done
  curl -sS --no-progress-meter --fail --parallel --parallel-max 8 --cacert "$profile/ca.crt" --create-dirs "${urls[@]}"
  7zz x -y -bd -bso0 -o"$work/install" "$work/install/enqx.7z"
}
export -f peer

# The second peer: every file from the three mirrors at once with aria2c (eight connections per
# file, eight files at a time), then the package unpacked by 7zz.
aria2() {
  local file list=$work/aria2.list
  : >"$list"
  for file in $files; do
    printf '%s\t%s\t%s\n  out=%s\n' "https://127.0.0.1:$MIRROR_PORT/$file" \
      "https://127.0.0.2:$MIRROR_PORT/$file" "https://127.0.0.3:$MIRROR_PORT/$file" \
      "$(basename "$file")" >>"$list"
  done
  aria2c -q -x8 -s8 -j8 --min-split-size=1M --file-allocation=none --allow-overwrite=true \
    --auto-file-renaming=false --ca-certificate="$profile/ca.crt" -d "$work/install" -i "$list"
  7zz x -y -bd -bso0 -o"$work/install" "$work/install/enqx.7z"
}
export -f aria2
export work files MIRROR_PORT profile

# enqx-install with its status lines stamped with the seconds since its start; the start itself
# (seconds since the epoch) goes to $work/start.
enqx() {
  local start=${EPOCHREALTIME/./} now
  echo "$EPOCHREALTIME" >"$work/start"
  "$install" --server-config "$work/server.ini" ${CONNECTIONS:+--connections "$CONNECTIONS"} \
    "$work/install" |
    while IFS= read -r line; do
      now=${EPOCHREALTIME/./}
      printf '%d.%02d %s\n' $(((now - start) / 1000000)) $(((now - start) / 10000 % 100)) "$line"
    done
  return "${PIPESTATUS[0]}"
}
export -f enqx
export install CONNECTIONS

median() {
  sort -n -k"$2" "$work/times.$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}
report() {
  local peak
  peak=$(sort -n -k2 "$work/times.$1" | tail -1 | awk '{ print $2 }')
  local sent
  sent=$(sort -n "$work/sent.$1" | tail -1)
  awk -v n="$1" -v w="$(median "$1" 1)" -v c="$(median "$1" 3)" -v m="$peak" -v s="$bytes" \
    -v r="$runs" -v f="$sent" 'BEGIN {
    printf "%-28s wall %7.2f s %6.1f MB/s | CPU %7.2f s | peak RSS %7d KiB | fetched %.4f of the release (most; median of %d)\n",
           n, w, s / w / 1e6, c, m, f / s, r }'
}

# Where the last enqx-install run's time went, from its stamped lines and the mirrors' log of
# that run: the package's last byte (the end of its last answer, whole or ranged), the start and end of
# unpacking, Finished; appends the wait from the package's last byte to Finished to
# $work/waits.NAME.
phases() {
  local start package
  start=$(cat "$work/start")
  package=$(awk -v s="$start" '$1 >= s && ($2 == 200 || $2 == 206) && $4 ~ /\/enqx\.7z$/ && $1 > t { t = $1 }
    END { if (t) printf "%.2f", t - s; else print "nan" }' "$work/access.log")
  awk -v p="$package" '
    /download 100%/ && !d { d = $1 }
    /unpacking/ && !u { u = $1 }
    /unpacking 100%/ && !ue { ue = $1 }
    /installed in/ { e = $1 }
    END {
      printf "  run: package last byte %.2f s, all downloaded %.2f s, unpacking %.2f to %.2f s," \
             " finished %.2f s; wait after the package'"'"'s last byte %.2f s\n", p, d, u, ue, e, e - p
      print e - p >>"'"$work"'/waits.'"$1"'"
    }' "$work/out.$1"
}

echo "release: $bytes bytes in $(echo "$files" | wc -w) files; package unpacks to $unpacked bytes;" \
  "CPU:$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-), $(nproc) cores"
export MIRROR_ACCESS_LOG=$work/access.log
for rate in ${RATES:-0 20m 5m 2m}; do
  rm -f "$MIRROR_ACCESS_LOG"
  start_mirrors "$mirror" "$work/nginx" "$rate" "$profile"
  base="https://127.0.0.1:$MIRROR_PORT/"
  printf '[config]\r\ndomainurl=%s\r\ndomainurl2=%s\r\nsourceip=%s\r\ndomainurlhttp=%s\r\ndomainurlhttp2=%s\r\nsourceiphttp=%s\r\n' \
    "$base" "https://127.0.0.2:$MIRROR_PORT/" "https://127.0.0.3:$MIRROR_PORT/" \
    "$base" "https://127.0.0.2:$MIRROR_PORT/" "https://127.0.0.3:$MIRROR_PORT/" >"$work/server.ini"
  label=unthrottled
  [ "$rate" != 0 ] && label="$rate-per-connection"
  rm -f "$work"/times.* "$work"/waits.* "$work"/sent.*
  echo "$label: load average before $(cut -d' ' -f1-3 /proc/loadavg)"
  for ((i = 0; i < runs; i++)); do
    run "enqx-$label" bash -c enqx
    phases "enqx-$label"
    run "peer-$label" bash -c peer
    run "aria2-$label" bash -c aria2
  done
  if [ -n "${PERF:-}" ]; then
    rm -rf "$work/install" "$work/tmp" "$work/home"
    mkdir -p "$work/tmp" "$work/home/Desktop"
    HOME=$work/home TMPDIR=$work/tmp perf record -q -g -F 499 -o "$work/perf.$label.data" \
      "$install" --server-config "$work/server.ini" "$work/install" >/dev/null 2>&1
  fi
  stop_mirrors
  echo "$label: load average after $(cut -d' ' -f1-3 /proc/loadavg)"
  report "enqx-$label"
  report "peer-$label"
  report "aria2-$label"
  sort -n "$work/waits.enqx-$label" | awk '{ v[NR] = $1 } END {
    printf "  wait after the package'"'"'s last byte: median %.2f s (of %d)\n", v[int((NR + 1) / 2)], NR }'
  awk -v e="$(median "enqx-$label" 1)" -v p="$(median "peer-$label" 1)" \
    -v ec="$(median "enqx-$label" 3)" -v pc="$(median "peer-$label" 3)" \
    -v a="$(median "aria2-$label" 1)" -v ac="$(median "aria2-$label" 3)" 'BEGIN {
    printf "  enqx-install / curl peer: %.3f (wall), %.3f (CPU)\n", e / p, ec / pc
    printf "  enqx-install / aria2c peer: %.3f (wall), %.3f (CPU)\n", e / a, ec / ac }'
done
