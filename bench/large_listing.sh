#!/bin/sh
# `machine-learning list models` over large replies: n models in one reply,
# timed against the curl + jq (sort_by, @tsv) + column script
# (bench/list_models_curl.sh), with the plugin's own CPU time and peak
# memory from /usr/bin/time -v.
#
#   bench/large_listing.sh [path to machine-learning] [n ...]
#       (defaults: build/machine-learning, 1000 10000 100000)
#   ML_BEFORE=path/to/earlier/machine-learning bench/large_listing.sh ...
#       puts an earlier build (with its own network module beside it) in
#       the same runs, as "before".
#   ML_LIST_CONTROLS='--sort -created_at --limit 10' (the default) are the
#       list options of the "controlled" row: the same listing sorted by
#       another column and cut to 10 rows, which should take no longer than
#       the whole table.
#
# The "json" row is `list models -o json` in the same runs: the same reply
# re-encoded for scripts, with its own CPU time and peak memory.
#
# The sandbox makes each reply once (the models are put with its resource
# control, the created_at stamps shuffled so that the sort has work to do;
# each model is about 340 bytes of JSON, so 100,000 make a 34 MB reply).
# Its token reply and list reply are then served, byte for byte, by
# bench/static_https.py, which sends a prepared body in one write: the
# Python sandbox encoding 34 MB for every request would otherwise be most
# of what is timed. The connectivity probe still goes to the sandbox. The
# server's own time is that of curl fetching the list reply to /dev/null,
# beside its CPU time per fetch.
set -eu
. "$(dirname "$0")/sandbox.sh"
binary=$(realpath "${1:-$repo/build/machine-learning}")
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 1000 10000 100000
start_sandbox --no-seed --state-dir "$work/state"
sandbox_env=$ML_ENV
static_pid=
stop_static() {
  if [ -n "$static_pid" ]; then
    kill "$static_pid" 2>/dev/null || true
    wait "$static_pid" 2>/dev/null || true
    static_pid=
  fi
}
trap 'stop_static; bench_cleanup' EXIT
list_path=/v3/qorix_instances/$ML_INSTANCE/published_models
# CPU seconds (user + system) a process has used so far.
cpu_of() { awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat"; }
median() { jq ".results[$1].median*1000|floor/1000" "$work/h.json"; }

printf 'n\treply_bytes\tplugin_median_s\tscript_median_s\tserver_median_s'
printf '\tplugin_user_s\tplugin_sys_s\tplugin_maxrss_kB\trss/reply'
printf '\tscript_cpu_s\tserver_cpu_s\tload\tcontrolled_median_s'
printf '\tjson_median_s\tjson_user_s\tjson_sys_s\tjson_maxrss_kB'
[ -n "${ML_BEFORE:-}" ] && printf '\tbefore_median_s\tbefore_user_s\tbefore_sys_s\tbefore_maxrss_kB'
printf '\n'
for n in "$@"; do
  ML_ENV=$sandbox_env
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
  rm -rf "$work/www"
  mkdir -p "$work/www/v3/identity" "$work/www$(dirname "$list_path")"
  curl -sS --fail --cacert "$SSL_CERT_FILE" -u "$ML_USERNAME:$ML_PASSWORD" \
    -o "$work/www/v3/identity/token" "$ML_ENV/v3/identity/token"
  token=$(jq -r .token "$work/www/v3/identity/token")
  curl -sS --fail --cacert "$SSL_CERT_FILE" -H "Authorization: Bearer $token" \
    -o "$work/www$list_path" "$ML_ENV$list_path"
  size=$(stat -c %s "$work/www$list_path")

  stop_static
  /usr/bin/python3 "$repo/bench/static_https.py" "$work/www" \
    "$work/state/server.pem" "$work/state/server.key" >"$work/static.out" &
  static_pid=$!
  until grep -q '^port ' "$work/static.out" 2>/dev/null; do
    kill -0 "$static_pid" 2>/dev/null || exit 1
    sleep 0.1
  done
  ML_ENV=https://127.0.0.1:$(sed -n 's/^port //p' "$work/static.out")
  export ML_ENV
  fetch="curl -sS --fail --cacert $SSL_CERT_FILE -o /dev/null $ML_ENV$list_path"

  # Same rows, same order (the script numbers and sorts like the plugin).
  "$binary" list models | sed 's/ *$//' | tail -n +2 >"$work/plugin.txt"
  if [ -n "${ML_BEFORE:-}" ]; then
    "$binary" list models >"$work/plugin.out"
    "$ML_BEFORE" list models | cmp -s - "$work/plugin.out" ||
      echo "n=$n: the earlier build prints otherwise" >&2
  fi
  sh "$repo/bench/list_models_curl.sh" | tail -n +2 >"$work/script.txt"
  cmp -s "$work/plugin.txt" "$work/script.txt" || echo "n=$n: outputs differ" >&2
  runs=5; [ "$n" -ge 100000 ] && runs=3
  l=$(load)
  controls=${ML_LIST_CONTROLS:---sort -created_at --limit 10}
  "$binary" list models $controls >/dev/null ||
    echo "n=$n: list models $controls failed" >&2
  set -- -n plugin "$binary list models" -n script "sh $repo/bench/list_models_curl.sh" \
    -n server "$fetch" -n controlled "$binary list models $controls" \
    -n json "$binary list models -o json"
  [ -n "${ML_BEFORE:-}" ] && set -- "$@" -n before "$ML_BEFORE list models"
  hyperfine -N --warmup 1 --runs "$runs" --style none --export-json "$work/h.json" \
    "$@" >/dev/null
  /usr/bin/time -v "$binary" list models 2>"$work/time.txt" >/dev/null
  /usr/bin/time -v "$binary" list models -o json 2>"$work/json_time.txt" >/dev/null
  /usr/bin/time -f '%U %S' -o "$work/script_time.txt" \
    sh "$repo/bench/list_models_curl.sh" >/dev/null
  before=$(cpu_of "$static_pid")
  $fetch
  server_cpu=$(echo "$(cpu_of "$static_pid") - $before" | bc -l)
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  if [ -n "${ML_BEFORE:-}" ]; then
    /usr/bin/time -v "$ML_BEFORE" list models 2>"$work/before.txt" >/dev/null
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s' "$n" "$size" \
    "$(median 0)" "$(median 1)" "$(median 2)" \
    "$(sed -n 's/.*User time (seconds): //p' "$work/time.txt")" \
    "$(sed -n 's/.*System time (seconds): //p' "$work/time.txt")" \
    "$rss" "$(echo "$rss * 1024 / $size" | bc -l | cut -c1-4)" \
    "$(awk '{ print $1 + $2 }' "$work/script_time.txt")" "$server_cpu" "$l" \
    "$(median 3)"
  printf '\t%s\t%s\t%s\t%s' "$(median 4)" \
    "$(sed -n 's/.*User time (seconds): //p' "$work/json_time.txt")" \
    "$(sed -n 's/.*System time (seconds): //p' "$work/json_time.txt")" \
    "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/json_time.txt")"
  if [ -n "${ML_BEFORE:-}" ]; then
    printf '\t%s\t%s\t%s\t%s' "$(median 5)" \
      "$(sed -n 's/.*User time (seconds): //p' "$work/before.txt")" \
      "$(sed -n 's/.*System time (seconds): //p' "$work/before.txt")" \
      "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/before.txt")"
  fi
  printf '\n'
done
# Where the plugin's CPU time goes at the largest n (perf, when it works).
if perf record -q -o "$work/perf.data" -F 2000 -g -- "$binary" list models >/dev/null 2>&1; then
  echo
  echo "perf report (largest n), by shared object and symbol, self time:"
  perf report -i "$work/perf.data" --stdio --no-children --sort=dso,sym -g none --percent-limit 2 2>/dev/null |
    grep '%' | head -25
fi
