#!/usr/bin/python3
"""Round trips of the plugin's commands through a relay that adds a delay.

    /usr/bin/python3 bench/roundtrips.py build/machine-learning [--rtt 0.1] [--runs 3]

Starts the sandbox, and a delay relay (bench/delay_relay.py) in front of each
origin a command talks to: the service, the connectivity probe (the
sandbox's probe, behind a relay of its own so that it is an origin of its
own, as it is in use) and the object store's HTTPS listener (the stored
results of training-mnist0001 are pointed at it). Each representative
command line runs --runs times with the delay and as many times without
(the relays still in the way), alternately; printed per command: the
requests (the sandbox's and the object store's logs, plus one probe per
token), the connections the relays accepted, the median elapsed times, the
round trips (their difference over the round-trip time: what the delay
cost, apart from the work of the plugin, the relays and the sandbox, which
on a loaded machine is itself most of a round trip), and the floor: one round trip per request, plus two (TCP and TLS 1.3) for
each origin other than the service, whose set-up overlaps the probe (a
stream's WebSocket handshake counts as a request, its set-up overlapping the
status request). `deploy` waits 5 s by design; that is taken off. Then a
curl script sending the three requests of `list models` with --next (curl
keeps connections between them), through the same relays.
"""

import argparse
import http.client
import json
import os
import shutil
import ssl
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# delay_relay beside this script; the command families from the end-to-end
# tests, which count the connections of the same commands.
sys.path[:0] = [os.path.join(ROOT, "bench"), os.path.join(ROOT, "tests", "e2e")]
from command_families import (ARCHIVE, FAMILIES, FINISHED, LIBRARY,  # noqa: E402
                              LIBRARY_CONTENT, MANIFEST, MANIFEST_FILE, STREAM_SCRIPT)
from delay_relay import DelayRelay  # noqa: E402

TOKEN = "bench-token"


class Sandbox:
    def __init__(self, state_dir):
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(ROOT, "sandbox", "run"), "--state-dir", state_dir,
             "--token", TOKEN], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.env = {}
        for line in self.proc.stdout:
            if line.startswith("export "):
                name, _, value = line[len("export "):].strip().partition("=")
                self.env[name] = value.strip("'")
            elif line.startswith("# object store:"):
                self.store_https = line.split()[4]
            elif line.startswith("# ready"):
                break
        self.port = int(self.env["ML_ENV"].rsplit(":", 1)[1])
        self.context = ssl.create_default_context(cafile=self.env["SSL_CERT_FILE"])

    def control(self, method, path, body=None, raw=None, content_type="application/json"):
        conn = http.client.HTTPSConnection("127.0.0.1", self.port, context=self.context)
        data = raw if body is None else json.dumps(body)
        conn.request(method, "/_sandbox" + path, body=data,
                     headers={"Content-Type": content_type})
        reply = conn.getresponse()
        text = reply.read()
        conn.close()
        return json.loads(text) if text else None

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def set_up(sandbox, store_url, family, workdir):
    sandbox.control("POST", "/reset")
    runs = sandbox.control("GET", "/resources/training_runs")
    for run in runs:
        if run["metadata"]["guid"] == FINISHED:
            run["entity"]["training_results_reference"]["connection"]["endpoint_url"] = store_url
    sandbox.control("PUT", "/resources/training_runs", runs)
    if family == "monitor-stream":
        sandbox.control("POST", "/streams", STREAM_SCRIPT)
    if family == "library-download":
        sandbox.control("PUT", "/resources/libraries", [LIBRARY])
        sandbox.control("PUT", "/content/libraries/l1", raw=LIBRARY_CONTENT,
                        content_type="application/gzip")
    with open(os.path.join(workdir, ARCHIVE), "wb") as f:
        f.write(b"PK\x03\x04" + bytes(64 * 1024))
    with open(os.path.join(workdir, MANIFEST_FILE), "w") as f:
        json.dump(MANIFEST, f)


