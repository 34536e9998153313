"""Tests of the sandbox's monitor streams (aiohttp's WebSocket client) and of
its object store (requests signed with botocore's S3 signer, and libcurl's)."""

import asyncio
import base64
import collections
import http.client
import json
import os
import shutil
import socket
import ssl
import subprocess
import urllib.parse
import xml.etree.ElementTree as ET

import aiohttp
import pytest
from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

RUN_RUNNING = "training-cifar0003"         # stays running, streams forever
RUN_LOCATION = "training-mnist0001"        # completed, results under location, https endpoint
RUN_TARGET = "training-mnist0002"          # completed, results under target, endpoint without scheme
RUN_NO_RESULTS = "training-stopped05"      # canceled, nothing stored
EXPERIMENT = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6a01"
EXPERIMENT_RUN = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6b01"
TD_MNIST = "8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d01"
BUCKET = "training-results"
EMPTY_SHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
TERMINAL = ("completed", "error", "canceled", "failed")


# --- streams ------------------------------------------------------------------------

Stream = collections.namedtuple("Stream", "messages end code answered_protocol")


async def _read_stream(sandbox, path, token, protocols, limit, max_msg_size, on_message):
    headers = {"Authorization": "Bearer " + token} if token else {}
    async with aiohttp.ClientSession() as session:
        async with session.ws_connect(sandbox.monitor_url(path), protocols=protocols, headers=headers,
                                      ssl=sandbox.ssl_context, origin="http://localhost/",
                                      max_msg_size=max_msg_size, autoclose=False) as ws:
            answered = ws._response.headers.get("Sec-WebSocket-Protocol")
            messages = []
            while True:
                msg = await ws.receive()
                if msg.type != aiohttp.WSMsgType.TEXT:
                    code = msg.data if msg.type == aiohttp.WSMsgType.CLOSE else None
                    return Stream(messages, msg.type, code, answered)
                messages.append(msg.data)
                if on_message is not None:
                    await asyncio.get_running_loop().run_in_executor(None, on_message, msg.data)
                if len(messages) == limit:
                    return Stream(messages, None, None, answered)


def stream(sandbox, path, token=True, protocols=("wss",), limit=None, max_msg_size=4 * 1024 * 1024,
           on_message=None):
    """Read a /monitor stream until the server ends it (or `limit` messages
    have arrived).  on_message(text) runs for each message before the next
    receive."""
    token = sandbox.token() if token is True else token
    return asyncio.run(_read_stream(sandbox, path, token, protocols, limit, max_msg_size, on_message))


def start_run(sandbox, endpoint_url=None, key=("run-key", "run-secret")):
    conn = {"endpoint_url": endpoint_url or "https://s3.eu-de.example.net",
            "access_key_id": key[0], "secret_access_key": key[1]}
    version = TD_MNIST[:-2] + "f" + TD_MNIST[-1]
    reply = sandbox.api("POST", "/v3/models", instance=True, json_body={
        "model_definition": {
            "name": "streamed", "framework": {"name": "tensorflow", "version": "1.5"},
            "execution": {"command": "python3 train.py", "compute_configuration": {"name": "k80"}},
            "definition_href": sandbox.url("/v3/ml_assets/training_definitions/%s/versions/%s"
                                           % (TD_MNIST, version))},
        "training_data_reference": {"type": "s3", "connection": conn, "source": {"bucket": "in"}},
        "training_results_reference": {"type": "s3", "connection": conn, "target": {"bucket": "out"}},
    })
    assert reply.status == 202, reply
    return reply.json()


def check_metrics_record(record):
    assert isinstance(record["iteration"], (int, float)) and isinstance(record["timestamp"], str)
    assert isinstance(record.get("phase", ""), str)
    assert record["values"] and all(isinstance(v["name"], str) and isinstance(v["value"], (int, float))
                                    for v in record["values"])


