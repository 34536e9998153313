#!/bin/sh
# Throughput and memory of `machine-learning monitor training-runs ID`
# through a pipe: the sandbox's stream control scripts N status messages of
# about 200 bytes for the running seed run training-cifar0003, then closes
# the stream with 1000. The same stream is read by a Python client
# (bench/monitor_client.py, python3-websockets) printing the same lines.
#
#   bench/stream.sh [path to machine-learning] [n ...]
#       (defaults: build/machine-learning, 10000 100000)
#
# Messages per second = n / wall time of the whole command (probe, token,
# status request and handshake included) with stdout into `wc -l`. The
# sandbox (Python) sends every message with its own send_str, so its rate is
# an upper bound on both clients; the plugin's own CPU time (user + sys from
# /usr/bin/time -v) gives the rate the plugin could take.
set -eu
. "$(dirname "$0")/sandbox.sh"
binary=$(realpath "${1:-$repo/build/machine-learning}")
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 10000 100000
start_sandbox
run=training-cifar0003

printf '%-7s %-8s %8s %9s %10s %9s %10s  %s\n' n client lines wall_s msgs/s cpu_s msgs/cpu_s "maxrss_kB  load"
for n in "$@"; do
  /usr/bin/python3 - "$n" "$run" >"$work/script.json" <<'PY'
import json, sys
n, run = int(sys.argv[1]), sys.argv[2]
msgs = []
for i in range(n):
    msgs.append({"metadata": {"guid": run},
                 "status": {"state": "running",
                            "message": "Iter %07d, Minibatch Loss= %.6f, Training Accuracy= %.5f, "
                                       "learning rate= 0.000729, examples/s= 1234.5"
                                       % (i, 1.0 / (1 + i), 1 - 1.0 / (2 + i))}})
json.dump({"run": run, "action": "script", "messages": msgs}, sys.stdout)
PY
  for client in plugin python; do
    control POST /_sandbox/streams -H 'Content-Type: application/json' --data-binary @"$work/script.json" >/dev/null
    l=$(load)
    if [ $client = plugin ]; then
      set -- "$binary" monitor training-runs "$run"
    else
      set -- /usr/bin/python3 "$repo/bench/monitor_client.py" "$run"
    fi
    start=$(date +%s.%N)
    lines=$( { /usr/bin/time -v "$@" 2>"$work/time.txt"; } | wc -l)
    end=$(date +%s.%N)
    wall=$(echo "$end - $start" | bc -l)
    cpu=$(awk -F': ' '/User time|System time/{s+=$2} END{print s}' "$work/time.txt")
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    printf '%-7s %-8s %8s %9.2f %10.0f %9.2f %10.0f  %s  %s\n' "$n" "$client" "$lines" "$wall" \
      "$(echo "$n / $wall" | bc -l)" "$cpu" "$(echo "$n / ($cpu + 0.001)" | bc -l)" "$rss" "$l"
  done
done
echo "(lines = n + 3: the banner of three lines)"
