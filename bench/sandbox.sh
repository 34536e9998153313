# Sourced by the benchmarks: starts the sandbox in the background and stops
# it on exit.
#
#   . bench/sandbox.sh
#   start_sandbox [sandbox options...]      # exports ML_ENV etc.
#
# Sets $work (a temporary directory, removed on exit), $repo and $sandbox_pid.
# The sandbox's stderr goes to $work/sandbox.log.

repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
sandbox_pid=

bench_cleanup() {
  if [ -n "$sandbox_pid" ]; then
    kill "$sandbox_pid" 2>/dev/null || true
    wait "$sandbox_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap bench_cleanup EXIT
trap 'exit 130' INT TERM

start_sandbox() {
  /usr/bin/python3 "$repo/sandbox/run" "$@" >"$work/sandbox.env" 2>"$work/sandbox.log" &
  sandbox_pid=$!
  until grep -q '^# ready' "$work/sandbox.env" 2>/dev/null; do
    kill -0 "$sandbox_pid" 2>/dev/null || { cat "$work/sandbox.log" >&2; exit 1; }
    sleep 0.2
  done
  . "$work/sandbox.env"
  export ML_ENV ML_USERNAME ML_PASSWORD ML_INSTANCE ML_PROBE_URL SSL_CERT_FILE
  export NIMBREL_COLOR=false
  sandbox_objects_http=$(sed -n 's/^# object store: \(http:[^ ]*\) .*/\1/p' "$work/sandbox.env")
}

# control METHOD PATH [curl options...]: a request to the sandbox's controls.
control() {
  _method=$1 _path=$2; shift 2
  curl -sS --fail --cacert "$SSL_CERT_FILE" -X "$_method" "$@" "$ML_ENV$_path"
}

load() { uptime | sed 's/.*load average: /load /'; }
