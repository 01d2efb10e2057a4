#!/usr/bin/env bash
# On a machine shared with other jobs: runs `7zz x`, ExtractArchive on all cores and ExtractArchive
# on one thread back to back on PACKAGE, each trio starting only once the machine has been idle
# for a second (at least 95 % idle in /proc/stat), for SECONDS seconds; one line per trio with
# each wall and CPU time. Uses the bench program that bench/extract.sh builds.
#   bench/extract-quiet.sh PACKAGE [SECONDS]   (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
bench=build/release/bench/extract/enqx-extract-bench
package=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

idle() {
  local u n s i w a b
  read -r _ u n s i w _ </proc/stat
  a=$((u + n + s + i + w)) b=$i
  sleep 1
  read -r _ u n s i w _ </proc/stat
  echo $((100 * (i - b) / (u + n + s + i + w - a)))
}

end=$((SECONDS + ${2:-300}))
while [ $SECONDS -lt $end ]; do
  quiet=$(idle)
  [ "$quiet" -ge 95 ] || continue
  line="idle $quiet%"
  for variant in 7zz enqx enqx-1thread; do
    rm -rf "$out/x"
    sync
    case $variant in
      7zz) command=(7zz x -y -bd -o"$out/x" "$package") ;;
      enqx) command=("$bench" "$package" "$out/x") ;;
      enqx-1thread) command=("$bench" "$package" "$out/x" --threads 1) ;;
    esac
    /usr/bin/time -f "%e %U %S" -o "$out/time" "${command[@]}" >/dev/null 2>&1
    line="$line | $variant $(awk '{ printf "wall %s s CPU %.2f s", $1, $2 + $3 }' "$out/time")"
  done
  echo "$line"
done
