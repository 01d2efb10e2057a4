#!/usr/bin/env bash
# The whole event stream of simulated installations (launches that go no further, pauses,
# failed downloads moving to the next mirror, damaged files fetched again, mirrors all down,
# unpacking, finishing, playing) through two receivers into one PostgreSQL database, every
# tenth report sent again to the other receiver; then:
#   - every accepted report is stored once (rows = distinct reports sent);
#   - the report over them counts what the simulation made (devices, funnel, errors);
#   - the report's time (JSON and page, median of three).
#   bench/stats-installations.sh [INSTALLATIONS] [CLIENTS]     (defaults 10000 and 64)
# Builds in build/release (Release, no sanitizer).
set -euo pipefail
cd "$(dirname "$0")/.."

installations=${1:-10000}
clients=${2:-64}
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENQX_SANITIZE= -DENQX_PROFILE=local \
  >/dev/null
cmake --build "$build" --target enqx-stats bench_stats_load >/dev/null
stats=$(realpath "$build/tools/enqx-stats/enqx-stats")
load=$(realpath "$build/bench/stats/bench_stats_load")
settings=$(realpath "$build/profiles/local/report.ini")

work=$(mktemp -d)
pids=()
pg_bin=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$pg_bin" ] && as_pg "$pg_bin/pg_ctl" -D "$work/pg" -m immediate -w stop >/dev/null 2>&1
  rm -rf "$work"
  return 0
}
trap cleanup EXIT

as_pg() {  # PostgreSQL refuses to run as root
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# start_receiver NAME ARGS...: starts enqx-stats, sets $port.
start_receiver() {
  local name=$1
  shift
  "$stats" --settings "$settings" --port 0 --quiet --reports-per-token 1000000000 \
    --peer-connections 100000 --peer-reports 1000000000 "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=("$!")
  for _ in $(seq 100); do
    grep -q listening "$work/$name.out" 2>/dev/null && break
    sleep 0.1
  done
  port=$(sed -n 's/^listening on .*://p' "$work/$name.out")
}

pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
chmod 755 "$work"
mkdir "$work/pg" && chown postgres: "$work/pg" 2>/dev/null || true
as_pg "$pg_bin/initdb" -D "$work/pg" -U enqx --auth=trust -E UTF8 >/dev/null
pg_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
as_pg "$pg_bin/pg_ctl" -D "$work/pg" -l "$work/pg/log" -w \
  -o "-h 127.0.0.1 -p $pg_port -k $work/pg" start >/dev/null
url="postgresql://enqx@127.0.0.1:$pg_port/postgres"
start_receiver pg1 --db "$url"
port1=$port
start_receiver pg2 --db "$url"

echo "== $installations simulated installations through two receivers into PostgreSQL"
"$load" --settings "$settings" --ports "$port1,$port" --installations "$installations" \
  --clients "$clients" --expect "$work/expect.json"
rows=$(psql -qtA "$url" -c 'SELECT count(*) FROM events')
distinct=$(psql -qtA "$url" -c 'SELECT count(DISTINCT identity) FROM events')
expected=$(jq .reports "$work/expect.json")
echo "rows $rows, distinct identities $distinct, distinct reports sent $expected"
[ "$rows" = "$expected" ] && [ "$distinct" = "$expected" ] || { echo "MISMATCH: stored != sent"; exit 1; }

"$stats" report --db "$url" --json >"$work/report.json"
jq -c '{devices, reached: [range(5) as $i | [.funnel[].steps[$i].devices] | add],
        errors: ([.errors.byType[].count] | add)}' "$work/report.json" >"$work/got.json"
jq -c '{devices, reached, errors}' "$work/expect.json" >"$work/want.json"
echo "report: $(cat "$work/got.json")"
echo "made:   $(cat "$work/want.json")"
cmp -s "$work/got.json" "$work/want.json" || { echo "MISMATCH: the report's counts"; exit 1; }
echo "installation time p50/p90: $(jq -r '"\(.installationSeconds.p50) s / \(.installationSeconds.p90) s over \(.installationSeconds.count) devices"' "$work/report.json")"

time_report() {  # ARGS...: the median wall time of three, "wall s (CPU s)"
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %U %S' "$stats" report "$@" 2>&1 >/dev/null | tail -1
  done | sort -n | sed -n 2p | awk '{ printf "%s s wall (%.2f s CPU)", $1, $2 + $3 }'
}
echo "report over $rows events: --json $(time_report --db "$url" --json)," \
  "--html $(time_report --db "$url" --html "$work/report.html")"
