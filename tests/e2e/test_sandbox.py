"""Tests of the sandbox itself, with Python's own HTTPS client."""

import asyncio
import base64
import hashlib
import http.client
import json
import re
import signal
import sys
from pathlib import Path
from unittest import mock

import pytest

from conftest import SANDBOX_RUN, Sandbox, SandboxProcess
from helpers import TD

SEED_RUN_COMPLETED = "training-mnist0001"
SEED_RUN_RUNNING = "training-cifar0003"
SEED_MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01"
SEED_DEPLOYMENT = "c41d7e90-2b3a-4f5c-8d6e-9a0b1c2d3e01"
SEED_EXPERIMENT = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6a01"
SEED_LIBRARY = "46dc9cf1-252f-424b-b52d-5cdd98149801"
SEED_RUNTIME = "0f3e2d1c-7b6a-4958-8a7b-6c5d4e3f2a01"


def assert_error_body(reply, status):
    assert reply.status == status, reply
    body = reply.json()
    assert isinstance(body["trace"], str) and body["trace"]
    assert isinstance(body["errors"][0]["code"], str)
    assert isinstance(body["errors"][0]["message"], str) and body["errors"][0]["message"]
    return body["errors"][0]


def run_manifest(sandbox, def_guid, ver_guid, name="sandbox-test-run"):
    conn = {"endpoint_url": sandbox.base_url, "access_key_id": "k", "secret_access_key": "s"}
    return {
        "model_definition": {
            "name": name,
            "framework": {"name": "tensorflow", "version": "1.5",
                          "runtimes": [{"name": "python", "version": "3.5"}]},
            "execution": {"command": "python3 train.py", "compute_configuration": {"name": "k80"}},
            "definition_href": "%s%s/%s/versions/%s" % (sandbox.base_url, TD, def_guid, ver_guid),
        },
        "training_data_reference": {"name": "data", "type": "s3", "connection": conn,
                                    "source": {"bucket": "in"}},
        "training_results_reference": {"name": "results", "type": "s3", "connection": conn,
                                       "target": {"bucket": "out"}},
    }


def create_definition(sandbox, content=b"PK\x03\x04zip bytes \xff\x00"):
    reply = sandbox.api("POST", TD, instance=True, json_body={
        "name": "def", "description": "d",
        "framework": {"name": "tensorflow", "version": "1.5",
                      "runtimes": [{"name": "python", "version": "3.5"}]},
        "training_data_reference": [{"name": "data", "type": "s3", "source": {"bucket": "in"}}]})
    assert reply.status == 201, reply
    doc = reply.json()
    def_guid = doc["metadata"]["guid"]
    ver = doc["entity"]["training_definition_version"]
    assert doc["metadata"]["url"] == sandbox.url("%s/%s" % (TD, def_guid))
    assert ver["url"] == sandbox.url("%s/%s/versions/%s" % (TD, def_guid, ver["guid"]))
    put = sandbox.api("PUT", ver["url"] + "/content", body=content, instance=True,
                      headers={"Content-Type": "application/octet-stream"})
    assert put.status == 200, put
    return def_guid, ver["guid"]


@pytest.mark.parametrize("auth, status", [
    (("sandbox-user", "sandbox-password"), 200),
    (("sandbox-user", "wrong"), 401),
    (("someone-else", "sandbox-password"), 401),
    (None, 401),
])
def test_token_needs_the_configured_basic_credentials(sandbox, auth, status):
    reply = sandbox.http("GET", "/v3/identity/token", basic=auth)
    if status == 200:
        assert reply.status == 200
        token = reply.json()["token"]
        assert isinstance(token, str) and token
        assert sandbox.http("GET", "/v3/models", token=token).status == 200
    else:
        assert_error_body(reply, 401)


@pytest.mark.parametrize("authorization", [None, "Bearer not-issued", "Basic c2FuZGJveC11c2Vy",
                                           "bearer {token}"])
def test_service_paths_refuse_requests_without_an_issued_token(sandbox, authorization):
    headers = {}
    if authorization:
        headers["Authorization"] = authorization.format(token=sandbox.token())
    assert_error_body(sandbox.http("GET", "/v3/models", headers=headers), 401)