def test_a_training_run_stream_follows_the_run_and_closes_with_1000(sandbox):
    sandbox.config(run_seconds=2)
    guid = start_run(sandbox)["metadata"]["guid"]
    result = stream(sandbox, "/v3/models/%s/monitor" % guid)
    assert result.answered_protocol == "wss"
    assert (result.end, result.code) == (aiohttp.WSMsgType.CLOSE, 1000)
    docs = [json.loads(text) for text in result.messages]
    states = [d["status"]["state"] for d in docs]
    assert states[0] == "pending" and states[-1] == "completed"
    assert states == sorted(states, key=["pending", "running", "completed"].index)
    assert all(d["metadata"]["guid"] == guid for d in docs)
    records = [r for d in docs for r in d["status"].get("metrics", [])]
    for record in records:
        check_metrics_record(record)
    assert {"phase" in r for r in records} == {True, False}
    assert any(isinstance(d["status"].get("message"), str) for d in docs)
    assert sandbox.api("GET", "/v3/models/" + guid).json()["entity"]["status"]["state"] == "completed"


def test_last_n_replays_the_end_of_a_finished_runs_stream(sandbox):
    sandbox.config(run_seconds=3600)
    guid = start_run(sandbox)["metadata"]["guid"]
    sandbox.run_control(guid, state="running")
    sandbox.run_control(guid, state="completed")
    path = "/v3/models/%s/monitor" % guid
    full = stream(sandbox, path).messages
    assert len(full) >= 3
    for last, expected in (("2", full[-2:]), ("1", full[-1:]), ("0", full), ("abc", full),
                           ("-2", []), (str(len(full) + 5), full)):
        result = stream(sandbox, path + "?last=" + last)
        assert (result.messages, result.code) == (expected, 1000), last


def test_an_experiment_run_streams_its_training_runs_and_ends_with_stored_results(sandbox):
    sandbox.config(run_seconds=2)
    started = sandbox.api("POST", "/v3/experiments/%s/runs" % EXPERIMENT)
    assert started.status == 200, started
    rid = started.json()["metadata"]["guid"]
    trainings = [s["training_guid"] for s in started.json()["entity"]["training_statuses"]]
    result = stream(sandbox, "/v3/experiments/%s/runs/%s/monitor" % (EXPERIMENT, rid))
    assert (result.end, result.code) == (aiohttp.WSMsgType.CLOSE, 1000)
    docs = [json.loads(text) for text in result.messages]
    assert all([s["training_guid"] for s in d["entity"]["training_statuses"]] == trainings for d in docs)
    told = [s for d in docs for s in d["entity"]["training_statuses"] if "message" in s]
    assert {s["training_guid"] for s in told} == set(trainings)
    for status in told:
        for record in status.get("metrics", []):
            check_metrics_record(record)
    assert len(told) < sum(len(d["entity"]["training_statuses"]) for d in docs)   # news for one run a time

    entity = sandbox.api("GET", "/v3/experiments/%s/runs/%s" % (EXPERIMENT, rid)).json()["entity"]
    assert entity["experiment_run_status"]["state"] == "completed"
    store = sandbox.object_store()
    for guid in [s["training_guid"] for s in entity["training_statuses"]]:
        ref = sandbox.api("GET", "/v3/models/" + guid).json()["entity"]["training_results_reference"]
        assert ref["connection"]["endpoint_url"] == store["https"]
        for name in ("training-log.txt", "evaluation-metrics.txt"):
            key = "%s/%s" % (ref["location"]["model_location"], name)
            assert sandbox.get_object(ref["location"]["bucket"], key)


def test_a_finished_experiment_run_streams_what_its_runs_said_and_closes(sandbox):
    result = stream(sandbox, "/v3/experiments/%s/runs/%s/monitor" % (EXPERIMENT, EXPERIMENT_RUN))
    assert result.code == 1000
    statuses = [json.loads(t)["entity"]["training_statuses"] for t in result.messages]
    assert [s["state"] for s in statuses[-1]] == ["completed", "completed"]


