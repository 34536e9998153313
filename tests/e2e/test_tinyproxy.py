"""The life cycle through a real forward proxy: tinyproxy (a Debian package)
on loopback, as https_proxy, open, with BasicAuth (the credentials in the
proxy's address) and with a short idle Timeout.  Every command of the table
must print exactly what it prints without a proxy, and its requests must
have gone through the proxy's tunnels.

Also: a wrong proxy password, a proxy address with the wrong scheme, and a
live stream held silent for longer than the proxy's idle Timeout.
"""

import collections
import json
import re
import time

import pytest

from conftest import start_plugin
from forward_proxies import Tinyproxy, running
from helpers import SEEDED_RUNS_LISTING, log_lines

RUNNING = "training-cifar0003"
DONE = "training-mnist0001"
MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01"
ONLINE = "c41d7e90-2b3a-4f5c-8d6e-9a0b1c2d3e01"
BUCKET = "training-results"
STARS71 = "*" * 71
IDLE_TIMEOUT = 3          # seconds: the Timeout of the "idle-timeout" proxy
CREDENTIALS = ("proxy-user", "proxy-pass-5b1")
PROXY_VARIABLES = ("https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy",
                   "HTTP_PROXY", "no_proxy", "NO_PROXY")

PROXIES = {
    "open": {},
    "basic-auth": {"credentials": CREDENTIALS},
    "idle-timeout": {"timeout": IDLE_TIMEOUT},
}


@pytest.fixture(scope="module", params=sorted(PROXIES))
def tinyproxy(request, tmp_path_factory):
    base = tmp_path_factory.mktemp("tinyproxy-" + request.param)
    with running(Tinyproxy(base, **PROXIES[request.param])) as proxy:
        yield proxy


def through(proxy, url=None):
    """The environment of a run with `url` (the proxy's own address by
    default) as https_proxy and no other proxy setting."""
    env = {name: None for name in PROXY_VARIABLES}
    env["https_proxy"] = url or proxy.own_url()
    return env


# --- the life cycle -------------------------------------------------------------------

Ctx = collections.namedtuple("Ctx", "sandbox tmp_path")
Case = collections.namedtuple("Case", "id words arrange expect")

MANIFEST_YML = """\
model_definition:
  name: mnist-run
  framework: {name: tensorflow, version: "1.5", runtimes: {name: python, version: "3.5"}}
  execution: {command: python3 train.py, compute_configuration: {name: k80}}
training_data_reference:
  name: data
  connection: {endpoint_url: "https://s3.example", access_key_id: k, secret_access_key: s}
  source: {bucket: mnist-in}
  type: s3
training_results_reference:
  name: results
  connection: {endpoint_url: "https://s3.example", access_key_id: k, secret_access_key: s}
  target: {bucket: mnist-out}
  type: s3
"""
ARCHIVE = b"PK\x05\x06" + bytes(18)
CONTENT = bytes(range(256)) * 800          # 200 KiB of model content
SCORE = {"deploymentId": ONLINE, "modelId": MODEL,
         "payload": {"fields": ["a", "b"], "values": [[1, 2.5]]}}
SCRIPT = [{"status": {"state": "running", "message": "first"}},
          {"status": {"state": "running", "message": "second"}}]


def new_ids(sandbox, family, known):
    return [r["metadata"]["guid"] for r in sandbox.resources(family)
            if r["metadata"]["guid"] not in known]


def expect_listing(ctx, _, result):
    assert result == (0, SEEDED_RUNS_LISTING, "")


def arrange_train(ctx):
    (ctx.tmp_path / "model.zip").write_bytes(ARCHIVE)
    (ctx.tmp_path / "manifest.yml").write_text(MANIFEST_YML)
    return {r["metadata"]["guid"] for r in ctx.sandbox.resources("training_runs")}


def expect_train(ctx, known, result):
    (run,) = new_ids(ctx.sandbox, "training_runs", known)
    assert result == (0, "Starting to train ...\nOK\nModel-ID is '%s'\n" % run, "")
    definition = ctx.sandbox.resources("training_definitions")[-1]
    version = definition["entity"]["training_definition_version"]["guid"]
    assert ctx.sandbox.content("training_definitions",
                               "%s/%s" % (definition["metadata"]["guid"], version)) == ARCHIVE