@pytest.mark.parametrize("list_path, member, seed_guid", [
    ("/v3/models", "resources", SEED_RUN_COMPLETED),
    (TD + "?limit=1000", "resources", "8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d03"),
    ("/v3/qorix_instances/sandbox-instance/published_models", "resources", SEED_MODEL),
    ("/v3/ml_assets/models", "resources", SEED_MODEL),
    ("/v3/qorix_instances/sandbox-instance/deployments", "resources", SEED_DEPLOYMENT),
    ("/v3/experiments", "resources", SEED_EXPERIMENT),
    ("/v3/libraries", "resources", SEED_LIBRARY),
    ("/v3/runtimes", "resources", SEED_RUNTIME),
])
def test_seed_resources_are_listed_and_their_urls_lead_back_to_them(sandbox, list_path, member,
                                                                    seed_guid):
    reply = sandbox.api("GET", list_path)
    assert reply.status == 200, reply
    items = reply.json()[member]
    assert seed_guid in [i["metadata"]["guid"] for i in items]
    for item in items:
        assert item["metadata"]["created_at"].endswith("Z")
        assert sandbox.api("GET", item["metadata"]["url"]).json() == item


def test_seed_has_runs_in_several_states_frameworks_and_hidden_definition_kinds(sandbox):
    states = {r["metadata"]["guid"]: r["entity"]["status"]["state"]
              for r in sandbox.api("GET", "/v3/models").json()["resources"]}
    assert states[SEED_RUN_COMPLETED] == "completed"
    assert states[SEED_RUN_RUNNING] == "running"
    assert {"failed", "canceled"} <= set(states.values())
    frameworks = sandbox.api("GET", "/v3/models/frameworks").json()["frameworks"]
    assert all({"name", "version", "runtimes"} <= set(f) for f in frameworks)
    names = {d["entity"]["framework"]["name"] for d in sandbox.api("GET", TD).json()["resources"]}
    assert {"MLlib", "QORIX", "tensorflow"} <= names


@pytest.mark.parametrize("fault, check", [
    ({"status": 503, "body": '{"description": "busy"}', "headers": {"X-Fault": "1"}},
     lambda r: r.status == 503 and r.json() == {"description": "busy"} and r.header("X-Fault") == "1"),
    ({"status": 500},
     lambda r: r.status == 500 and r.json()["errors"][0]["message"]),
    ({"status": 502, "body": "<html>bad gateway</html>", "content_type": "text/html"},
     lambda r: r.status == 502 and r.text == "<html>bad gateway</html>"
     and r.header("Content-Type").startswith("text/html")),
    ({"action": "delay", "delay": 0, "status": 418}, lambda r: r.status == 418),
])
def test_a_queued_answer_is_given_times_times_then_the_normal_one(sandbox, fault, check):
    sandbox.fault("/v3/models", method="GET", times=2, **fault)
    for _ in range(2):
        assert check(sandbox.api("GET", "/v3/models"))
    assert sandbox.api("GET", "/v3/models").status == 200
    assert sandbox.faults() == []


@pytest.mark.parametrize("action, error", [
    ("drop", http.client.RemoteDisconnected),
    ("short_body", http.client.IncompleteRead),
])
def test_broken_connection_faults(sandbox, action, error):
    sandbox.fault(path_prefix="/v3/models/", action=action, status=200, body='{"metadata":')
    assert sandbox.api("GET", "/v3/models").status == 200          # prefix does not match
    with pytest.raises(error):
        sandbox.api("GET", "/v3/models/" + SEED_RUN_COMPLETED)
    assert sandbox.api("GET", "/v3/models/" + SEED_RUN_COMPLETED).status == 200


LIBRARY = "46dc9cf1-252f-424b-b52d-5cdd98149801"


def test_content_is_served_with_ranges_and_cut_by_rules(sandbox):
    path = "/v3/libraries/%s/content" % LIBRARY
    data = bytes(range(256)) * 40
    sandbox.set_content("libraries", LIBRARY, data, "application/gzip")
    etag = '"%s"' % hashlib.md5(data).hexdigest()

    def get(**headers):
        return sandbox.api("GET", path, headers=dict(headers, Accept="application/gzip"))

    whole = get()
    assert (whole.status, whole.header("ETag"), whole.header("Accept-Ranges")) == (200, etag, "bytes")
    part = get(Range="bytes=1000-", **{"If-Range": etag})
    assert (part.status, part.header("Content-Range"), part.body) == \
        (206, "bytes 1000-10239/10240", data[1000:])
    assert get(Range="bytes=1000-", **{"If-Range": '"other"'}).status == 200
    assert get(Range="bytes=10240-").header("Content-Range") == "bytes */10240"

    sandbox.control("POST", "/cuts", json_body={"path": path, "at": [100, 5000]})
    with pytest.raises(http.client.IncompleteRead) as cut:
        get()
    assert len(cut.value.partial) == 100
    with pytest.raises(http.client.IncompleteRead) as cut:
        get(Range="bytes=100-", **{"If-Range": etag})
    assert len(cut.value.partial) == 4900
    assert get().body == data
    (rule,) = sandbox.control("GET", "/cuts")
    assert (rule["cuts_done"], rule["requests"], rule["at"]) == (2, 3, [])