@pytest.mark.parametrize("path, token, protocols, status", [
    ("/v3/models/%s/monitor" % RUN_RUNNING, None, ("wss",), 401),
    ("/v3/models/%s/monitor" % RUN_RUNNING, "not-issued", ("wss",), 401),
    ("/v3/models/%s/monitor" % RUN_RUNNING, True, (), 400),
    ("/v3/models/%s/monitor" % RUN_RUNNING, True, ("chat",), 400),
    ("/v3/models/training-nope/monitor", True, ("wss",), 404),
    ("/v3/experiments/%s/runs/nope/monitor" % EXPERIMENT, True, ("wss",), 404),
])
def test_the_stream_handshake_needs_a_token_the_subprotocol_and_a_known_run(sandbox, path, token,
                                                                           protocols, status):
    with pytest.raises(aiohttp.WSServerHandshakeError) as caught:
        stream(sandbox, path, token=token, protocols=protocols)
    assert caught.value.status == status


def _json_objects(texts):
    return all(isinstance(json.loads(t), dict) for t in texts)


BIG = 5 * 1024 * 1024 + 1        # over aiohttp's default limit; the control's default is 33 MiB

# fault, read limit, check(stream)
FAULTS = [
    pytest.param({"action": "garbage", "after": 1, "text": "<html>oops</html>"}, 2,
                 lambda s: _json_objects(s.messages[:1]) and s.messages[1] == "<html>oops</html>",
                 id="garbage"),
    pytest.param({"action": "close", "after": 1, "code": 1011, "reason": "learner lost"}, None,
                 lambda s: len(s.messages) == 1 and (s.end, s.code) == (aiohttp.WSMsgType.CLOSE, 1011),
                 id="close-1011"),
    pytest.param({"action": "close", "code": 1000}, None,
                 lambda s: s.messages == [] and s.code == 1000, id="close-1000"),
    pytest.param({"action": "big", "size": BIG}, 1,
                 lambda s: len(s.messages[0]) == BIG and json.loads(s.messages[0])["status"]["message"],
                 id="big"),
    pytest.param({"action": "subprotocol", "protocol": "chat"}, 1,
                 lambda s: s.answered_protocol == "chat" and _json_objects(s.messages), id="subprotocol"),
    pytest.param({"action": "script", "code": 1011,
                  "messages": [{"status": {"message": "Epoch 1 done"}}, {"message": "top"}, "not json"]},
                 None, lambda s: s.code == 1011 and s.messages == [
                     '{"status": {"message": "Epoch 1 done"}}', '{"message": "top"}', "not json"],
                 id="script"),
]


@pytest.mark.parametrize("fault, limit, check", FAULTS)
def test_stream_faults_apply_to_the_next_stream_of_the_run(sandbox, fault, limit, check):
    sandbox.stream_fault(run=RUN_RUNNING, **fault)
    path = "/v3/models/%s/monitor" % RUN_RUNNING
    result = stream(sandbox, path, limit=limit, max_msg_size=0)
    assert check(result), result._replace(messages=[m[:200] for m in result.messages])
    assert sandbox.stream_faults() == []
    normal = stream(sandbox, path, limit=1)          # the fault was for one stream only
    assert _json_objects(normal.messages) and normal.answered_protocol == "wss"


def raw_stream(sandbox, path):
    """Open a stream over a bare TLS socket and read until the connection
    ends; return the whole frames (opcode, payload) and the bytes left over."""
    sock = sandbox.ssl_context.wrap_socket(socket.create_connection((sandbox.host, sandbox.port), 60),
                                           server_hostname=sandbox.host)
    data = b""
    try:
        sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n"
                      "Sec-WebSocket-Protocol: wss\r\nAuthorization: Bearer %s\r\n\r\n"
                      % (path, sandbox.host, sandbox.port, base64.b64encode(os.urandom(16)).decode(),
                         sandbox.token())).encode())
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    except (ConnectionError, ssl.SSLError):
        pass                                   # a reset
    finally:
        sock.close()
    head, _, rest = data.partition(b"\r\n\r\n")
    assert head.startswith(b"HTTP/1.1 101"), head
    frames = []
    while len(rest) >= 2:
        length, start = rest[1] & 0x7F, 2
        if length >= 126:
            size = 2 if length == 126 else 8
            if len(rest) < 2 + size:
                break
            length, start = int.from_bytes(rest[2:2 + size], "big"), 2 + size
        if len(rest) < start + length:
            break
        frames.append((rest[0] & 0x0F, rest[start:start + length]))
        rest = rest[start + length:]
    return frames, rest


