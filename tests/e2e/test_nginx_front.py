"""The whole life cycle through nginx as a TLS front end to the sandbox
(real_servers.py): every command of the table below through each variant of
FRONT_ENDS, with only nginx's CA trusted, so that nothing reaches the
sandbox but through nginx.  The object store's reads go through nginx too,
and their signatures still verify.  nginx's access log shows that each
variant did what it claims (HTTP version, TLS version, one request per
connection).  One nginx per variant for the whole module."""

import random
import re
import socket
import ssl
import time

import pytest
from conftest import Sandbox, run_ml
from helpers import SEEDED_RUNS_LISTING, log_lines
from real_servers import FRONT_ENDS, READ_TIMEOUT, NginxFront, nginx_binary

RUNNING = "training-cifar0003"
DONE = "training-mnist0001"
BUCKET = "training-results"
MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01"
ONLINE = "c41d7e90-2b3a-4f5c-8d6e-9a0b1c2d3e01"
CONTENT_PATH = "/v3/ml_assets/models/%s/content" % MODEL
SEEDED = {"training-mnist0001", "training-mnist0002", "training-cifar0003",
          "training-broken004", "training-stopped05"}

ARCHIVE = b"PK\x03\x04" + random.Random(11).randbytes(48 * 1024)    # under the 64k limit
BIG_ARCHIVE = b"PK\x03\x04" + random.Random(12).randbytes(100 * 1024 - 4)
DOWNLOAD = random.Random(13).randbytes(200_000)
CUT_AT = 70_000

MANIFEST = """\
model_definition:
  name: front-run
  framework: {name: tensorflow, version: "1.5", runtimes: {name: python, version: "3.5"}}
  execution: {command: python3 train.py, compute_configuration: {name: k80}}
training_data_reference:
  name: data
  connection: {endpoint_url: "https://s3.example", access_key_id: k, secret_access_key: s}
  source: {bucket: in}
  type: s3
training_results_reference:
  name: results
  connection: {endpoint_url: "https://s3.example", access_key_id: k, secret_access_key: s}
  target: {bucket: out}
  type: s3
"""
MODEL_JSON = '{"name": "front-model", "framework": {"name": "tensorflow", "version": "1.5"}}'
SCORE_JSON = ('{"deploymentId": "%s", "modelId": "%s", '
              '"payload": {"fields": ["a", "b"], "values": [[1, 2]]}}' % (ONLINE, MODEL))

STARS71 = "*" * 71


def banner(label, run, stars=71):
    line = "*" * stars
    return "%s\nStarting to fetch '%s' for model-id '%s'\n%s\n" % (line, label, run, line)


# --- the fixtures -------------------------------------------------------------------

@pytest.fixture(scope="module")
def fronts(sandbox_server):
    """fronts(name): nginx set up as FRONT_ENDS[name] in front of the
    session's sandbox, started when first asked for; one per variant for
    the module, all stopped at its end."""
    if nginx_binary() is None:
        pytest.skip("nginx is not installed (scripts/install-deps installs it)")
    store = Sandbox(sandbox_server).object_store()["https"]
    started = {}

    def get(name):
        if name not in started:
            started[name] = NginxFront(FRONT_ENDS[name], sandbox_server.env, store).start()
        return started[name]

    try:
        yield get
    finally:
        for running in started.values():
            running.stop()


@pytest.fixture(scope="module", params=sorted(FRONT_ENDS))
def front(request, fronts):
    return fronts(request.param)


def through(front, tmp_path):
    """A function that runs the plugin through nginx in the test's directory
    (via(*words, env=None)); its `mark` is where nginx's access log stood."""
    def run(*words, env=None, timeout=90):
        full = front.env()
        full.update(env or {})
        return run_ml(*words, env=full, cwd=tmp_path, timeout=timeout)

    run.mark = front.log_mark()
    return run


@pytest.fixture
def via(front, sandbox, tmp_path):
    return through(front, tmp_path)


def passed(front, mark):
    """What nginx passed on since `mark`; every entry checked against what
    the variant claims."""
    entries = front.entries(mark)
    variant = front.front_end
    for entry in entries:
        if entry["status"] == 101:      # a WebSocket upgrade is HTTP/1.1 whatever the variant
            assert entry["protocol"] == "HTTP/1.1", entry
        elif variant.protocol:
            assert entry["protocol"] == variant.protocol, entry
        if variant.tls:
            assert entry["tls"] == variant.tls, entry
        if variant.one_request_per_connection:
            assert entry["requests"] == 1, entry
    return entries


def new_run_ids(sandbox):
    return [r["metadata"]["guid"] for r in sandbox.resources("training_runs")
            if r["metadata"]["guid"] not in SEEDED]


def results_through(sandbox, run, url):
    """Point the run's stored results at the object store behind `url`."""
    runs = sandbox.resources("training_runs")
    for item in runs:
        if item["metadata"]["guid"] == run:
            item["entity"]["training_results_reference"]["connection"]["endpoint_url"] = url
    sandbox.put_resources("training_runs", runs)


