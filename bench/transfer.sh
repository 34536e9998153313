#!/bin/sh
# Uploading and downloading a large archive: the plugin beside curl on the
# same sandbox endpoints.
#
#   bench/transfer.sh [path to machine-learning] [size in MiB] [runs]
#       (defaults: build/machine-learning, 1024, 3)
#
# Upload: `train model.zip manifest.yml` (three small requests around the
# content upload), then `curl -T` of the same file to the content address the
# plugin used. Download: the archive is put as the seed model's content, then
# `models download` beside `curl -o` of the same address. Every run prints
# wall, user and system time and the peak resident set size (/usr/bin/time);
# the sandbox's request log is cleared and the sandbox reset between runs so
# that it holds few copies at a time.
set -eu
. "$(dirname "$0")/sandbox.sh"
binary=$(realpath "${1:-$repo/build/machine-learning}")
size=${2:-1024}
runs=${3:-3}
model=5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01

start_sandbox --max-body-mb $((size + 64))
cd "$work"
truncate -s "${size}M" model.zip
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

# timed LABEL COMMAND...: one row of figures for COMMAND.
timed() {
  label=$1; shift
  /usr/bin/time -f '%e %U %S %M' -o time.txt "$@" >out.txt 2>err.txt ||
    { echo "$label failed:" >&2; cat out.txt err.txt >&2; exit 1; }
  read -r wall user sys rss <time.txt
  awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss" -v m="$size" \
    'BEGIN { printf "%-16s %8.2f s %8.1f MiB/s  user %6.2f s  sys %6.2f s  peak RSS %7.1f MiB\n",
             l, w, (w > 0 ? m / w : 0), u, s, r / 1024 }'
}

echo "# $size MiB, $runs runs, $(load)"
for run in $(seq "$runs"); do
  control POST /_sandbox/reset >/dev/null
  # Both uploads read the file from the page cache: the first reader of a
  # fresh sparse file pays for filling it (about 0.7-0.9 s of system time
  # per 256 MiB here), which would be charged to whichever program ran first.
  cat model.zip >/dev/null
  timed "train (upload)" "$binary" train model.zip manifest.yml
  # (The request log holds the uploaded body; it is cleared, not read.)
  control DELETE /_sandbox/requests >/dev/null
  upload=$(control GET /_sandbox/resources/training_definitions |
           jq -r '[.[] | select(.entity.name == "transfer-bench")] | last |
                  .entity.training_definition_version.content_url')
  cat model.zip >/dev/null
  timed "curl -T" curl -sS --fail --cacert "$SSL_CERT_FILE" -o /dev/null \
    -H "Authorization: Bearer $(token)" -H "ML-Instance-ID: $ML_INSTANCE" \
    -H "Content-Type: application/octet-stream" \
    -T model.zip "$upload"

  control POST /_sandbox/reset >/dev/null
  control PUT "/_sandbox/content/models/$model" -H "Content-Type: application/gzip" \
    -T model.zip >/dev/null
  control DELETE /_sandbox/requests >/dev/null
  rm -f "$model-content.gzip" "$model-meta.txt"
  timed "models download" "$binary" models download "$model"
  [ "$(stat -c %s "$model-content.gzip")" -eq $((size * 1024 * 1024)) ] ||
    { echo "downloaded file has the wrong size" >&2; exit 1; }
  content=$(control GET /_sandbox/requests |
            jq -r '[.[] | select(.method == "GET" and (.path | endswith("/content")))] | last | .path')
  rm -f "$model-content.gzip" copy.gzip
  timed "curl -o" curl -sS --fail --cacert "$SSL_CERT_FILE" -o copy.gzip \
    -H "Authorization: Bearer $(token)" -H "ML-Instance-ID: $ML_INSTANCE" "$ML_ENV$content"
  rm -f copy.gzip
done