@pytest.mark.parametrize("fault, left_over", [
    ({"action": "drop", "after": 1}, False),
    ({"action": "drop", "after": 1, "abort": True}, False),
    ({"action": "cut", "after": 1}, True),
])
def test_broken_streams_end_without_a_close_frame(sandbox, fault, left_over):
    sandbox.stream_fault(run=RUN_RUNNING, **fault)
    frames, rest = raw_stream(sandbox, "/v3/models/%s/monitor" % RUN_RUNNING)
    assert [opcode for opcode, _ in frames] == [1]           # one text message, no close frame
    assert json.loads(frames[0][1])["status"]["state"] == "running"
    assert bool(rest) == left_over                           # cut: a frame header and half its payload


async def _watch_stream(sandbox, path, seconds, ping_every):
    """The kinds of what arrives on a stream within `seconds` while the
    client pings every `ping_every` seconds (None: never); "open" last when
    the stream was still open at the end."""
    async with aiohttp.ClientSession() as session:
        async with session.ws_connect(sandbox.monitor_url(path), protocols=("wss",),
                                      headers={"Authorization": "Bearer " + sandbox.token()},
                                      ssl=sandbox.ssl_context, autoping=False,
                                      autoclose=False) as ws:
            loop = asyncio.get_running_loop()
            end = loop.time() + seconds
            next_ping = loop.time() + (ping_every or seconds + 1)
            kinds = []
            while loop.time() < end:
                if loop.time() >= next_ping:
                    await ws.ping(b"p")
                    next_ping += ping_every
                try:
                    msg = await asyncio.wait_for(ws.receive(), max(0.01, min(end, next_ping)
                                                                  - loop.time()))
                except asyncio.TimeoutError:
                    continue
                kinds.append(msg.type)
                if msg.type in (aiohttp.WSMsgType.CLOSE, aiohttp.WSMsgType.CLOSED,
                                aiohttp.WSMsgType.ERROR):
                    return kinds
            return kinds + ["open"]


@pytest.mark.parametrize("fault, pongs", [(None, True), ({"action": "no_pong"}, False)])
def test_pings_are_answered_unless_a_fault_says_not(sandbox, fault, pongs):
    sandbox.run_control(RUN_RUNNING, state="pending", hold=True)
    if fault:
        sandbox.stream_fault(run=RUN_RUNNING, **fault)
    kinds = asyncio.run(_watch_stream(sandbox, "/v3/models/%s/monitor" % RUN_RUNNING, 1.5, 0.5))
    assert kinds[-1] == "open"
    assert (aiohttp.WSMsgType.PONG in kinds) == pongs


@pytest.mark.parametrize("ping_every, stays_open", [(None, False), (0.4, True)])
def test_an_idle_timeout_ends_silent_streams_and_pongs_count(sandbox, ping_every, stays_open):
    """A front end's idle time-out of 1 s: a silent stream ends without a
    close frame; one the client pings stays open."""
    sandbox.run_control(RUN_RUNNING, state="pending", hold=True)
    sandbox.stream_fault("idle", run=RUN_RUNNING, delay=1)
    kinds = asyncio.run(_watch_stream(sandbox, "/v3/models/%s/monitor" % RUN_RUNNING, 2.5,
                                      ping_every))
    assert kinds[0] == aiohttp.WSMsgType.TEXT                # the "pending" message
    assert (kinds[-1] == "open") == stays_open, kinds
    assert aiohttp.WSMsgType.CLOSE not in kinds


def test_stream_faults_match_their_run_and_times(sandbox):
    sandbox.stream_fault("close", run=EXPERIMENT_RUN, code=1011, times=2)
    sandbox.stream_fault("script", messages=[{"message": "any"}])
    assert stream(sandbox, "/v3/models/%s/monitor" % RUN_LOCATION).messages == ['{"message": "any"}']
    path = "/v3/experiments/%s/runs/%s/monitor" % (EXPERIMENT, EXPERIMENT_RUN)
    assert [stream(sandbox, path).code for _ in range(3)] == [1011, 1011, 1000]


