#!/bin/sh
# `machine-learning list models` against the sandbox (seed data: two models)
# versus the same three requests made by curl in a shell script
# (bench/list_models_curl.sh) that prints the same table with jq and column.
#
#   bench/list_models_vs_curl.sh [path to machine-learning] [runs]
#       (defaults: build/machine-learning, 100)
set -eu
. "$(dirname "$0")/sandbox.sh"
binary=$(realpath "${1:-$repo/build/machine-learning}")
runs=${2:-100}
start_sandbox

echo "--- plugin output"
"$binary" list models
echo "--- script output"
sh "$repo/bench/list_models_curl.sh"
echo
echo "--- $(load)"
hyperfine -N --warmup 5 --runs "$runs" --style basic --export-json "$work/h.json" \
  -n plugin "$binary list models" -n "curl+jq+column" "sh $repo/bench/list_models_curl.sh" >/dev/null
jq -r '.results[] | [.command, (.mean*1e3*100|floor/100), (.median*1e3*100|floor/100),
                     (.min*1e3*100|floor/100), (.user*1e3*100|floor/100), (.system*1e3*100|floor/100)] | @tsv' \
  "$work/h.json" | { echo "command	mean_ms	median_ms	min_ms	user_ms	system_ms"; cat; } | column -t -s '	'
jq -r '"ratio script / plugin: mean \(.results[1].mean/.results[0].mean*100|floor/100), median \(.results[1].median/.results[0].median*100|floor/100)"' "$work/h.json"
echo "--- $(load)"
/usr/bin/time -v "$binary" list models 2>"$work/time.txt" >/dev/null
grep -E 'Maximum resident|Elapsed' "$work/time.txt"
