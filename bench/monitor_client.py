"""The Python comparison for bench/stream.sh: what `machine-learning monitor
training-runs ID` does for plain log messages, with python3-websockets and
the standard library. Prints one "[--LOGS]" line per status message.

    /usr/bin/python3 bench/monitor_client.py RUN-ID    (ML_* variables and SSL_CERT_FILE set)
"""
import asyncio
import base64
import json
import os
import ssl
import sys
import urllib.request

import websockets


def main(run):
    env = os.environ
    tls = ssl.create_default_context(cafile=env["SSL_CERT_FILE"])
    urllib.request.urlopen(env["ML_PROBE_URL"], context=tls).read()
    basic = base64.b64encode(("%s:%s" % (env["ML_USERNAME"], env["ML_PASSWORD"])).encode()).decode()
    req = urllib.request.Request(env["ML_ENV"] + "/v3/identity/token",
                                 headers={"Authorization": "Basic " + basic})
    token = json.load(urllib.request.urlopen(req, context=tls))["token"]
    auth = {"Authorization": "Bearer " + token}
    req = urllib.request.Request(env["ML_ENV"] + "/v3/models/" + run, headers=auth)
    state = json.load(urllib.request.urlopen(req, context=tls))["entity"]["status"]["state"]
    if state not in ("pending", "running"):
        sys.exit("run is " + state)
    out = sys.stdout
    bar = "*" * 86
    out.write("%s\nStarting to fetch 'status messages and metrics' for model-id '%s'\n%s\n" % (bar, run, bar))
    url = "wss://" + env["ML_ENV"].split("://", 1)[1] + "/v3/models/" + run + "/monitor"

    async def follow():
        async with websockets.connect(url, ssl=tls, subprotocols=["wss"], extra_headers=auth,
                                      max_size=None, compression=None) as ws:
            async for text in ws:
                status = json.loads(text).get("status") or {}
                if "message" in status:
                    out.write("[--LOGS]      %s\n" % status["message"])

    asyncio.run(follow())


main(sys.argv[1])