def test_a_held_run_streams_until_a_control_ends_it(sandbox):
    sandbox.config(run_seconds=3600)
    guid = start_run(sandbox)["metadata"]["guid"]
    sandbox.run_control(guid, state="running", hold=True)
    seen = []

    def finish_after_metrics(text):
        seen.append(json.loads(text)["status"])
        if "metrics" in seen[-1] and len(seen) < 100:
            sandbox.run_control(guid, state="failed", message="Learner lost")

    result = stream(sandbox, "/v3/models/%s/monitor" % guid, on_message=finish_after_metrics)
    assert result.code == 1000
    assert seen[-1] == {"state": "failed", "message": "Learner lost", "current_at": seen[-1]["current_at"]}


# --- the object store -----------------------------------------------------------------

def s3_request(sandbox, method, path, key=None, secret=None, region="0", body=b"", tls=False,
               signed_path=None, sent_body=None, sign=True):
    """One request to the object store, signed by botocore's S3 signer (over
    signed_path and body, when signed_path or sent_body give what is sent
    instead)."""
    store = sandbox.object_store()
    base = store["https"] if tls else store["http"]
    req = AWSRequest(method=method, url=base + (signed_path or path), data=body)
    if sign:
        S3SigV4Auth(Credentials(key or store["access_key_id"], secret or store["secret_access_key"]),
                    "s3", region).add_auth(req)
    parts = urllib.parse.urlsplit(base)
    if tls:
        conn = http.client.HTTPSConnection(parts.hostname, parts.port, context=sandbox.ssl_context,
                                           timeout=60)
    else:
        conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=60)
    try:
        conn.request(method, path, body=body if sent_body is None else sent_body,
                     headers=dict(req.headers.items()))
        resp = conn.getresponse()
        return resp.status, resp.read()
    finally:
        conn.close()


def s3_error(body):
    doc = ET.fromstring(body)
    assert doc.tag == "Error" and doc.findtext("Message")
    return doc.findtext("Code")


@pytest.mark.parametrize("run, tls", [(RUN_LOCATION, True), (RUN_TARGET, False)])
def test_stored_results_of_seed_runs_are_read_with_a_signed_get(sandbox, run, tls):
    ref = sandbox.api("GET", "/v3/models/" + run).json()["entity"]["training_results_reference"]
    endpoint = ref["connection"]["endpoint_url"]
    assert endpoint.startswith("https://") == tls and "." in endpoint
    bucket = ref["target"]["bucket"] if "target" in ref else ref["location"]["bucket"]
    prefix = "" if "target" in ref else ref["location"]["model_location"]
    results = sandbox.results(run)["files"]
    for name in ("training-log.txt", "evaluation-metrics.txt"):
        status, body = s3_request(sandbox, "GET", "/%s/%s/%s" % (bucket, prefix, name), tls=tls,
                                  key=ref["connection"]["access_key_id"],
                                  secret=ref["connection"]["secret_access_key"])
        assert (status, body.decode()) == (200, results[name])
    for line in results["evaluation-metrics.txt"].splitlines():
        record = json.loads(line)
        assert isinstance(record["etimes"]["timestamp"]["value"], str)
        assert isinstance(record["etimes"]["iteration"]["value"], str)
        assert isinstance(record["grouplabel"], str)
        assert all(isinstance(v["value"], str) for v in record["values"].values())
    kinds = {k for line in results["evaluation-metrics.txt"].splitlines() for k in json.loads(line)["values"]}
    assert {"accuracy", "lr", "loss", "learning-rate"} <= kinds


@pytest.mark.parametrize("change, status, code", [
    ({"secret": "wrong-secret"}, 403, "SignatureDoesNotMatch"),
    ({"key": "AKIDUNKNOWN"}, 403, "InvalidAccessKeyId"),
    ({"path": "/%s/%s/training-log.txt" % (BUCKET, RUN_NO_RESULTS)}, 404, "NoSuchKey"),
    ({"path": "/%s/training-log.txt" % BUCKET}, 404, "NoSuchKey"),      # the key is "/training-log.txt"
    ({"path": "/no-such-bucket/x"}, 404, "NoSuchBucket"),
    ({"region": "us-east-1"}, 400, "AuthorizationHeaderMalformed"),
    ({"signed_path": "/%s/training-log.txt" % BUCKET}, 403, "SignatureDoesNotMatch"),  # "//" is signed
    ({"sent_body": b"x"}, 400, "XAmzContentSHA256Mismatch"),     # signed, but not this body
    ({"sign": False}, 403, "AccessDenied"),
])
def test_the_object_store_refuses_as_s3_does(sandbox, change, status, code):
    kw = dict(path="/%s//training-log.txt" % BUCKET)
    kw.update(change)
    got = s3_request(sandbox, "GET", **kw)
    assert got[0] == status and s3_error(got[1]) == code, got