def test_faults_match_method_and_exact_path(sandbox):
    sandbox.fault("/v3/models", method="DELETE", status=500)
    sandbox.fault("/v3/identity/token", status=500)
    assert sandbox.http("GET", "/v3/identity/token", basic=("x", "y")).status == 500
    assert sandbox.api("GET", "/v3/models").status == 200
    assert [f["method"] for f in sandbox.faults()] == ["DELETE"]


def test_request_log_keeps_raw_paths_queries_headers_and_bodies(sandbox):
    token = sandbox.token()
    sandbox.clear_requests()
    sandbox.http("PUT", "/v3/models/a%20b%2Fc?x=1&y=%2F", body=b"\xff\x00\x01", token=token,
                 headers={"X-Mixed-Case": "one", "Content-Type": "application/octet-stream"})
    sandbox.http("POST", "/v3/models?", body="caf\u00e9", token=token,
                 headers={"ML-Instance-ID": "sandbox-instance"})
    sandbox.http("GET", "/_sandbox/config")
    log = sandbox.requests()
    assert [(e["method"], e["path"], e["query"]) for e in log] == [
        ("PUT", "/v3/models/a%20b%2Fc", "x=1&y=%2F"), ("POST", "/v3/models", "")]
    first, second = log
    assert ["X-Mixed-Case", "one"] in first["headers"]
    assert first.header("authorization") == "Bearer " + token
    assert first["body_base64"] and first.raw_body == b"\xff\x00\x01"
    assert not second["body_base64"] and second["body"] == "caf\u00e9"
    assert first["status"] == 405 and second["status"] == 415
    sandbox.clear_requests()
    assert sandbox.requests() == []


def test_reset_restores_seed_settings_and_clears_faults_and_log(sandbox):
    before = sandbox.api("GET", "/v3/models").json()
    assert sandbox.api("DELETE", "/v3/models/" + SEED_RUN_COMPLETED).status == 204
    sandbox.put_resources("experiments", [{"entity": {}}])
    sandbox.config(page_size=1, error_shape="description")
    sandbox.fault("/v3/libraries", status=500, times=0)
    sandbox.reset()
    assert sandbox.requests() == [] and sandbox.faults() == []
    assert sandbox.config()["page_size"] > 1
    assert sandbox.api("GET", "/v3/models").json() == before
    assert SEED_EXPERIMENT in [e["metadata"]["guid"] for e in sandbox.resources("experiments")]


@pytest.mark.parametrize("shape, expected", [
    ("list", lambda b: b["errors"][0]["message"]),
    ("nested", lambda b: b["errors"]["errors"][0]["message"]),
    ("description", lambda b: b["description"]),
])
def test_error_shape_setting(sandbox, shape, expected):
    sandbox.config(error_shape=shape)
    body = sandbox.api("GET", "/v3/models/nope").json()
    assert "nope" in expected(body) and body["trace"]


def test_training_definitions_page_through_full_next_urls(sandbox):
    defs = [{"metadata": {"guid": "d%d" % i, "url": "u", "created_at": "2020-01-0%dT00:00:00Z" % i},
             "entity": {"name": "n%d" % i, "framework": {"name": "f", "version": "1"}}}
            for i in range(1, 6)]
    sandbox.put_resources("training_definitions", defs)
    sandbox.config(page_size=2)
    sandbox.clear_requests()
    pages, url = [], TD + "?limit=1000"
    while url:
        page = sandbox.api("GET", url).json()
        pages.append([d["metadata"]["guid"] for d in page["resources"]])
        url = page.get("next", {}).get("url")
        assert url is None or url.startswith(sandbox.base_url + TD + "?")
    assert pages == [["d1", "d2"], ["d3", "d4"], ["d5"]]
    assert len(sandbox.requests(method="GET", path=TD)) == 3


