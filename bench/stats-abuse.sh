#!/usr/bin/env bash
# The statistics receiver under attack: the share of real installer reports accepted, and how
# long their answers take, while an abuser runs each attack (bench/stats/stats_abuse.cpp):
#   replay   one captured report replayed as fast as 8 threads can
#   forge    new reports signed with the shipped secret, a new device each, from 8 threads
#   hold     40 silent connections from the installers' own address, made anew when closed
#   trickle  1,200 connections from 40 addresses sending a byte a second, made anew when closed
#   stall    the PostgreSQL backend of the receiver stopped (SIGSTOP) for 10 s; the real reports
#            come from 20 addresses here, so that the senders held up by the stall catching up
#            afterwards are not taken for one peer's flood
# Each attack gets a fresh receiver with its default limits (SQLite; PostgreSQL for the stall),
# on one core (taskset -c 0), the load and the abuser on the other. Real reports come from
# 127.0.0.1, RATE a second for SECONDS seconds. Also printed: the receiver's log size.
#   bench/stats-abuse.sh [SECONDS] [RATE]     (defaults 20 and 50)
# Builds in build/release (Release, no sanitizer).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
rate=${2:-50}
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENQX_SANITIZE= -DENQX_PROFILE=local \
  >/dev/null
cmake --build "$build" --target enqx-stats bench_stats_abuse >/dev/null
stats=$(realpath "$build/tools/enqx-stats/enqx-stats")
load=$(realpath "$build/bench/stats/bench_stats_abuse")
settings=$(realpath "$build/profiles/local/report.ini")

work=$(mktemp -d)
pids=()
pg_bin=""
stopped=""
cleanup() {
  [ -n "$stopped" ] && kill -CONT "$stopped" 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$pg_bin" ] && as_pg "$pg_bin/pg_ctl" -D "$work/pg" -m immediate -w stop >/dev/null 2>&1
  rm -rf "$work"
  return 0
}
trap cleanup EXIT

as_pg() {  # PostgreSQL refuses to run as root
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# start_receiver NAME ARGS...: starts enqx-stats with its default limits, sets $port and $pid.
start_receiver() {
  local name=$1
  shift
  taskset -c 0 "$stats" --settings "$settings" --port 0 --quiet "$@" \
    >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    grep -q listening "$work/$name.out" 2>/dev/null && break
    sleep 0.1
  done
  port=$(sed -n 's/^listening on .*://p' "$work/$name.out")
}

# log_size NAME: the receiver's log so far, lines and bytes.
log_size() { echo "$(wc -l <"$work/$1.err") lines, $(wc -c <"$work/$1.err") bytes"; }

echo "== real reports ($rate a second for $seconds s from 127.0.0.1) while an abuser attacks"
for attack in none replay forge hold trickle; do
  start_receiver "$attack" --db "$work/$attack.db"
  taskset -c 1 "$load" --settings "$settings" --port "$port" --attack "$attack" \
    --seconds "$seconds" --rate "$rate"
  echo "         receiver log: $(log_size "$attack"); rows: $(sqlite3 "$work/$attack.db" 'SELECT count(*) FROM events')"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done

pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
chmod 755 "$work"
mkdir "$work/pg" && chown postgres: "$work/pg" 2>/dev/null || true
as_pg "$pg_bin/initdb" -D "$work/pg" -U enqx --auth=trust -E UTF8 >/dev/null
pg_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
as_pg "$pg_bin/pg_ctl" -D "$work/pg" -l "$work/pg/log" -w \
  -o "-h 127.0.0.1 -p $pg_port -k $work/pg" start >/dev/null
url="postgresql://enqx@127.0.0.1:$pg_port/postgres"
start_receiver stall --db "$url"
(
  sleep 5
  backend=$(psql -qtA "$url" -c "SELECT pid FROM pg_stat_activity WHERE backend_type =
    'client backend' AND pid <> pg_backend_pid()" | head -1)
  echo "$backend" >"$work/stopped"
  kill -STOP "$backend"
  sleep 10
  kill -CONT "$backend"
) &
stall_pid=$!
printf 'stall: '
taskset -c 1 "$load" --settings "$settings" --port "$port" --attack none --seconds "$seconds" \
  --rate "$rate" --sources 20
wait "$stall_pid" || true
echo "         receiver log: $(log_size stall); rows: $(psql -qtA "$url" -c 'SELECT count(*) FROM events')"
grep -v '^rejected' "$work/stall.err" | sort | uniq -c | sort -rn | head -5 | sed 's/^/         /'
