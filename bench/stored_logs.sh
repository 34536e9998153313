#!/bin/sh
# Reading a large stored training log: `monitor training-runs ID logs` and
# `... logs last 10` with time and peak memory, next to curl fetching the
# same object (SigV4-signed) into `wc -c` and `tail -n 10`.
#
#   bench/stored_logs.sh [path to machine-learning] [size in MB]
#       (defaults: build/machine-learning, 1000)
#
# The log (lines of about 90 bytes) is put into the sandbox's object store
# with the unsigned objects control, under the key the seed run
# training-mnist0001 names (training-results/training-mnist0001/training-log.txt,
# HTTPS listener). The sandbox keeps it in memory.
set -eu
. "$(dirname "$0")/sandbox.sh"
binary=$(realpath "${1:-$repo/build/machine-learning}")
mb=${2:-1000}
start_sandbox
run=training-mnist0001
key=$run/training-log.txt

/usr/bin/python3 - "$mb" >"$work/log.txt" <<'PY'
import sys
mb = int(sys.argv[1])
lines, n = [], 0
while sum(map(len, lines)) < 1 << 20:
    lines.append("2018-01-19 09:%02d:%02d INFO Iter %07d, Minibatch Loss= %.6f, Training Accuracy= %.5f\n"
                 % (n // 60 % 60, n % 60, n, 1.0 / (1 + n), 1 - 1.0 / (2 + n)))
    n += 1
block = "".join(lines).encode()
out = sys.stdout.buffer
for _ in range(mb * 10 ** 6 // len(block)):
    out.write(block)
PY
size=$(wc -c <"$work/log.txt")
control PUT "/_sandbox/objects?bucket=training-results&key=$key" \
  -H 'Content-Type: text/plain' --data-binary @"$work/log.txt" >/dev/null
echo "log: $size bytes, $(wc -l <"$work/log.txt") lines"

report() {  # label, time file, output count
  printf '%-34s wall %-8s user %5ss sys %5ss maxrss %7s kB  output %s  (%s)\n' "$1" \
    "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$2")" \
    "$(sed -n 's/.*User time (seconds): //p' "$2")" "$(sed -n 's/.*System time (seconds): //p' "$2")" \
    "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$2")" "$3" "$(load)"
}

out=$( { /usr/bin/time -v "$binary" monitor training-runs "$run" logs 2>"$work/t1"; } | wc -c)
report "plugin: logs" "$work/t1" "$out bytes"
out=$( { /usr/bin/time -v "$binary" monitor training-runs "$run" logs last 10 2>"$work/t2"; } | wc -l)
report "plugin: logs last 10" "$work/t2" "$out lines"

s3=$(control GET /_sandbox/object-store | jq -r .https)
empty=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855
curl_get() {
  /usr/bin/time -v curl -sS --fail --cacert "$SSL_CERT_FILE" --aws-sigv4 "aws:amz:0:s3" \
    --user sandbox-access-key:sandbox-secret-key -H "x-amz-content-sha256: $empty" \
    "$s3/training-results/$key"
}
out=$( { curl_get 2>"$work/t3"; } | wc -c)
report "curl | wc -c" "$work/t3" "$out bytes"
out=$( { curl_get 2>"$work/t4"; } | tail -n 10 | wc -l)
report "curl | tail -n 10 (curl alone)" "$work/t4" "$out lines"
