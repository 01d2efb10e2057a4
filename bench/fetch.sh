#!/usr/bin/env bash
# Download benchmark of the libcurl downloader: 8 files of 256 MiB from a local nginx over HTTPS,
# fetched by enqx-fetch, by `curl --parallel` and by aria2c side by side, then by enqx-fetch with
# a window-like receiver of its progress messages. Every tool runs ROUNDS times, in turns; the
# figures are medians of wall time, CPU time (user + system) and peak resident memory.
#
#   bench/fetch.sh [BUILD_DIR]      (default build/release, a plain Release build made here)
# Environment: ROUNDS (default 3), FILES (8), SIZE_MIB (256), WORK (a folder with room for the
# served files; default a fresh folder under /var/tmp), OUT (where the tools write; default a
# folder on the memory file system /dev/shm, so that disk write-back of one run does not slow the
# next).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${ROUNDS:-3}
files=${FILES:-8}
size_mib=${SIZE_MIB:-256}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENQX_SANITIZE= -DENQX_PROFILE=local \
  >/dev/null
cmake --build "$build" --target enqx-fetch >/dev/null
fetch=$(realpath "$build/tools/enqx-fetch/enqx-fetch")
profile=$(realpath "$build/profiles/local")

work=${WORK:-$(mktemp -d /var/tmp/enqx-bench-XXXXXX)}
nginx_pid=""
made_out=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
  [ -n "$made_out" ] && rm -rf "$made_out"
}
trap cleanup EXIT
mkdir -p "$work/root/bench" "$work/nginx"

for i in $(seq 1 "$files"); do
  head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$work/root/bench/file$i.bin"
done

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("",0)); print(s.getsockname()[1])')
user=""
[ "$(id -u)" -eq 0 ] && user="user root;"
cat >"$work/nginx/nginx.conf" <<CONF
$user
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  default_type application/octet-stream;
  sendfile on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $profile/server.crt;
    ssl_certificate_key $profile/server.key;
    root $work/root;
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
nginx_pid=$!
for _ in $(seq 1 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.05
done

urls=()
for i in $(seq 1 "$files"); do urls+=("https://127.0.0.1:$port/bench/file$i.bin"); done
out=${OUT:-}
if [ -z "$out" ]; then
  out=$(mktemp -d /dev/shm/enqx-bench-out-XXXXXX 2>/dev/null || mktemp -d "$work/out-XXXXXX")
  made_out=$out
fi

# Runs one tool into a fresh output folder; prints "wall cpu rss_kib".
measure() {
  mkdir -p "$out" && rm -f "$out"/file*.bin "$out"/file*.bin.*
  sync
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "failed: $*" >&2
    tail -5 "$work/stderr.txt" >&2
    exit 1
  }
  for i in $(seq 1 "$files"); do
    cmp -s "$out/file$i.bin" "$work/root/bench/file$i.bin" || { echo "wrong file$i: $1" >&2; exit 1; }
  done
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time.txt"
  grep -h "progress messages handled" "$work/stderr.txt" >&2 || true
}

declare -A runs
tools=(enqx-fetch curl aria2c enqx-fetch-window)
for round in $(seq 1 "$rounds"); do
  for tool in "${tools[@]}"; do
    case $tool in
      enqx-fetch) r=$(measure "$fetch" "$out" "${urls[@]}") ;;
      enqx-fetch-window) r=$(measure "$fetch" --window "$out" "${urls[@]}") ;;
      curl)
        args=()
        for u in "${urls[@]}"; do args+=(-o "$out/${u##*/}" "$u"); done
        r=$(measure curl --silent --show-error --fail --parallel --parallel-max "$files" \
              --cacert "$profile/ca.crt" "${args[@]}") ;;
      aria2c)
        printf "%s\n" "${urls[@]}" >"$work/aria2.list"
        r=$(measure aria2c --quiet=true --ca-certificate="$profile/ca.crt" --dir="$out" \
              --input-file="$work/aria2.list" --max-concurrent-downloads="$files" --split=1 \
              --max-connection-per-server=1 --file-allocation=none --allow-overwrite=true) ;;
    esac
    runs[$tool]+="$r"$'\n'
    echo "round $round $tool: $r" >&2
  done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf "%-18s %8s %8s %10s\n" tool wall_s cpu_s peak_MiB
for tool in "${tools[@]}"; do
  wall=$(printf "%s" "${runs[$tool]}" | awk 'NF { print $1 }' | median)
  cpu=$(printf "%s" "${runs[$tool]}" | awk 'NF { print $2 }' | median)
  rss=$(printf "%s" "${runs[$tool]}" | awk 'NF { print $3 }' | median)
  printf "%-18s %8s %8s %10.1f\n" "$tool" "$wall" "$cpu" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
done
