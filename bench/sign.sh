#!/usr/bin/env bash
# The cost of signed releases: `enqx-release verify` of a tree of 2 GiB of data files (in the page
# cache) with its signed manifest (--key: the check list's hash and the SHA-256 of every file,
# and one Ed25519 signature check) against the same tree without it (the check list's hash
# alone), both taking turns; sha256sum on the same files for comparison, and OpenSSL's own count
# of Ed25519 signature checks a second. The installer checks a downloaded file with the same two
# functions (reading each file once more, where the installer takes the digests as the bytes
# arrive), so the difference is an upper bound of what signing adds to an installation per GB;
# OpenSSL's SHA-256 speed on 64 KiB blocks gives the compute alone.
#   bench/sign.sh [RUNS]      default 5 runs of each
# Builds enqx-release in build/release (Release, no sanitizer). Needs ~4.2 GB free in $TMPDIR
# (default /tmp) and as much free memory for the page cache.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENQX_SANITIZE= -DENQX_PROFILE=local \
  >/dev/null
cmake --build "$build" --target enqx-release >/dev/null
tool=$(realpath "$build/tools/enqx-release/enqx-release")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/game/package" "$work/game/data"
echo "bench" >"$work/game/package/readme.txt"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/game/data/k5.rpk"
head -c $((1024 * 1024 * 1024 + 4321)) /dev/urandom >"$work/game/data/data.rpk"
"$tool" keygen "$work/key" >/dev/null
"$tool" build "$work/game" "$work/signed" --version bench --sign "$work/key" >/dev/null
rm -rf "$work/game"
cp -al "$work/signed" "$work/unsigned"
rm "$work/unsigned/bench/release.manifest"
files=("$work/signed/1/k5.rpk" "$work/signed/1/data.rpk" "$work/signed/1/enqx.7z")
bytes=$(du -cb "${files[@]}" "$work/signed/bench/checkdownloadlist.dat" | tail -1 | cut -f1)
cat "${files[@]}" >/dev/null  # into the page cache

# run NAME COMMAND...: one timed run, appending "wall-seconds peak-KiB cpu-seconds" to
# $work/times.NAME.
run() {
  local name=$1
  shift
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null
  awk '{ print $1, $2, $3 + $4 }' "$work/time" >>"$work/times.$name"
}

for ((i = 0; i < runs; i++)); do
  run unsigned "$tool" verify "$work/unsigned"
  run signed "$tool" verify "$work/signed" --key "$work/key.pub"
  run sha256sum sha256sum "${files[@]}"
done

median() {
  sort -n -k"$2" "$work/times.$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}
report() {
  awk -v n="$1" -v w="$(median "$1" 1)" -v c="$(median "$1" 3)" -v s="$bytes" -v r="$runs" 'BEGIN {
    printf "%-10s wall %6.2f s | CPU %6.2f s, %5.2f s per GB, %6.0f MB/s (median of %d)\n",
           n, w, c, c / (s / 1e9), s / c / 1e6, r }'
}

echo "tree: $bytes bytes of release files in the page cache; CPU:$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-);" \
  "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
report unsigned
report signed
report sha256sum
awk -v u="$(median unsigned 3)" -v s="$(median signed 3)" -v b="$bytes" 'BEGIN {
  printf "signing adds %.2f s of CPU per GB of release (%.0f%% of the unsigned check)\n",
         (s - u) / (b / 1e9), 100 * (s - u) / u }'
openssl speed -seconds 2 ed25519 2>/dev/null | awk '/EdDSA \(Ed25519\)/ {
  printf "one Ed25519 signature check: %.0f us (OpenSSL: %s checks a second)\n", 1e6 / $NF, $NF }'
openssl speed -seconds 2 -bytes 65536 -evp sha256 2>/dev/null | awk '$1 == "sha256" {
  kb = $NF; sub(/k$/, "", kb)
  printf "SHA-256 alone (OpenSSL, 64 KiB blocks): %.0f MB/s, %.2f s per GB\n", kb / 1000,
         1e6 / kb }'