def arrange_stream(ctx):
    ctx.sandbox.stream_fault("script", run=RUNNING, code=1000, messages=SCRIPT)


def expect_stream(ctx, _, result):
    banner = "%s\nStarting to fetch 'status messages' for model-id '%s'\n%s\n" % (
        STARS71, RUNNING, STARS71)
    assert result == (0, banner + "".join("%s\n[--LOGS]      %s\n" % (
        json.dumps(m), m["status"]["message"]) for m in SCRIPT), "")


# How monitor tells, on standard error, that the run it followed completed.
ENDED = "Training run '%s' ended as completed\n"


def expect_stored(ctx, _, result):
    log = ctx.sandbox.get_object(BUCKET, DONE + "/training-log.txt").decode()
    ends = "\n\n%s\nSuccessfully fetched 'status messages' for model-id '%s'\n%s\n\n\n" % (
        STARS71, DONE, STARS71)
    banner = "%s\nStarting to fetch 'status messages' for model-id '%s'\n%s\n" % (
        STARS71, DONE, STARS71)
    assert result == (0, banner + "\n\n" + log_lines(log) + ends, ENDED % DONE)


def arrange_store(ctx):
    ctx.sandbox.config(content_seconds=0)
    (ctx.tmp_path / "model.tgz").write_bytes(CONTENT)
    (ctx.tmp_path / "meta.json").write_text('{"name": "digits", "framework": '
                                            '{"name": "tensorflow", "version": "1.5"}}')
    return {r["metadata"]["guid"] for r in ctx.sandbox.resources("models")}


def expect_store(ctx, known, result):
    (model,) = new_ids(ctx.sandbox, "models", known)
    assert result == (0, "Starting to store ...\nOK\nModel store successful. "
                         "Model-ID is '%s'.\n" % model, "")
    assert ctx.sandbox.content("models", model) == CONTENT


def expect_deploy(ctx, _, result):
    code, out, err = result
    assert (code, err) == (0, "")
    lines = out.splitlines()
    assert lines[0] == "Deploying the model with MODEL-ID '%s'..." % MODEL
    assert lines[-2:] == ["OK", "Deploy model successful"]
    assert any(d["entity"]["name"] == "through-a-proxy" for d in ctx.sandbox.resources("deployments"))


def arrange_score(ctx):
    (ctx.tmp_path / "score.json").write_text(json.dumps(SCORE))


def expect_score(ctx, _, result):
    (post,) = ctx.sandbox.requests("POST")
    answer = ctx.sandbox.api("POST", post["path"], body=post["body"],
                             headers={"Content-Type": "application/json"})
    assert result == (0, "Fetching scoring results for the deployment '%s' ...\n%s\n"
                         "OK\nScore request successful\n" % (ONLINE, answer.text), "")


def arrange_cut_download(ctx):
    ctx.sandbox.set_content("models", MODEL, CONTENT, "application/gzip")
    path = "/v3/ml_assets/models/%s/content" % MODEL
    ctx.sandbox.control("POST", "/cuts", json_body={"path": path, "at": [70_000]})
    return path


def expect_cut_download(ctx, path, result):
    assert result == (0, (
        "Downloading model metadata with MODEL-ID '{0}' ...\nOK\n"
        "Model metadata {0}-meta.txt downloaded successfully.\n"
        "Downloading model files content with MODEL-ID '{0}' ...\nOK\n"
        "Model content {0}-content.gzip downloaded successfully.\n").format(MODEL), "")
    assert (ctx.tmp_path / (MODEL + "-content.gzip")).read_bytes() == CONTENT
    assert [g.header("Range") for g in ctx.sandbox.requests("GET", path)] == [None, "bytes=70000-"]