# Seconds a family's command waits by design.
WAITS = {"deploy": 5}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--rtt", type=float, default=0.1, help="seconds, more than 0")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    state = tempfile.mkdtemp(prefix="rt-sandbox-")
    workdir = tempfile.mkdtemp(prefix="rt-work-")
    sandbox = Sandbox(state)
    store_port = int(sandbox.store_https.rsplit(":", 1)[1])
    relays = {"service": DelayRelay(sandbox.port, args.rtt).start(),
              "probe": DelayRelay(sandbox.port, args.rtt).start(),
              "store": DelayRelay(store_port, args.rtt).start()}
    store_url = "https://127.0.0.1:%d" % relays["store"].port
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    env.update(sandbox.env)
    env["ML_ENV"] = "https://127.0.0.1:%d" % relays["service"].port
    env["ML_PROBE_URL"] = "https://127.0.0.1:%d/_sandbox/probe" % relays["probe"].port
    rows = []
    try:
        print("| command | requests | connections | elapsed | without delay | round trips "
              "| floor | excess |")
        print("|---|---|---|---|---|---|---|---|")
        for family, words in FAMILIES:
            waits = WAITS.get(family, 0)
            times = {args.rtt: [], 0.0: []}
            for _ in range(args.runs):
                for rtt in (args.rtt, 0.0):
                    set_up(sandbox, store_url, family, workdir)
                    for name in os.listdir(workdir):
                        if name.endswith(".gzip"):
                            os.remove(os.path.join(workdir, name))
                    for relay in relays.values():
                        relay.rtt = rtt
                        relay.reset_count()
                    start = time.monotonic()
                    done = subprocess.run([binary, *words], env=env, cwd=workdir,
                                          capture_output=True, text=True, timeout=120)
                    times[rtt].append(time.monotonic() - start - waits)
                    if done.returncode != 0 or "FAILED" in done.stderr:
                        print("%s failed: %s" % (family, done.stderr), file=sys.stderr)
                    if rtt:
                        logged = sandbox.control("GET", "/requests")
                        stored = sandbox.control("GET", "/object-store/requests")
                        connections = sum(r.connections for r in relays.values())
            tokens = sum(1 for r in logged if r["path"] == "/v3/identity/token")
            requests = len(logged) + len(stored) + tokens
            floor = requests + 2 * (1 if tokens else 0) + 2 * (1 if stored else 0)
            elapsed = statistics.median(times[args.rtt])
            local = statistics.median(times[0.0])
            rtts = (elapsed - local) / args.rtt
            rows.append((requests, connections, rtts, floor))
            print("| `%s` | %d | %d | %.0f ms | %.0f ms | %.1f | %d | %+.1f |"
                  % (family, requests, connections, elapsed * 1000, local * 1000, rtts, floor,
                     rtts - floor))
        total = [sum(r[i] for r in rows) for i in range(4)]
        print("| all %d | %d | %d | | | %.1f | %d | %.2fx |"
              % (len(rows), total[0], total[1], total[2], total[3], total[2] / total[3]))

        curl = shutil.which("curl")
        base = ["--cacert", sandbox.env["SSL_CERT_FILE"], "-sS", "-o", "/dev/null"]
        script = ([curl] + base + [env["ML_PROBE_URL"], "--next"] + base
                  + ["-u", "%s:%s" % (env["ML_USERNAME"], env["ML_PASSWORD"]),
                     env["ML_ENV"] + "/v3/identity/token", "--next"] + base
                  + ["-H", "Authorization: Bearer " + TOKEN,
                     env["ML_ENV"] + "/v3/qorix_instances/%s/published_models" % env["ML_INSTANCE"]])
        times = {args.rtt: [], 0.0: []}
        for _ in range(args.runs):
            for rtt in (args.rtt, 0.0):
                for relay in relays.values():
                    relay.rtt = rtt
                    relay.reset_count()
                start = time.monotonic()
                subprocess.run(script, check=True, timeout=60)
                times[rtt].append(time.monotonic() - start)
                if rtt:
                    connections = sum(r.connections for r in relays.values())
        elapsed = statistics.median(times[args.rtt])
        local = statistics.median(times[0.0])
        curl_rtts = (elapsed - local) / args.rtt
        print("\ncurl --next, the three requests of `list models`: %d connections, %.0f ms "
              "(%.0f ms without delay), %.1f round trips; the plugin: %.1f (%.2fx)"
              % (connections, elapsed * 1000, local * 1000, curl_rtts, rows[0][2],
                 rows[0][2] / curl_rtts))
    finally:
        for relay in relays.values():
            relay.stop()
        sandbox.stop()
        shutil.rmtree(state, ignore_errors=True)
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