def test_keys_are_kept_exactly_and_controls_write_results_into_the_store(sandbox):
    status, _ = s3_request(sandbox, "PUT", "/%s//notes/a%%20b.txt" % BUCKET, body=b"exact bytes\n")
    assert status == 200
    assert sandbox.get_object(BUCKET, "/notes/a b.txt") == b"exact bytes\n"
    assert s3_request(sandbox, "GET", "/%s//notes/a%%20b.txt" % BUCKET, tls=True) == (200, b"exact bytes\n")
    assert s3_request(sandbox, "GET", "/%s/notes/a%%20b.txt" % BUCKET)[0] == 404

    sandbox.set_results(RUN_NO_RESULTS, "other-bucket", "", {"training-log.txt": "l1\nl2\n"})
    assert s3_request(sandbox, "GET", "/other-bucket//training-log.txt") == (200, b"l1\nl2\n")
    assert s3_error(s3_request(sandbox, "GET", "/other-bucket//evaluation-metrics.txt")[1]) == "NoSuchKey"
    sandbox.delete_results(RUN_NO_RESULTS)
    assert s3_error(s3_request(sandbox, "GET", "/other-bucket//training-log.txt")[1]) == "NoSuchKey"
    assert [e["path"] for e in sandbox.object_store_requests()][:1] == ["/%s//notes/a%%20b.txt" % BUCKET]


def _region(endpoint_url):
    """The region a client takes from an endpoint: between the first two full stops."""
    rest = endpoint_url.split(".", 1)[1]
    return rest.split(".", 1)[0]


@pytest.mark.parametrize("given, form", [("https://s3.eu-de.example.net", "https"),
                                         ("http://s3.eu-de.example.net", "http"),
                                         ("s3.eu-de.example.net", "plain")])
def test_a_new_run_names_the_store_and_its_results_open_with_its_own_keys(sandbox, given, form):
    sandbox.config(run_seconds=3600)
    guid = start_run(sandbox, endpoint_url=given, key=("key-" + form, "secret-" + form))["metadata"]["guid"]
    sandbox.run_control(guid, state="completed")
    ref = sandbox.api("GET", "/v3/models/" + guid).json()["entity"]["training_results_reference"]
    store = sandbox.object_store()
    assert ref["connection"]["endpoint_url"] == store[form]
    status, body = s3_request(sandbox, "GET", "/%s/%s/training-log.txt" % (ref["location"]["bucket"], guid),
                              key="key-" + form, secret="secret-" + form, tls=form == "https",
                              region=_region(ref["connection"]["endpoint_url"]))
    assert status == 200 and body.decode().endswith("Training exit with exit code 0\n")


@pytest.mark.skipif(shutil.which("curl") is None, reason="curl is not installed")
@pytest.mark.parametrize("path, tls", [("/%s/%s/training-log.txt" % (BUCKET, RUN_LOCATION), True),
                                       ("/%s//training-log.txt" % BUCKET, False)])
def test_libcurl_sigv4_signatures_are_accepted(sandbox, path, tls):
    store = sandbox.object_store()
    url = (store["https"] if tls else store["http"]) + path
    proc = subprocess.run(
        ["curl", "-sS", "--cacert", sandbox.ca_file, "--aws-sigv4", "aws:amz:0:s3",
         "--user", "%s:%s" % (store["access_key_id"], store["secret_access_key"]),
         "-H", "x-amz-content-sha256: " + EMPTY_SHA256, "-w", "\n%{http_code}", url],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    body, _, code = proc.stdout.rpartition(b"\n")
    assert code == b"200", proc
    assert body == sandbox.get_object(BUCKET, path.split("/", 2)[2])