# --- the life cycle -------------------------------------------------------------------

def case_list(sandbox, via, front, tmp_path):
    assert via("list", "training-runs") == (0, SEEDED_RUNS_LISTING, "")


def case_train_with_upload(sandbox, via, front, tmp_path):
    (tmp_path / "model.zip").write_bytes(ARCHIVE)
    (tmp_path / "manifest.yml").write_text(MANIFEST)
    code, out, err = via("train", "model.zip", "manifest.yml")
    (run_id,) = new_run_ids(sandbox)
    assert (code, out, err) == (0, "Starting to train ...\nOK\nModel-ID is '%s'\n" % run_id, "")
    (upload,) = [r for r in sandbox.requests("PUT") if r["path"].endswith("/content")]
    assert upload.raw_body == ARCHIVE


# How monitor tells, on standard error, that the run it followed completed.
ENDED = "Training run '%s' ended as completed\n"


def case_live_monitor(sandbox, via, front, tmp_path):
    sandbox.run_control(RUNNING, running_seconds=1)     # ends a second from now
    code, out, err = via("monitor", "training-runs", RUNNING)
    assert (code, err) == (0, ENDED % RUNNING)
    assert out.startswith(banner("status messages and metrics", RUNNING, 86))
    assert "[--LOGS]      Training completed successfully\n" in out
    assert "      phase    test    timestamp    " in out
    # nginx logs the upgrade when the stream's connection has closed, which
    # may be a moment after the plugin has gone
    deadline = time.monotonic() + 10
    while not any(e["status"] == 101 and e["uri"].endswith("/monitor")
                  for e in passed(front, via.mark)):
        assert time.monotonic() < deadline, "the stream did not go through nginx"
        time.sleep(0.1)


def case_stored_results(sandbox, via, front, tmp_path):
    results_through(sandbox, DONE, front.store_url)
    code, out, err = via("monitor", "training-runs", DONE, "logs")
    log = sandbox.get_object(BUCKET, "%s/training-log.txt" % DONE).decode()
    assert (code, err) == (0, ENDED % DONE)
    assert out == (banner("status messages", DONE) + "\n\n" + log_lines(log) + "\n\n%s\n%s\n%s\n\n\n"
                   % (STARS71, "Successfully fetched 'status messages' for model-id '%s'" % DONE,
                      STARS71))
    # signed for nginx's address, and checked by the store against what arrived
    reads = sandbox.object_store_requests()
    assert reads and all(r["error"] is None for r in reads), reads
    assert {r.header("Host") for r in reads} == {"127.0.0.1:%d" % front.store_port}


def case_store(sandbox, via, front, tmp_path):
    sandbox.config(content_seconds=0)
    (tmp_path / "model.tgz").write_bytes(ARCHIVE)
    (tmp_path / "meta.json").write_text(MODEL_JSON)
    code, out, err = via("store", "model.tgz", "meta.json")
    model_id = sandbox.resources("models")[-1]["metadata"]["guid"]
    assert (code, out, err) == (0, "Starting to store ...\nOK\nModel store successful. "
                                   "Model-ID is '%s'.\n" % model_id, "")
    assert sandbox.content("models", model_id) == ARCHIVE


def case_deploy(sandbox, via, front, tmp_path):
    code, out, err = via("deploy", MODEL, "behind-nginx")
    assert (code, err) == (0, "")
    lines = out.splitlines()
    assert lines[0] == "Deploying the model with MODEL-ID '%s'..." % MODEL
    assert lines[-2:] == ["OK", "Deploy model successful"]
    assert [d for d in sandbox.resources("deployments") if d["entity"]["name"] == "behind-nginx"]


def case_score(sandbox, via, front, tmp_path):
    (tmp_path / "score.json").write_text(SCORE_JSON)
    code, out, err = via("score", "score.json")
    (post,) = sandbox.requests("POST")
    answer = sandbox.api("POST", post["path"], body=post["body"],
                         headers={"Content-Type": "application/json"})
    assert (code, err) == (0, "")
    assert out == ("Fetching scoring results for the deployment '%s' ...\n%s\n"
                   "OK\nScore request successful\n" % (ONLINE, answer.text))


