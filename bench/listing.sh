#!/bin/sh
# Time of `list training-runs` over 100,000 training runs in the sandbox.
#
#   bench/listing.sh [path to machine-learning] [number of runs]
#       (defaults: build/machine-learning, 100000)
#
# The runs are put into the sandbox through its resource control, with
# submission times in shuffled order so that the sort has work to do. The
# wall time (hyperfine, when installed) includes the sandbox's own time to
# encode and send the reply; the user and system CPU times from
# /usr/bin/time are the plugin's alone.
set -eu

. "$(dirname "$0")/sandbox.sh"
binary=$(realpath "${1:-$repo/build/machine-learning}")
count=${2:-100000}
start_sandbox --no-seed

/usr/bin/python3 - "$repo/tests/e2e" "$count" <<'PY'
import os, random, sys
sys.path.insert(0, sys.argv[1])
from conftest import Sandbox

class Process:
    env = {k: os.environ[k] for k in ("ML_ENV", "ML_USERNAME", "ML_PASSWORD",
                                      "ML_INSTANCE", "SSL_CERT_FILE")}

count = int(sys.argv[2])
rng = random.Random(7)
runs = []
for i in range(count):
    guid = "training-%08d" % i
    day = rng.randrange(1, 366)
    stamp = "2018-%03dT%02d:%02d:%02d.000Z" % (day, rng.randrange(24), rng.randrange(60), rng.randrange(60))
    runs.append({
        "metadata": {"guid": guid, "url": os.environ["ML_ENV"] + "/v3/models/" + guid,
                     "created_at": stamp},
        "entity": {
            "model_definition": {
                "name": "run-%d" % i,
                "framework": {"name": rng.choice(["tensorflow", "pytorch", "caffe"]), "version": "1.5"},
                "definition_href": "/v3/ml_assets/training_definitions/td-%d" % i,
                "execution": {"command": "python3 train.py"},
            },
            "status": {"state": rng.choice(["completed", "running", "failed"]), "submitted_at": stamp},
        },
    })
Sandbox(Process()).put_resources("training_runs", runs)
PY

cd "$work"
if command -v hyperfine >/dev/null 2>&1; then
  hyperfine --warmup 1 --runs 10 --output=null "$binary list training-runs"
fi
/usr/bin/time -v "$binary" list training-runs >out.txt 2>time.txt
tail -3 out.txt
grep -E 'User time|System time|Maximum resident set size|Elapsed \(wall clock\)|Exit status' time.txt