def test_train_flow_records_content_and_runs_advance_by_control(sandbox):
    sandbox.config(run_seconds=3600)
    content = b"PK\x03\x04\x00\xffmodel"
    def_guid, ver_guid = create_definition(sandbox, content)
    assert sandbox.content("training_definitions", "%s/%s" % (def_guid, ver_guid)) == content
    reply = sandbox.api("POST", "/v3/models", instance=True,
                        json_body=run_manifest(sandbox, def_guid, ver_guid))
    assert reply.status == 202, reply
    run = reply.json()
    guid = run["metadata"]["guid"]
    assert run["entity"]["status"]["state"] == "pending"
    assert run["entity"]["training_results_reference"]["location"] == {"bucket": "out",
                                                                        "model_location": guid}
    assert sandbox.api("GET", "/v3/models/" + guid).json()["entity"]["status"]["state"] == "pending"
    sandbox.run_control(guid, state="completed")
    done = sandbox.api("GET", "/v3/models/" + guid).json()["entity"]["status"]
    assert done["state"] == "completed" and done["completed_at"]
    results = sandbox.results(guid)
    assert results["bucket"] == "out"
    assert results["keys"]["training-log.txt"] == guid + "/training-log.txt"
    for line in results["files"]["evaluation-metrics.txt"].splitlines():
        assert json.loads(line)["etimes"]["iteration"]["value"]


@pytest.mark.parametrize("change, status", [
    (lambda m: m["model_definition"].pop("name"), 400),
    (lambda m: m["model_definition"].update(definition_href="https://x/v3/ml_assets/"
                                            "training_definitions/nope/versions/nope"), 400),
    (lambda m: m["model_definition"].update(definition_href=m["model_definition"]
                                            ["definition_href"] + "/content"), 400),
    (lambda m: m["model_definition"]["framework"].update(version=1.5), 400),
    (lambda m: m["model_definition"]["framework"].update(runtimes={"name": "python"}), 400),
    (lambda m: m.pop("training_results_reference"), 400),
    (lambda m: None, 202),
])
def test_starting_a_run_refuses_what_the_service_would(sandbox, change, status):
    def_guid, ver_guid = create_definition(sandbox)
    manifest = run_manifest(sandbox, def_guid, ver_guid)
    change(manifest)
    reply = sandbox.api("POST", "/v3/models", json_body=manifest, instance=True)
    assert reply.status == status, reply
    if status == 400:
        assert_error_body(reply, 400)


def test_cancel_and_delete_a_run(sandbox):
    cancel = {"op": "replace", "path": "/status/state", "value": "cancel"}
    path = "/v3/models/" + SEED_RUN_RUNNING
    assert sandbox.api("PATCH", path, json_body=[cancel]).status == 400
    assert sandbox.api("PATCH", path, json_body=cancel).status == 204
    assert sandbox.api("GET", path).json()["entity"]["status"]["state"] == "canceled"
    assert sandbox.api("PATCH", path, json_body=cancel).status == 400     # already ended
    assert sandbox.api("DELETE", path).status == 204
    for method in ("GET", "DELETE", "PATCH"):
        assert_error_body(sandbox.api(method, path, json_body=cancel), 404)


def test_model_content_status_deployments_and_scoring(sandbox):
    sandbox.config(content_seconds=3600)
    created = sandbox.api("POST", "/v3/ml_assets/models", instance=True, json_body={
        "name": "m", "framework": {"name": "tensorflow", "version": "1.5"}})
    assert created.status == 201, created
    guid = created.json()["metadata"]["guid"]
    vid = created.json()["entity"]["model_version"]["guid"]
    put = sandbox.api("PUT", "/v3/ml_assets/models/%s/versions/%s/content" % (guid, vid),
                      body=b"\x1f\x8bgz", instance=True,
                      headers={"Content-Type": "application/octet-stream"})
    assert put.status == 200, put
    assert sandbox.content("models", guid) == b"\x1f\x8bgz"

    def content_state():
        doc = sandbox.api("GET", "/v3/ml_assets/models/" + guid).json()
        return doc["entity"]["model_version"]["content_status"]["state"]

    assert content_state() == "uploading"
    deployments = "/v3/qorix_instances/sandbox-instance/published_models/%s/deployments" % guid
    sandbox.model_content_status(guid, "failed")
    assert content_state() == "failed"
    assert sandbox.api("POST", deployments, json_body={"type": "online", "name": "d"}).status == 400
    sandbox.model_content_status(guid, "persisted")
    online = sandbox.api("POST", deployments, json_body={"type": "online", "name": "d"})
    assert online.status == 201, online
    entity = online.json()["entity"]
    assert entity["status_details"]["status"] == "DEPLOY_SUCCESS"
    assert entity["scoring_url"] == sandbox.url("%s/%s/online" % (deployments,
                                                                  online.json()["metadata"]["guid"]))
    score = sandbox.api("POST", entity["scoring_url"],
                        json_body={"fields": ["a", "b"], "values": [[1, 2], [30, 40]]})
    assert score.status == 200, score
    assert score.json()["fields"] == ["a", "b", "prediction", "probability"]
    assert [row[:2] for row in score.json()["values"]] == [[1, 2], [30, 40]]

    spark = base64.b64encode(json.dumps({"user": "u"}).encode()).decode()
    batch = {"type": "batch", "name": "b", "input": {"source": {"bucket": "i"}}, "output": None}
    for header, status in ((spark, 202), ("not base64!", 400)):
        reply = sandbox.api("POST", deployments, json_body=batch,
                            headers={"X-Spark-Service-Instance": header})
        assert reply.status == status, reply
    assert sandbox.api("GET", "/v3/qorix_instances/other/deployments").status == 404


