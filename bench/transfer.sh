#!/bin/sh
# Uploading and downloading a large archive: the plugin beside curl, both
# served by bench/content_https.py, a TLS server on loopback that takes the
# content bodies itself (OpenSSL-bound) and relays the small requests to the
# sandbox.
#
#   bench/transfer.sh [path to machine-learning] [size in MiB] [runs]
#       (defaults: build/machine-learning, 1024, 5)
#
# Upload: `train model.zip manifest.yml` (four small requests around the
# content upload) beside `curl -T` of the same file to the content address
# the plugin used. Download: `models download` of the seed model (its
# metadata, then the content) beside `curl -o` of the same content address.
# `curl -o + sync` is curl followed by an fsync of its file, which is what
# the plugin does before it renames its download into place. Both programs
# run with their standard error on a terminal (script(1)), so
# the plugin draws its progress bar and curl its progress meter. Every run
# prints wall, user and system time and the peak resident set size
# (/usr/bin/time, of the program under script). The server's own ceiling is
# curl sending the file to it and fetching it to /dev/null, with the
# server's CPU time for each (from /proc), in the same rounds.
set -eu
. "$(dirname "$0")/sandbox.sh"
binary=$(realpath "${1:-$repo/build/machine-learning}")
size=${2:-1024}
runs=${3:-5}
model=5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01

start_sandbox --state-dir "$work/state"
cd "$work"
truncate -s "${size}M" model.zip
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
trap 'stop_server; bench_cleanup' EXIT
sandbox_env=$ML_ENV
# start_server FILE: serves FILE as the content, sets ML_ENV to the server.
start_server() {
  stop_server
  /usr/bin/python3 "$repo/bench/content_https.py" "$sandbox_env" "$work/state/server.pem" \
    "$work/state/server.key" "$1" >server.out &
  server_pid=$!
  until grep -q '^port ' server.out 2>/dev/null; do
    kill -0 "$server_pid" 2>/dev/null || exit 1
    sleep 0.1
  done
  ML_ENV=https://127.0.0.1:$(sed -n 's/^port //p' server.out)
  export ML_ENV
}
start_server "$work/model.zip"
cat >manifest.yml <<'YML'
model_definition:
  name: transfer-bench
  framework: {name: tensorflow, version: "1.5"}
  execution: {command: python3 train.py}
training_data_reference:
  name: data
  type: s3
  source: {bucket: in}
  connection: {endpoint_url: "https://s3.example", access_key_id: k, secret_access_key: s}
training_results_reference:
  type: s3
  target: {bucket: out}
  connection: {endpoint_url: "https://s3.example", access_key_id: k, secret_access_key: s}
YML

token() {
  curl -sS --fail --cacert "$SSL_CERT_FILE" -u "$ML_USERNAME:$ML_PASSWORD" \
    "$ML_ENV/v3/identity/token" | jq -r .token
}
# CPU seconds (user + system) the server has used so far.
server_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$server_pid/stat"
}

# timed LABEL COMMAND...: one row of figures for COMMAND, run with a
# terminal for its standard streams.
timed() {
  label=$1; shift
  before=$(server_cpu)
  /usr/bin/time -f '%e %U %S %M' -o time.txt script -qec "$*" /dev/null >out.txt 2>&1 </dev/null ||
    { echo "$label failed:" >&2; cat out.txt >&2; exit 1; }
  after=$(server_cpu)
  read -r wall user sys rss <time.txt
  awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss" -v m="$size" \
      -v c="$(echo "$after - $before" | bc -l)" \
    'BEGIN { printf "%-22s %7.2f s %8.1f MiB/s  user %5.2f s  sys %5.2f s  peak RSS %6.1f MiB  server CPU %5.2f s\n",
             l, w, (w > 0 ? m / w : 0), u, s, r / 1024, c }'
}

curl_auth() {
  echo "-H 'Authorization: Bearer $(token)' -H 'ML-Instance-ID: $ML_INSTANCE'"
}
cacert="--cacert $SSL_CERT_FILE"

echo "# $size MiB, $runs runs, $(load)"
cat model.zip >/dev/null
for run in $(seq "$runs"); do
  echo "## run $run ($(load))"
  control POST /_sandbox/reset >/dev/null
  timed "plugin train (upload)" "$binary" train model.zip manifest.yml
  upload=$(curl -sS --fail $cacert "$sandbox_env/_sandbox/resources/training_definitions" |
           jq -r '[.[] | select(.entity.name == "transfer-bench")] | last |
                  .entity.training_definition_version.content_url' |
           sed "s|^$sandbox_env|$ML_ENV|")
  timed "curl -T (upload)" curl -S --fail $cacert -o /dev/null "$(curl_auth)" \
    -H "'Content-Type: application/octet-stream'" -T model.zip "$upload"
  content=$ML_ENV/v3/ml_assets/models/$model/content
  rm -f "$model-content.gzip" "$model-meta.txt" copy.gzip
  timed "plugin models download" "$binary" models download "$model"
  [ "$(stat -c %s "$model-content.gzip")" -eq $((size * 1024 * 1024)) ] ||
    { echo "downloaded file has the wrong size" >&2; exit 1; }
  rm -f "$model-content.gzip"
  timed "curl -o (download)" curl -S --fail $cacert -o copy.gzip "$(curl_auth)" \
    -H "'Accept: application/gzip'" "$content"
  rm -f copy.gzip
  # curl leaves the file in the page cache; the plugin's download is on the
  # disk (fsync) before it is renamed into place. The same for curl:
  timed "curl -o + sync" curl -S --fail $cacert -o copy.gzip "$(curl_auth)" \
    -H "'Accept: application/gzip'" "$content" "&& sync copy.gzip"
  rm -f copy.gzip
  timed "server: curl -T" curl -sS --fail $cacert -o /dev/null "$(curl_auth)" \
    -H "'Content-Type: application/octet-stream'" -T model.zip "$upload"
  timed "server: curl >/dev/null" curl -sS --fail $cacert -o /dev/null "$content"
done

# The part of each command that is not the transfer: the same commands with
# a one-byte archive, beside curl's single request of one byte.
printf x >small.zip
start_server "$work/small.zip"
echo "## fixed part, 1-byte archive ($(load))"
hyperfine -N --warmup 2 --runs 10 --style basic \
  -n "plugin train" "$binary train small.zip manifest.yml" \
  -n "curl -T" "curl -sS --fail $cacert -o /dev/null -H 'Authorization: Bearer $(token)' \
     -H 'ML-Instance-ID: $ML_INSTANCE' -H 'Content-Type: application/octet-stream' \
     -T small.zip $ML_ENV/${upload#https://*/}" \
  -n "plugin models download" "$binary models download $model" \
  -n "curl -o" "curl -sS --fail $cacert -o copy.gzip $ML_ENV/v3/ml_assets/models/$model/content" 2>&1 |
  grep -E '^Benchmark|Time'
