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
installations=${1:-10000}
clients=${2:-64}
source "$(dirname "$0")/stats-common.sh" bench_stats_load

start_postgres
start_receiver pg1 "" "${unlimited[@]}" --db "$url"
port1=$port
start_receiver pg2 "" "${unlimited[@]}" --db "$url"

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
