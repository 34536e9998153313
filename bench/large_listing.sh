#!/bin/sh
# `machine-learning list models` over large replies: n models in one reply,
# put into the sandbox with its resource control, timed against the
# curl + jq (sort_by, @tsv) + column script (bench/list_models_curl.sh), and
# the plugin's own CPU time and peak memory from /usr/bin/time -v.
#
#   bench/large_listing.sh [path to machine-learning] [n ...]
#       (defaults: build/machine-learning, 1000 10000 100000)
#
# The created_at stamps are shuffled so that the sort has work to do. Each
# model is about 230 bytes of JSON, so 100,000 models make a reply of about
# 23 MB.
set -eu
. "$(dirname "$0")/sandbox.sh"
binary=$(realpath "${1:-$repo/build/machine-learning}")
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 1000 10000 100000
start_sandbox --no-seed

echo "n	reply_bytes	plugin_median_s	script_median_s	plugin_user_s	plugin_sys_s	plugin_wall	plugin_maxrss_kB	rss/reply	load"
for n in "$@"; do
  /usr/bin/python3 - "$n" "$ML_ENV" >"$work/models.json" <<'PY'
import json, random, sys
n, base = int(sys.argv[1]), sys.argv[2]
rng = random.Random(7)
out = []
for i in range(n):
    guid = "5e0c2f7a-91b4-4d1e-a3c8-%012d" % i
    stamp = "2018-%02d-%02dT%02d:%02d:%02d.%03dZ" % (rng.randrange(1, 13), rng.randrange(1, 29),
            rng.randrange(24), rng.randrange(60), rng.randrange(60), rng.randrange(1000))
    out.append({"metadata": {"guid": guid, "url": base + "/v3/ml_assets/models/" + guid,
                             "created_at": stamp, "modified_at": stamp},
                "entity": {"name": "model-%d" % i,
                           "model_type": rng.choice(["tensorflow-1.5", "pytorch-1.1", "caffe-1.0"]),
                           "runtime_environment": "python-3.5"}})
json.dump(out, sys.stdout, separators=(",", ":"))
PY
  control PUT /_sandbox/resources/models -H 'Content-Type: application/json' \
    --data-binary @"$work/models.json" >/dev/null
  token=$(curl -sS --fail --cacert "$SSL_CERT_FILE" -u "$ML_USERNAME:$ML_PASSWORD" \
            "$ML_ENV/v3/identity/token" | jq -r .token)
  size=$(curl -sS --fail --cacert "$SSL_CERT_FILE" -H "Authorization: Bearer $token" -o /dev/null \
           -w '%{size_download}' "$ML_ENV/v3/qorix_instances/$ML_INSTANCE/published_models")
  # Same rows, same order (the script numbers and sorts like the plugin).
  "$binary" list models | sed 's/ *$//' | tail -n +2 >"$work/plugin.txt"
  sh "$repo/bench/list_models_curl.sh" | tail -n +2 >"$work/script.txt"
  cmp -s "$work/plugin.txt" "$work/script.txt" || echo "n=$n: outputs differ" >&2
  runs=5; [ "$n" -ge 100000 ] && runs=3
  l=$(load)
  hyperfine -N --warmup 1 --runs "$runs" --style none --export-json "$work/h.json" \
    -n plugin "$binary list models" -n script "sh $repo/bench/list_models_curl.sh" >/dev/null
  /usr/bin/time -v "$binary" list models 2>"$work/time.txt" >/dev/null
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$n" "$size" \
    "$(jq '.results[0].median*1000|floor/1000' "$work/h.json")" \
    "$(jq '.results[1].median*1000|floor/1000' "$work/h.json")" \
    "$(sed -n 's/.*User time (seconds): //p' "$work/time.txt")" \
    "$(sed -n 's/.*System time (seconds): //p' "$work/time.txt")" \
    "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")" \
    "$rss" "$(echo "$rss * 1024 / $size" | bc -l | cut -c1-4)" "$l"
done
# Where the plugin's CPU time goes at the largest n (perf, when it works).
if perf record -q -o "$work/perf.data" -F 2000 -g -- "$binary" list models >/dev/null 2>&1; then
  echo
  echo "perf report (largest n), by shared object and symbol, self time:"
  perf report -i "$work/perf.data" --stdio --no-children --sort=dso,sym -g none --percent-limit 2 2>/dev/null |
    grep '%' | head -25
fi
