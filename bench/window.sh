#!/usr/bin/env bash
# The installer window's costs, measured side by side under Xvfb in one run:
#  - a whole installation through the window (enqx-downloader-autopilot install) against the same
#    installation by the controller without a window (bench_headless_install), on the same
#    release from the local mirrors; the two take turns. Goal: the window at least 0.95 of the
#    speed of the windowless run.
#  - start-up: from exec to the first painted frame of the skinned window (autopilot first-frame)
#    against a bare Qt window of the same size in a program of Qt Widgets only (bench_bare_window),
#    plain and with the shared OpenGL contexts that a program using the web engine must set up
#    before its application object (--share-gl), taking turns. Goal: at most 1.5 times the bare
#    window.
#  - the installer process's peak resident memory during the whole installation (VmHWM of the
#    process itself; the web engine is not loaded by an installation that does not open the
#    agreement). Goal: below 150 MiB.
#   bench/window.sh [RUNS] [PACKAGE_MB]   default 5 runs, a 200 MB package
# Builds in build/release (Release, no sanitizer, local profile; the mirrors' port is 47443 unless
# ENQX_LOCAL_MIRROR_PORT names another).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
megabytes=${2:-200}
build=build/release

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENQX_SANITIZE= -DENQX_PROFILE=local \
  -DENQX_LOCAL_MIRROR_PORT="${ENQX_LOCAL_MIRROR_PORT:-47443}" >/dev/null
cmake --build "$build" --target enqx-downloader-autopilot enqx_agreement_view bench_headless_install \
  bench_bare_window enqx-release enqx-stats >/dev/null
autopilot=$(pwd)/$build/src/app/enqx-downloader-autopilot
headless=$(pwd)/$build/bench/window/bench_headless_install
bare=$(pwd)/$build/bench/window/bench_bare_window

work=$(mktemp -d)
source scripts/local-mirrors.sh
display=""
cleanup() {
  stop_local_servers
  [ -n "$display" ] && kill "$display" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
make_sample_release "$build" "$work" "$megabytes"
start_local_servers "$build" "$work"
Xvfb :77 -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
display=$!
export DISPLAY=:77
sleep 1
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# install NAME PROGRAM...: one whole installation into a fresh home; appends "ms peak-KiB".
install() {
  local name=$1
  shift
  rm -rf "$HOME" && mkdir -p "$HOME/Desktop"
  "$@" >"$work/out" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  awk '/^install-ms/ { ms = $2 } /^peak-rss-kib/ { kib = $2 } END { print ms, kib }' \
    "$work/out" >>"$work/install.$name"
}
# frame NAME PROGRAM...: from exec to the first painted frame; appends milliseconds and peak KiB.
frame() {
  local name=$1 start end
  shift
  start=$(date +%s%N)
  end=$(/usr/bin/time -f "%M" -o "$work/time" "$@" 2>/dev/null | awk '/^first-frame-ns/ { print $2 }')
  echo "$(( (end - start) / 1000 )) $(cat "$work/time")" |
    awk '{ printf "%.1f %d\n", $1 / 1000, $2 }' >>"$work/frame.$name"
}

for ((i = 0; i < runs; i++)); do
  install headless "$headless"
  install window "$autopilot" install
done
for ((i = 0; i < 2 * runs; i++)); do
  frame bare "$bare"
  frame bare-gl "$bare" --share-gl
  frame window "$autopilot" first-frame
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
total=$(du -sb "$work/www" | awk '{ print $1 }')
hm=$(cut -d' ' -f1 "$work/install.headless" | median)
wm=$(cut -d' ' -f1 "$work/install.window" | median)
hk=$(cut -d' ' -f2 "$work/install.headless" | sort -n | tail -1)
wk=$(cut -d' ' -f2 "$work/install.window" | sort -n | tail -1)
bf=$(cut -d' ' -f1 "$work/frame.bare" | median)
gf=$(cut -d' ' -f1 "$work/frame.bare-gl" | median)
wf=$(cut -d' ' -f1 "$work/frame.window" | median)
bk=$(cut -d' ' -f2 "$work/frame.bare" | sort -n | tail -1)
gk=$(cut -d' ' -f2 "$work/frame.bare-gl" | sort -n | tail -1)
fk=$(cut -d' ' -f2 "$work/frame.window" | sort -n | tail -1)
echo "release: $((total / 1048576)) MiB; $runs installations each, $((2 * runs)) start-ups each"
awk -v h="$hm" -v w="$wm" -v t="$total" -v hk="$hk" -v wk="$wk" 'BEGIN {
  printf "installation  without window: %7.0f ms (%6.1f MB/s), peak RSS %6.1f MiB\n", h, t / h / 1000, hk / 1024
  printf "installation  through window: %7.0f ms (%6.1f MB/s), peak RSS %6.1f MiB\n", w, t / w / 1000, wk / 1024
  printf "speed of the window run: %.3f of the windowless run (goal >= 0.95)\n", h / w }'
awk -v b="$bf" -v g="$gf" -v w="$wf" -v bk="$bk" -v gk="$gk" -v fk="$fk" 'BEGIN {
  printf "first frame   bare Qt window:          %7.1f ms, peak RSS %6.1f MiB\n", b, bk / 1024
  printf "first frame   bare, shared GL context: %7.1f ms, peak RSS %6.1f MiB\n", g, gk / 1024
  printf "first frame   skinned window:          %7.1f ms, peak RSS %6.1f MiB\n", w, fk / 1024
  printf "skinned window: %.2f times the bare window, %.2f times the bare one with shared GL" \
    " (goal <= 1.5)\n", w / b, w / g }'
