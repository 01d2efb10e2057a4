#!/usr/bin/env bash
# The statistics receiver and its report:
#   1. signed reports a second (installer-shaped, one connection each, from CLIENTS client
#      threads) into the JSON-lines file and into SQLite, each with the receiver on one core
#      (taskset -c 0) and the load on the other, and into PostgreSQL through two receivers;
#   2. the receiver's peak memory with 70 idle connections held while reports arrive, and
#      under a flood of one report replayed REPORTS times;
#   3. the report (JSON and HTML) over 1,000,000 stored events, SQLite and PostgreSQL.
#   bench/stats.sh [REPORTS] [CLIENTS]     (defaults 50000 and 64)
# The load generator sends every report of a second under that second's token and all of them
# from 127.0.0.1, so the receivers run with --reports-per-token and --peer-reports far above
# REPORTS (installers in the field share a token per second in the same way, but come from many
# addresses). The attacks on the receiver are measured by bench/stats-abuse.sh. Builds in build/release (Release, no sanitizer).
set -euo pipefail
reports=${1:-50000}
clients=${2:-64}
source "$(dirname "$0")/stats-common.sh" bench_stats_load

peak_kib() { sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$1/status"; }
# cpu_ticks PID...: user + system clock ticks the processes have used so far.
cpu_ticks() {
  local total=0 pid
  for pid in "$@"; do
    total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
# per_cpu_second REPORTS TICKS: reports per CPU second of what used TICKS (on a machine shared
# with other work, the wall-clock rate says little; this is the rate one free core would give
# as far as the CPU limits it).
per_cpu_second() { awk -v n="$1" -v t="$2" -v hz="$(getconf CLK_TCK)" \
  'BEGIN { if (t > 0) printf "%.0f reports per CPU second (%.2f s CPU)", n * hz / t, t / hz }'; }
# measure LABEL PIDS LOAD_ARGS...: runs the load and prints its rate and the CPU rate of PIDS.
measure() {
  local label=$1 pids_=$2 before after
  shift 2
  before=$(cpu_ticks $pids_)
  printf '%s ' "$label"
  "$@"
  after=$(cpu_ticks $pids_)
  echo "   receiver side: $(per_cpu_second "$reports" $((after - before)))"
}

echo "== reports a second ($reports reports, $clients clients)"
start_receiver jsonl 0 "${unlimited[@]}" --events "$work/events.jsonl"
measure 'JSON-lines file, one core:' "$pid" \
  taskset -c 1 "$load" --settings "$settings" --ports "$port" --reports "$reports" --clients "$clients"
start_receiver sqlite 0 "${unlimited[@]}" --db "$work/events.db"
measure 'SQLite (WAL, synchronous=FULL), one core:' "$pid" \
  taskset -c 1 "$load" --settings "$settings" --ports "$port" --reports "$reports" --clients "$clients"
echo "   rows: $(sqlite3 "$work/events.db" 'SELECT count(*) FROM events'), receiver peak $(peak_kib "$pid") KiB"

start_postgres
start_receiver pg1 0,1 "${unlimited[@]}" --db "$url"
port1=$port
start_receiver pg2 0,1 "${unlimited[@]}" --db "$url"
pg_pids="$(head -1 "$work/pg/postmaster.pid") $(pgrep -P "$(head -1 "$work/pg/postmaster.pid")" | tr '\n' ' ')"
measure 'PostgreSQL, two receivers (CPU of both and of the server):' "${pids[-2]} $pid $pg_pids" \
  "$load" --settings "$settings" --ports "$port1,$port" --reports "$reports" --clients "$clients"
echo "   rows: $(psql -qtA "$url" -c 'SELECT count(*) FROM events')"

echo "== peak memory of a receiver (SQLite)"
start_receiver idle 0 "${unlimited[@]}" --db "$work/idle.db" --peer-connections 32
taskset -c 1 "$load" --settings "$settings" --ports "$port" --reports 5000 --clients 8 --idle 70 >/dev/null
echo "70 idle connections held while 5000 reports arrive: $(peak_kib "$pid") KiB"
start_receiver flood 0 "${unlimited[@]}" --db "$work/flood.db" --reports-per-token 1000
printf 'one report replayed %s times (replays count toward no limit): ' "$reports"
taskset -c 1 "$load" --settings "$settings" --ports "$port" --reports "$reports" --clients "$clients" --same
echo "   rows: $(sqlite3 "$work/flood.db" 'SELECT count(*) FROM events'), peak $(peak_kib "$pid") KiB"

echo "== report over 1,000,000 events"
"$stats" report --db "$work/million.db" --json >/dev/null  # makes the schema
# 125,000 devices of 5 channels and 3 versions, 8 reports each, over about 23 days.
event_case="CASE i % 8 WHEN 0 THEN 'LaunchDler' WHEN 1 THEN 'Install' WHEN 2 THEN 'Downloaded'
  WHEN 3 THEN 'Downloaded' WHEN 4 THEN 'Error' WHEN 5 THEN 'Ready2Play' WHEN 6 THEN 'Play'
  ELSE 'Decompress' END"
os_case="CASE WHEN i % 8 = 0 THEN '' WHEN (i / 8) % 3 = 0 THEN 'Windows 10'
  WHEN (i / 8) % 3 = 1 THEN 'Windows 11' ELSE 'Windows 7' END"
columns="reported_at, received_at, device, event, channel, version, os, cdn, error_type,
  downloaded, speed, elapsed, body, identity"
sqlite3 "$work/million.db" "WITH RECURSIVE n(i) AS
  (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999)
INSERT INTO events($columns)
SELECT 1765000000 + i * 2, 1765000000 + i * 2, printf('D%031d', i / 8), $event_case,
  CASE WHEN i % 8 = 0 THEN '' ELSE 'ch' || ((i / 8) % 5) END,
  CASE WHEN i % 8 = 0 THEN '0' ELSE '1.0.' || ((i / 80) % 3) END, $os_case,
  CASE WHEN i % 8 IN (2, 3) THEN CAST((i / 8) % 3 + 1 AS TEXT) ELSE '' END,
  CASE WHEN i % 8 = 4 THEN CAST((i / 8) % 7 AS TEXT) ELSE '' END,
  CASE WHEN i % 8 = 3 THEN '100%' ELSE '30%' END, ((i * 7) % 5000) || 'KB/S',
  printf('00:%02d:%02d', (i / 8) % 60, i % 60),
  printf('{\"DeviceID\":\"D%031d\",\"EventValue\":{\"channelid\":\"ch1\",\"os\":\"Windows 10\",\"version\":\"1.0.2\"},\"eventID\":\"Install\"}', i / 8),
  printf('%064d', i)
FROM n"
time_report() {  # ARGS...: the run of median wall time of three, "wall s (CPU s)"
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %U %S' "$stats" report "$@" 2>&1 >/dev/null | tail -1
  done | sort -n | sed -n 2p | awk '{ printf "%s s wall (%.2f s CPU)", $1, $2 + $3 }'
}
echo "SQLite: --json $(time_report --db "$work/million.db" --json)," \
  "--html $(time_report --db "$work/million.db" --html "$work/report.html")," \
  "page $(( $(stat -c %s "$work/report.html") / 1024 )) KiB"
psql -qtA "$url" -c "DELETE FROM events" -c "INSERT INTO events($columns)
SELECT to_timestamp(1765000000 + i * 2), to_timestamp(1765000000 + i * 2),
  'D' || lpad((i / 8)::text, 31, '0'), $event_case,
  CASE WHEN i % 8 = 0 THEN '' ELSE 'ch' || ((i / 8) % 5) END,
  CASE WHEN i % 8 = 0 THEN '0' ELSE '1.0.' || ((i / 80) % 3) END, $os_case,
  CASE WHEN i % 8 IN (2, 3) THEN ((i / 8) % 3 + 1)::text ELSE '' END,
  CASE WHEN i % 8 = 4 THEN ((i / 8) % 7)::text ELSE '' END,
  CASE WHEN i % 8 = 3 THEN '100%' ELSE '30%' END, ((i * 7) % 5000)::text || 'KB/S',
  '00:' || lpad(((i / 8) % 60)::text, 2, '0') || ':' || lpad((i % 60)::text, 2, '0'),
  '{\"DeviceID\":\"D' || lpad((i / 8)::text, 31, '0') || '\",\"EventValue\":{\"channelid\":\"ch1\",\"os\":\"Windows 10\",\"version\":\"1.0.2\"},\"eventID\":\"Install\"}',
  lpad(i::text, 64, '0')
FROM generate_series(0, 999999) AS i" -c "ANALYZE events" >/dev/null
echo "PostgreSQL: --json $(time_report --db "$url" --json)"