def test_experiment_run_follows_its_training_runs(sandbox):
    sandbox.config(run_seconds=3600)
    exp = "/v3/experiments/" + SEED_EXPERIMENT
    started = sandbox.api("POST", exp + "/runs")
    assert started.status == 200, started
    run_path = "%s/runs/%s" % (exp, started.json()["metadata"]["guid"])
    statuses = started.json()["entity"]["training_statuses"]
    assert [s["training_reference_name"] for s in statuses] == ["model1", "model2"]
    for s in statuses:
        sandbox.run_control(s["training_guid"], state="completed")
        if s is statuses[0]:
            assert sandbox.api("GET", run_path).json()["entity"]["experiment_run_status"]["state"] \
                == "running"
    doc = sandbox.api("GET", run_path).json()["entity"]
    assert doc["experiment_run_status"]["state"] == "completed"
    assert [s["state"] for s in doc["training_statuses"]] == ["completed", "completed"]


def test_training_service_model_list(sandbox):
    good = ("harbex-user", "harbex-password")
    path = "/v1/models?version=2017-02-13"
    ok = sandbox.http("GET", path, basic=good, headers={"X-Kelvane-Userinfo": "nimbrel-instance-id=u"})
    assert ok.status == 200
    assert SEED_RUN_COMPLETED in [m["model_id"] for m in ok.json()["models"]]
    bad = sandbox.http("GET", path, basic=("harbex-user", "x"),
                       headers={"X-Kelvane-Userinfo": "nimbrel-instance-id=u"})
    assert bad.status == 401 and set(bad.json()) == {"code", "description", "error"}


EXPORTED = ["ML_ENV", "ML_USERNAME", "ML_PASSWORD", "ML_INSTANCE", "ML_PROBE_URL", "SSL_CERT_FILE",
            "HARBEX_URL", "HARBEX_USERNAME", "HARBEX_PASSWORD"]


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM])
def test_start_up_contract_and_clean_exit(tmp_path, sig):
    proc = SandboxProcess(None, tmp_path / "log", ["--username", "u 1", "--instance", "i-9"]).start()
    try:
        env = proc.env
        assert list(env) == EXPORTED
        assert re.fullmatch(r"https://127\.0\.0\.1:\d+", env["ML_ENV"])
        assert env["ML_PROBE_URL"] == env["ML_ENV"] + "/_sandbox/probe"
        assert env["HARBEX_URL"] == env["ML_ENV"]
        assert (env["ML_USERNAME"], env["ML_INSTANCE"]) == ("u 1", "i-9")
        state_dir = Path(env["SSL_CERT_FILE"]).parent
        assert Path(env["SSL_CERT_FILE"]).name == "ca.pem"
        box = Sandbox(proc)                 # verifies the server against the exported CA
        assert box.http("GET", "/_sandbox/probe").text == "ok"
        assert box.token()
    finally:
        code = proc.stop(sig)
    assert code == 0
    assert not state_dir.exists()
    assert (tmp_path / "log").read_text() == ""


@pytest.mark.parametrize("peer, status", [("10.1.2.3", 403), ("192.168.0.9", 403), ("127.0.0.1", 200),
                                          ("::1", 200)])
def test_controls_answer_loopback_peers_only(peer, status):
    sys.path.insert(0, str(SANDBOX_RUN.parent))
    from aiohttp import web
    from aiohttp.test_utils import make_mocked_request
    from mlsandbox import app, state

    transport = mock.Mock()
    transport.get_extra_info.side_effect = lambda name, default=None: \
        (peer, 4242) if name == "peername" else default
    request = make_mocked_request("POST", "/_sandbox/reset", transport=transport)
    guard = app.make_middlewares(state.SandboxState(state.Config(), "https://x"))[1]

    async def handler(_):
        return web.Response(text="ok")

    assert asyncio.run(guard(request, handler)).status == status