def case_download_cut_and_resumed(sandbox, via, front, tmp_path):
    sandbox.set_content("models", MODEL, DOWNLOAD, "application/gzip")
    sandbox.control("POST", "/cuts", json_body={"path": CONTENT_PATH, "at": [CUT_AT]})
    code, out, err = via("models", "download", MODEL)
    assert (code, err) == (0, "")
    assert out == ("Downloading model metadata with MODEL-ID '{0}' ...\nOK\n"
                   "Model metadata {0}-meta.txt downloaded successfully.\n"
                   "Downloading model files content with MODEL-ID '{0}' ...\nOK\n"
                   "Model content {0}-content.gzip downloaded successfully.\n").format(MODEL)
    assert (tmp_path / (MODEL + "-content.gzip")).read_bytes() == DOWNLOAD
    first, again = sandbox.requests("GET", CONTENT_PATH)
    assert first.header("Range") is None
    # the part nginx had passed on before the cut reached it is not asked again
    assert re.fullmatch(r"bytes=\d+-", again.header("Range") or ""), again.header("Range")
    assert 0 < int(again.header("Range")[6:-1]) <= CUT_AT


LIFE_CYCLE = [case_list, case_train_with_upload, case_live_monitor, case_stored_results,
              case_store, case_deploy, case_score, case_download_cut_and_resumed]


@pytest.mark.parametrize("case", LIFE_CYCLE, ids=lambda c: c.__name__[len("case_"):])
def test_life_cycle_through_the_front_end(sandbox, front, via, tmp_path, case):
    case(sandbox, via, front, tmp_path)
    assert passed(front, via.mark), "nothing went through nginx"


def handshake(front, version=None):
    """A TLS handshake with nginx offering h2 and http/1.1 (and only
    `version`, when given): (TLS version, ALPN choice)."""
    context = ssl.create_default_context(cafile=front.ca_file)
    context.set_alpn_protocols(["h2", "http/1.1"])
    if version is not None:
        context.minimum_version = context.maximum_version = version
    with socket.create_connection(("127.0.0.1", front.service_port), timeout=10) as raw:
        with context.wrap_socket(raw, server_hostname="localhost") as tls:
            return tls.version(), tls.selected_alpn_protocol()


def test_the_front_end_is_what_it_claims(front):
    """The variant as a client sees it: its ALPN choice and TLS versions."""
    version, alpn = handshake(front)
    assert alpn == ("h2" if front.front_end.listen.strip() == "http2" else "http/1.1")
    assert version == (front.front_end.tls or "TLSv1.3")
    if front.front_end.tls:
        other = {"TLSv1.2": ssl.TLSVersion.TLSv1_3, "TLSv1.3": ssl.TLSVersion.TLSv1_2}
        with pytest.raises(ssl.SSLError):
            handshake(front, other[front.front_end.tls])


# --- what other work will show (expected to fail until then) ------------------------------

def hold_pending(sandbox, seconds):
    """RUNNING waits `seconds` in "pending" (its stream silent meanwhile),
    then runs a second and completes."""
    sandbox.run_control(RUNNING, state="pending", pending_seconds=seconds, running_seconds=1)


def test_a_run_silent_past_the_idle_timeout_is_followed_to_its_end(sandbox, fronts, tmp_path):
    via = through(fronts("read-timeout-3s"), tmp_path)
    hold_pending(sandbox, 3 * READ_TIMEOUT)
    code, out, err = via("monitor", "training-runs", RUNNING, env={"ML_STREAM_PING_INTERVAL": "1"})
    assert code == 0, err
    assert "[--LOGS]      Training completed successfully\n" in out
    assert not re.search(r"\bcut\b", err, re.I), err


def test_a_body_over_the_front_ends_limit_names_413_and_its_size(sandbox, fronts, tmp_path):
    front = fronts("body-64k")
    via = through(front, tmp_path)
    (tmp_path / "model.zip").write_bytes(BIG_ARCHIVE)
    (tmp_path / "manifest.yml").write_text(MANIFEST)
    code, out, err = via("train", "model.zip", "manifest.yml")
    assert out.startswith("Starting to train ...\n")
    assert re.search(r"\b413\b", err), err
    assert re.search(r"\b%d\b" % len(BIG_ARCHIVE), err), err
    assert any(e["status"] == 413 for e in front.entries(via.mark))


def silent_past_the_timeout(sandbox):
    hold_pending(sandbox, 3 * READ_TIMEOUT)
    return {"ML_STREAM_PING_INTERVAL": "10"}    # no ping before nginx gives up


def dropped_behind_the_front_end(sandbox):
    sandbox.stream_fault("drop", run=RUNNING, after=1)
    return {}


@pytest.mark.parametrize("name,cause", [
    ("read-timeout-3s", silent_past_the_timeout),
    ("http1.1", dropped_behind_the_front_end),
], ids=["idle timeout of nginx", "service gone behind nginx"])
def test_a_stream_cut_without_a_close_frame_is_told(sandbox, fronts, tmp_path, name, cause):
    via = through(fronts(name), tmp_path)
    env = dict(cause(sandbox), ML_STRICT_EXIT="1")
    code, out, err = via("monitor", "training-runs", RUNNING, env=env)
    assert out.startswith(banner("status messages and metrics", RUNNING, 86))
    assert re.search(r"\bcut\b", err, re.I), err
    assert "monitor training-runs %s" % RUNNING in err, err
    assert code == 1
