"""Deployments: the deploy command (online and batch, after the content
wait), and listing, showing and deleting deployments."""

import base64
import json
import re

import pytest

MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01"
OTHER_MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a02"
ONLINE = "c41d7e90-2b3a-4f5c-8d6e-9a0b1c2d3e01"
BATCH = "c41d7e90-2b3a-4f5c-8d6e-9a0b1c2d3e02"
INSTANCE_PATH = "/v3/qorix_instances/sandbox-instance"
MODEL_DEPLOYMENTS = INSTANCE_PATH + "/published_models/%s/deployments" % MODEL

DEPLOY_USAGE = """NAME:
   deploy - Deploy a model with the given name
USAGE:
   nb ml deploy MODEL-ID DEPLOYMENT-NAME
   nb ml deploy -b MODEL-ID DEPLOYMENT-NAME <path to batch json>
    -b - Enable batch deployment mode
"""


def rows(out):
    """The table lines of the output, each as its list of cells."""
    return [re.split(r" {3,}", line.strip()) for line in out.splitlines() if "   " in line]


def deployment_posts(sandbox):
    return [r for r in sandbox.requests("POST") if r["path"].endswith("/deployments")]


def deployment(guid, model, created_at, **entity):
    base = {"name": "dep-" + guid, "type": "online", "model_type": "tensorflow-1.5",
            "runtime_environment": "python-3.5", "published_model": {"guid": model}}
    base.update(entity)
    return {"metadata": {"guid": guid, "url": "https://x/" + guid, "created_at": created_at},
            "entity": base}


# --- deploy -------------------------------------------------------------------------

@pytest.mark.parametrize("words", [
    ["deploy"],
    ["deploy", MODEL],
    ["deploy", MODEL, "name", "/no/such/batch.json"],   # three words without -b
    ["deploy", "-b", MODEL, "name", "batch.json", "x"],
])
def test_deploy_usage_sends_nothing(ml, sandbox, words):
    code, out, err = ml(*words)
    assert (code, out, err) == (0, DEPLOY_USAGE, "")
    assert sandbox.requests() == []


@pytest.mark.parametrize("flag", [[], ["-b"]])   # -b with two words is online too
def test_online_deploy_after_the_content_wait(ml, sandbox, flag):
    code, out, err = ml("deploy", *flag, MODEL, "my <online>")
    assert (code, err) == (0, "")
    lines = out.splitlines()
    assert lines[0] == "Deploying the model with MODEL-ID '%s'..." % MODEL
    assert lines[-2:] == ["OK", "Deploy model successful"]

    [post] = deployment_posts(sandbox)
    assert post["path"] == MODEL_DEPLOYMENTS
    assert post["body"] == '{"type":"online","name":"my \\u003conline\\u003e"}'
    assert post.header("Content-Type") == "application/json"
    assert post.header("X-Qorix-User-Client") == "CLI"
    assert post.header("ML-Instance-ID") is None
    assert post.header("X-Spark-Service-Instance") is None
    # The content was checked first; the request has a token of its own.
    status_gets = sandbox.requests("GET", "/v3/ml_assets/models/" + MODEL)
    assert status_gets and status_gets[-1]["seq"] < post["seq"]
    tokens = sandbox.requests("GET", "/v3/identity/token")
    assert tokens[-1]["seq"] > status_gets[-1]["seq"]

    created = [d for d in sandbox.resources("deployments")
               if d["entity"]["name"] == "my <online>"][0]
    e = created["entity"]
    assert rows(out) == [
        ["DeploymentId", created["metadata"]["guid"]],
        ["Scoring endpoint", e["scoring_url"]],
        ["Name", "my <online>"],
        ["Type", e["model_type"]],
        ["Runtime", e["runtime_environment"]],
        ["Status", "DEPLOY_SUCCESS"],
        ["Created at", created["metadata"]["created_at"]],
    ]