CASES = [
    Case("list", ["list", "training-runs"], None, expect_listing),
    Case("train-with-upload", ["train", "model.zip", "manifest.yml"], arrange_train, expect_train),
    Case("live-monitor", ["monitor", "training-runs", RUNNING, "logs"], arrange_stream,
         expect_stream),
    Case("stored-results", ["monitor", "training-runs", DONE, "logs"], None, expect_stored),
    Case("store", ["store", "model.tgz", "meta.json"], arrange_store, expect_store),
    Case("deploy", ["deploy", MODEL, "through-a-proxy"], None, expect_deploy),
    Case("score", ["score", "score.json"], arrange_score, expect_score),
    Case("download-cut-and-resumed", ["models", "download", MODEL], arrange_cut_download,
         expect_cut_download),
]


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_life_cycle_through_tinyproxy(sandbox, ml, tmp_path, tinyproxy, case):
    ctx = Ctx(sandbox, tmp_path)
    arranged = case.arrange(ctx) if case.arrange else None
    target = "127.0.0.1:%d" % sandbox.port
    tunnels = tinyproxy.tunnels(target)
    result = tuple(ml(*case.words, env=through(tinyproxy)))
    case.expect(ctx, arranged, result)
    # Everything went through the proxy: the probe, the token, the requests.
    assert tinyproxy.tunnels(target) > tunnels, tinyproxy.events.read_text()
    if tinyproxy.credentials:
        assert tinyproxy.credentials[1] not in result[1] + result[2]


# --- failures -------------------------------------------------------------------------

@pytest.fixture(scope="module")
def guarded_proxy(tmp_path_factory):
    """tinyproxy with BasicAuth and its default (long) idle Timeout."""
    with running(Tinyproxy(tmp_path_factory.mktemp("tinyproxy-guarded"),
                           credentials=CREDENTIALS)) as proxy:
        yield proxy


def test_a_wrong_proxy_password_is_named(sandbox, ml, guarded_proxy):
    """The connectivity probe is refused the tunnel: the line names the
    proxy's refusal and its status; the password shows nowhere.  (tinyproxy
    1.11 answers a wrong password with 401, a missing one with 407.)"""
    wrong = guarded_proxy.url(credentials=(CREDENTIALS[0], "not-the-password"))
    code, out, err = ml("list", "training-runs", env=through(guarded_proxy, wrong))
    assert (code, out) == (1, "")
    assert re.fullmatch(r"FAILED\nCheck your internet connection\n\nCause: the proxy refused the "
                        r"tunnel with HTTP 40[17] \(https://127\.0\.0\.1:%d\)\.\n" % sandbox.port,
                        err), err
    assert "not-the-password" not in err
    assert sandbox.requests() == []


NO_HANG = 60    # seconds: far more than the set-up limit of 3 s below


def test_a_proxy_address_with_the_wrong_scheme_fails_soon_and_says_so(sandbox, ml, guarded_proxy):
    """TLS spoken to a plain HTTP proxy: it fails within the set-up limit,
    with a line naming the proxy and suggesting http://."""
    address = guarded_proxy.url("https", CREDENTIALS)
    code, out, err = ml("list", "training-runs", timeout=NO_HANG,
                        env=dict(through(guarded_proxy, address), ML_CONNECT_TIMEOUT="3"))
    assert (code, out) == (1, "")
    causes = [line for line in err.splitlines() if line.startswith("Cause: ")]
    assert causes, err
    assert re.search(r"proxy", causes[-1]) and "127.0.0.1:%d" % guarded_proxy.port in causes[-1]
    assert "http://" in causes[-1], err
    assert CREDENTIALS[1] not in err


@pytest.fixture(scope="module")
def idle_proxy(tmp_path_factory):
    with running(Tinyproxy(tmp_path_factory.mktemp("tinyproxy-idle"),
                           timeout=IDLE_TIMEOUT)) as proxy:
        yield proxy


def test_a_silent_run_is_followed_past_the_idle_timeout(sandbox, tmp_path, idle_proxy):
    """A run held pending (no message) for three times the proxy's idle
    Timeout, then completed: the stream's pings keep the tunnel open, and the
    run is followed to its end with exit status 0."""
    sandbox.run_control(RUNNING, state="pending", hold=True)
    env = {"https_proxy": idle_proxy.own_url(), "ML_STREAM_PING_INTERVAL": "1"}
    proc = start_plugin(sandbox, ["monitor", "training-runs", RUNNING, "logs"], tmp_path, env=env)
    try:
        time.sleep(3 * IDLE_TIMEOUT)
        sandbox.run_control(RUNNING, state="completed")
        out, err = proc.communicate(timeout=NO_HANG)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    out, err = out.decode(), err.decode()
    shown = "exit %d\n--- stdout\n%s--- stderr\n%s" % (proc.returncode, out, err)
    assert (proc.returncode, err) == (0, ENDED % RUNNING), shown
    assert out.endswith("[--LOGS]      Training completed successfully\n"), shown
