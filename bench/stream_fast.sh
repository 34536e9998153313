#!/bin/bash
# Monitor streams against a fast sender: bench/stream_sender.js (Node.js and
# the `ws` package) on loopback over TLS, with a CA this script makes, sends
# N status messages of about 215 bytes and closes. Three readers of the same
# stream, in one hyperfine run (alternating):
#   ceiling  the sender's own counting client (Node, counts and prints N)
#   plugin   `machine-learning monitor training-runs run-N` into a file
#   python   bench/monitor_client.py (python3-websockets) into a file
# then one more run of each under /usr/bin/time -v for CPU time and peak
# memory, and a check that plugin and Python printed the same lines.
#
#   bench/stream_fast.sh [path to machine-learning] [n ...]
#       (defaults: build/machine-learning, 1000000)
#   RUNS=3 (hyperfine runs), PYTHON=0 leaves the Python client out
#   (for 10 million messages, say), BEFORE=path/to/another/machine-learning
#   adds that build as "before".
#
# Needs node, node-ws (apt-get install nodejs node-ws), hyperfine, openssl
# and python3-websockets.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
binary=$(realpath "${1:-$repo/build/machine-learning}")
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 1000000
runs=${RUNS:-3}
python=${PYTHON:-1}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

work=$(mktemp -d)
sender_pid=
cleanup() {
  if [ -n "$sender_pid" ]; then
    kill "$sender_pid" 2>/dev/null || true
    wait "$sender_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A CA and a certificate for 127.0.0.1 signed by it.
(
  cd "$work"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout ca.key -out ca.pem -days 1 -subj /CN=bench-ca 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout key.pem -out server.csr -subj /CN=127.0.0.1 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >ext.cnf
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
    -out cert.pem -days 1 -extfile ext.cnf 2>/dev/null
)

node "$repo/bench/stream_sender.js" "$work/cert.pem" "$work/key.pem" \
  >"$work/sender.out" 2>"$work/sender.log" &
sender_pid=$!
until grep -q '^port ' "$work/sender.out" 2>/dev/null; do
  kill -0 "$sender_pid" 2>/dev/null || { cat "$work/sender.log" >&2; exit 1; }
  sleep 0.1
done
port=$(sed -n 's/^port //p' "$work/sender.out")

export ML_ENV=https://127.0.0.1:$port ML_PROBE_URL=https://127.0.0.1:$port/
export ML_USERNAME=bench ML_PASSWORD=bench ML_INSTANCE=bench
export SSL_CERT_FILE=$work/ca.pem NIMBREL_COLOR=false
load() { uptime | sed 's/.*load average: /load /'; }

for n in "$@"; do
  run=run-$n
  ceiling="node $repo/bench/stream_sender.js --count wss://127.0.0.1:$port/v3/models/$run/monitor $SSL_CERT_FILE"
  plugin="$binary monitor training-runs $run >$work/plugin.txt"
  pyclient="/usr/bin/python3 $repo/bench/monitor_client.py $run >$work/python.txt"
  before="${BEFORE:-} monitor training-runs $run >$work/before.txt"
  commands=(-n ceiling "$ceiling" -n plugin "$plugin")
  [ -n "${BEFORE:-}" ] && commands+=(-n before "$before")
  [ "$python" = 1 ] && commands+=(-n python "$pyclient")
  echo "== n=$n, $(load)"
  hyperfine --runs "$runs" --export-json "$work/h.json" "${commands[@]}"
  echo "== after hyperfine: $(load)"
  /usr/bin/python3 - "$n" "$work/h.json" <<'PY'
import json, sys
n = int(sys.argv[1])
for r in json.load(open(sys.argv[2]))["results"]:
    print("%-8s median %8.3f s  %9.0f msgs/s  user %6.2f s  sys %6.2f s" % (
        r["command"][:8],
        r["median"], n / r["median"], r["user"], r["system"]))
PY
  names=(ceiling plugin)
  [ -n "${BEFORE:-}" ] && names+=(before)
  [ "$python" = 1 ] && names+=(python)
  for name in "${names[@]}"; do
    case $name in
      ceiling) cmd=$ceiling ;;
      plugin) cmd=$plugin ;;
      before) cmd=$before ;;
      python) cmd=$pyclient ;;
    esac
    /usr/bin/time -v bash -c "exec $cmd" >/dev/null 2>"$work/time.txt"
    awk -F': ' -v name="$name" '
      /Elapsed \(wall/ {wall=$2} /User time/ {u=$2} /System time/ {s=$2}
      /Maximum resident/ {rss=$2}
      END {printf "%-8s time -v: wall %s  user %s s  sys %s s  peak RSS %d kB\n", name, wall, u, s, rss}' \
      "$work/time.txt"
  done
  echo "== $(load)"
  lines=$(wc -l <"$work/plugin.txt")
  echo "plugin printed $lines lines (n + 3 of the banner expected)"
  if [ "$python" = 1 ]; then
    cmp -s "$work/plugin.txt" "$work/python.txt" &&
      echo "plugin and Python printed the same bytes" ||
      echo "plugin and Python output DIFFER"
  fi
done
