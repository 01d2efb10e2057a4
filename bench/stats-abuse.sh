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
seconds=${1:-20}
rate=${2:-50}
source "$(dirname "$0")/stats-common.sh" bench_stats_abuse
# A backend stopped by the stall attack goes on again whatever ends the script.
bench_cleanup() {
  [ -s "$work/stopped" ] && kill -CONT "$(cat "$work/stopped")" 2>/dev/null
  return 0
}

# log_size NAME: the receiver's log so far, lines and bytes.
log_size() { echo "$(wc -l <"$work/$1.err") lines, $(wc -c <"$work/$1.err") bytes"; }

echo "== real reports ($rate a second for $seconds s from 127.0.0.1) while an abuser attacks"
for attack in none replay forge hold trickle; do
  start_receiver "$attack" 0 --db "$work/$attack.db"
  taskset -c 1 "$load" --settings "$settings" --port "$port" --attack "$attack" \
    --seconds "$seconds" --rate "$rate"
  echo "         receiver log: $(log_size "$attack"); rows: $(sqlite3 "$work/$attack.db" 'SELECT count(*) FROM events')"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done

start_postgres
start_receiver stall 0 --db "$url"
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
