#!/bin/sh
# Peak memory of `train` uploading a 1 GiB archive to the sandbox.
#
#   bench/upload.sh [path to machine-learning]   (default build/machine-learning)
#
# The archive is a sparse file of zeros; the plugin streams it from disk, so
# its peak resident set size should stay far below the archive's size. The
# sandbox is started with a request-size limit above 1 GiB (its default
# refuses bodies of 1 GiB and more).
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
binary=$(realpath "${1:-$repo/build/machine-learning}")
work=$(mktemp -d)
sandbox_pid=

cleanup() {
  if [ -n "$sandbox_pid" ]; then kill "$sandbox_pid" 2>/dev/null || true; wait "$sandbox_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

/usr/bin/python3 - "$repo/sandbox" >"$work/sandbox.env" 2>"$work/sandbox.log" <<'PY' &
import sys
sys.path.insert(0, sys.argv[1])
import mlsandbox.app as app
app.MAX_BODY = 2 * 1024 ** 3
sys.exit(app.main([]))
PY
sandbox_pid=$!
until grep -q '^# ready' "$work/sandbox.env"; do
  kill -0 "$sandbox_pid" 2>/dev/null || { cat "$work/sandbox.log"; exit 1; }
  sleep 0.2
done
. "$work/sandbox.env"
export ML_ENV ML_USERNAME ML_PASSWORD ML_INSTANCE ML_PROBE_URL SSL_CERT_FILE

truncate -s 1G "$work/model.zip"
cat >"$work/manifest.yml" <<'YML'
model_definition:
  name: upload-bench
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

cd "$work"
NIMBREL_COLOR=false /usr/bin/time -v "$binary" train model.zip manifest.yml 2>time.txt
grep -E 'Maximum resident set size|Elapsed \(wall clock\)|Exit status' time.txt
