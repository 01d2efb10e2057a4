# What the statistics benches share, sourced by each of them:
#   source bench/stats-common.sh LOAD_TARGET
# builds enqx-stats and LOAD_TARGET with the plain Release build (no sanitizer) in build/release
# and sets $stats, $load (the load tool's path) and $settings; makes the work folder $work, which
# goes at the end with every process in $pids and the PostgreSQL server (a script may define
# bench_cleanup to undo more first). Gives:
#   as_pg COMMAND...               runs a PostgreSQL program (it refuses to run as root)
#   start_postgres                 a server of its own in $work/pg; sets $url
#   start_receiver NAME CPUS ARGS... enqx-stats on the CPU list CPUS ("" for any), its output in
#                                  $work/NAME.out and .err; sets $port and $pid
#   $unlimited                     the receiver options that lift the limits a load from one
#                                  address would meet (installers send from many)
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENQX_SANITIZE= -DENQX_PROFILE=local \
  >/dev/null
cmake --build "$build" --target enqx-stats "$1" >/dev/null
stats=$(realpath "$build/tools/enqx-stats/enqx-stats")
load=$(realpath "$build/bench/stats/$1")
settings=$(realpath "$build/profiles/local/report.ini")
unlimited=(--reports-per-token 1000000000 --peer-reports 1000000000 --peer-connections 100000)

work=$(mktemp -d)
pids=()
pg_bin=""
cleanup() {
  if declare -F bench_cleanup >/dev/null; then bench_cleanup; fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$pg_bin" ] && as_pg "$pg_bin/pg_ctl" -D "$work/pg" -m immediate -w stop >/dev/null 2>&1
  rm -rf "$work"
  return 0
}
trap cleanup EXIT

as_pg() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

start_postgres() {
  pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
  chmod 755 "$work"
  mkdir "$work/pg" && chown postgres: "$work/pg" 2>/dev/null || true
  as_pg "$pg_bin/initdb" -D "$work/pg" -U enqx --auth=trust -E UTF8 >/dev/null
  local pg_port
  pg_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  as_pg "$pg_bin/pg_ctl" -D "$work/pg" -l "$work/pg/log" -w \
    -o "-h 127.0.0.1 -p $pg_port -k $work/pg" start >/dev/null
  url="postgresql://enqx@127.0.0.1:$pg_port/postgres"
}

start_receiver() {
  local name=$1 cpus=$2
  shift 2
  local pin=()
  [ -n "$cpus" ] && pin=(taskset -c "$cpus")
  "${pin[@]}" "$stats" --settings "$settings" --port 0 --quiet "$@" \
    >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    grep -q listening "$work/$name.out" 2>/dev/null && break
    sleep 0.1
  done
  port=$(sed -n 's/^listening on .*://p' "$work/$name.out")
}