def test_batch_deploy_sends_input_output_and_spark_credentials(ml, sandbox, tmp_path):
    creds = {"user": "u", "password": "p<&>", "cluster": {"url": "https://spark", "n": 2}}
    (tmp_path / "batch.yml").write_text(
        "input:\n  type: s3\n  source:\n    bucket: in\n"
        "sparkCredentials:\n"
        "  user: u\n  password: p<&>\n  cluster:\n    url: https://spark\n    n: 2\n")
    code, out, err = ml("deploy", "-b", MODEL, "nightly", "batch.yml")
    assert (code, err) == (0, "")

    [post] = deployment_posts(sandbox)
    assert post["path"] == MODEL_DEPLOYMENTS
    assert post["body"] == ('{"type":"batch","name":"nightly",'
                            '"input":{"source":{"bucket":"in"},"type":"s3"},"output":null}')
    decoded = base64.b64decode(post.header("X-Spark-Service-Instance"), validate=True)
    assert json.loads(decoded) == creds
    assert decoded == json.dumps(creds, sort_keys=True, separators=(",", ":")) \
        .replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026").encode()
    assert post.header("ML-Instance-ID") is None

    created = [d for d in sandbox.resources("deployments")
               if d["entity"]["name"] == "nightly"][0]
    e = created["entity"]
    assert out.splitlines()[0] == "Deploying the model with MODEL-ID '%s'..." % MODEL
    assert rows(out) == [
        ["DeploymentId", created["metadata"]["guid"]],
        ["Name", "nightly"],
        ["Model Type", e["model_type"]],
        ["Deployment type", "batch"],
        ["Runtime", e["runtime_environment"]],
        ["Created at", created["metadata"]["created_at"]],
    ]
    assert "Deployment type    batch" in out     # the label ends with a blank
    assert out.endswith("\nOK\n")


def test_deploy_ends_when_the_content_failed(ml, sandbox):
    sandbox.model_content_status(MODEL, "failed")
    code, out, err = ml("deploy", MODEL, "d")
    assert code == 0
    assert err == "FAILED\nDeploy model failed. Try again later.\n\n"
    assert "Deploying" not in out
    assert deployment_posts(sandbox) == []


@pytest.mark.parametrize("content, message", [
    (None, "Could not read the following file 'batch.json'."),
    ("{not json", "Please check if the input json file is valid."),
    ("[1, 2]", None),                              # not an object
    ('{"input": {}, "sparkCredentials": "x"}', None),
])
def test_batch_input_refused_before_any_request(ml, sandbox, tmp_path, content, message):
    if content is not None:
        (tmp_path / "batch.json").write_text(content)
    code, out, err = ml("deploy", "-b", MODEL, "n", "batch.json")
    assert code == 1
    assert out == (message + "\n" if message else "")
    assert sandbox.requests() == []


# --- list, show, delete ---------------------------------------------------------------

def add_odd_deployments(sandbox):
    sandbox.add_resources("deployments", [
        deployment("d-none", OTHER_MODEL, "2018-01-20T08:00:00.000Z"),
        deployment("d-status", MODEL, "2018-01-21T00:00:00.000Z", status="STOPPED"),
    ])


def test_list_all_deployments(ml, sandbox):
    add_odd_deployments(sandbox)
    code, out, err = ml("list", "deployments")
    assert (code, err) == (0, "")
    assert out.splitlines()[0] == "Fetching all the deployments ..."
    assert rows(out) == [
        ["SI No", "Deployment Id", "Model Id", "Type", "Deployment Name", "Status", "created_at"],
        ["1", "d-none", OTHER_MODEL, "online", "dep-d-none", "-", "2018-01-20T08:00:00.000Z"],
        ["2", ONLINE, MODEL, "online", "mnist-online", "DEPLOY_SUCCESS",
         "2018-01-20T09:00:00.000Z"],
        ["3", BATCH, MODEL, "batch", "mnist-batch", "DEPLOY_SUCCESS",
         "2018-01-20T10:00:00.000Z"],
        ["4", "d-status", MODEL, "online", "dep-d-status", "STOPPED",
         "2018-01-21T00:00:00.000Z"],
    ]
    assert out.endswith("\n\n4 records found.\nOK\nList all deployments successful\n")
    assert [r["path"] for r in sandbox.requests("GET") if "qorix" in r["path"]] == \
        [INSTANCE_PATH + "/deployments"]


def test_list_deployments_of_one_model(ml, sandbox):
    add_odd_deployments(sandbox)
    code, out, err = ml("list", "deployments", MODEL)
    assert (code, err) == (0, "")
    assert out.splitlines()[0] == "Fetching deployments for the MODEL-ID '%s' ..." % MODEL
    assert rows(out) == [
        ["SI No", "Deployment Id", "Type", "Deployment Name", "Status", "created_at"],
        ["1", ONLINE, "online", "mnist-online", "DEPLOY_SUCCESS", "2018-01-20T09:00:00.000Z"],
        ["2", BATCH, "batch", "mnist-batch", "DEPLOY_SUCCESS", "2018-01-20T10:00:00.000Z"],
        ["3", "d-status", "online", "dep-d-status", "STOPPED", "2018-01-21T00:00:00.000Z"],
    ]
    assert out.endswith("\n\n3 records found.\nOK\nList deployments successful\n")


FAILURE = {"code": "deploy_failed", "message": "The runtime could not start."}


@pytest.mark.parametrize("entity, status_rows", [
    ({"status": "ACTIVE", "status_details": {"status": "DEPLOY_SUCCESS"}},
     [["Status", "DEPLOY_SUCCESS"]]),
    ({"status": "STOPPED"}, [["Status", "STOPPED"]]),
    ({}, []),
    ({"status_details": {"status": "DEPLOY_FAILURE", "failure": {"errors": [FAILURE]}}},
     [["Status", "DEPLOY_FAILURE"], ["error code", FAILURE["code"]],
      ["error message", FAILURE["message"]]]),
    ({"status_details": {"status": "DEPLOY_FAILURE",
                         "failure": {"errors": [json.dumps(FAILURE)]}}},
     [["Status", "DEPLOY_FAILURE"], ["error code", FAILURE["code"]],
      ["error message", FAILURE["message"]]]),
], ids=["details", "status", "none", "errors-object", "errors-text"])
def test_show_deployment_status_rules(ml, sandbox, entity, status_rows):
    sandbox.add_resources("deployments", deployment(
        "d-show", MODEL, "2018-02-01T00:00:00.000Z", type="batch", **entity))
    code, out, err = ml("show", "deployments", MODEL, "d-show")
    assert (code, err) == (0, "")
    assert out.splitlines()[0] == "Fetching the details for the deployment 'd-show' ..."
    assert rows(out) == [
        ["DeploymentId", "d-show"], ["Name", "dep-d-show"], ["Model Type", "tensorflow-1.5"],
        ["Deployment Type", "batch"], ["Runtime", "python-3.5"],
    ] + status_rows + [["Created at", "2018-02-01T00:00:00.000Z"]]
    assert out.endswith("\nOK\nShow deployment details successful\n")


def test_show_online_deployment_has_its_scoring_endpoint(ml, sandbox):
    code, out, err = ml("show", "deployments", MODEL, ONLINE)
    assert (code, err) == (0, "")
    table = rows(out)
    assert table[0] == ["DeploymentId", ONLINE]
    assert table[1] == ["Scoring endpoint",
                        sandbox.url(MODEL_DEPLOYMENTS + "/%s/online" % ONLINE)]


def test_show_undecodable_failure_text_stops(ml, sandbox):
    sandbox.add_resources("deployments", deployment(
        "d-bad", MODEL, "2018-02-01T00:00:00.000Z",
        status_details={"status": "DEPLOY_FAILURE", "failure": {"errors": ["{oops"]}}))
    code, out, err = ml("show", "deployments", MODEL, "d-bad")
    assert code == 1
    lines = out.splitlines()
    assert len(lines) == 2 and lines[1]          # the decoder's message, nothing more
    assert "OK" not in out


def test_delete_deployment(ml, sandbox):
    code, out, err = ml("delete", "deployments", MODEL, ONLINE)
    assert (code, err) == (0, "")
    assert out == "Deleting deployment '%s' ...\nOK\nDelete deployment successful\n" % ONLINE
    assert [r["path"] for r in sandbox.requests("DELETE")] == [MODEL_DEPLOYMENTS + "/" + ONLINE]
    assert ONLINE not in [d["metadata"]["guid"] for d in sandbox.resources("deployments")]


def test_delete_refused_and_ids_kept_in_their_segment(ml, sandbox):
    code, out, err = ml("delete", "deployments", MODEL, "../" + ONLINE)
    assert code == 0
    assert err.startswith("FAILED\n")
    assert out.startswith("Deleting deployment '../%s' ...\n" % ONLINE)
    assert "TraceId: " in out
    [delete] = sandbox.requests("DELETE")
    assert delete["path"] == MODEL_DEPLOYMENTS + "/..%2F" + ONLINE
    assert len(sandbox.resources("deployments")) == 2
