"""`--output json` (`-o json`): one JSON document on standard output for every
command that takes the option, human lines on standard error, exit status 1
for every failure; `--output text` prints as before."""

import json
import subprocess

import pytest
from conftest import PYTHON
from helpers import service_requests, training_definition
from test_cli import OUTPUT_OPTION
from test_train import MANIFEST_YML

MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01"
ONLINE = "c41d7e90-2b3a-4f5c-8d6e-9a0b1c2d3e01"
EXP = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6a01"
EXP_RUN = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6b01"
LIB = "46dc9cf1-252f-424b-b52d-5cdd98149801"
RT = "0f3e2d1c-7b6a-4958-8a7b-6c5d4e3f2a01"
DEF = "8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d01"
DEF_VER = "8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5df1"
INSTANCE = "/v3/qorix_instances/sandbox-instance"
SWITCH = "--generate-dl-completion"

INPUT_FILES = {
    "model.zip": b"PK\x03\x04 content",
    "manifest.yml": MANIFEST_YML,
    "model.json": '{"name": "digits", "framework": {"name": "tensorflow", "version": "1.5"}}',
    "definition.yml": ("name: d1\nframework: {name: tensorflow, version: '1.5',"
                       " runtimes: {name: python, version: '3.5'}}\n"),
    "experiment.json": ('{"settings": {"name": "exp"}, "training_references":'
                        ' [{"name": "m1", "training_definition_url": "https://d/1"}],'
                        ' "training_results_reference": {"target": {"bucket": "out"}}}'),
    "library.yml": "name: mylib\nversion: '2.0'\nplatform: {name: python, versions: ['3.6']}\n",
    "runtime.json": '{"name": "rt1", "platform": {"name": "python", "version": "3.5"}}',
    "patch.json": '[{"op": "replace", "path": "/description", "value": "newer"}]',
    "experiment-patch.json": '[{"op": "replace", "path": "/settings/name", "value": "renamed"}]',
    "batch.yml": "input:\n  type: s3\n  source:\n    bucket: in\n",
    "score.json": json.dumps({"modelId": MODEL, "deploymentId": ONLINE,
                              "payload": {"fields": ["a"], "values": [[1]]}}),
}


@pytest.fixture
def inputs(tmp_path, sandbox):
    for name, content in INPUT_FILES.items():
        path = tmp_path / name
        if isinstance(content, bytes):
            path.write_bytes(content)
        else:
            path.write_text(content)
    sandbox.config(content_seconds=0)
    return tmp_path


def wire(value):
    """The plugin's wire form: compact, keys in byte order, <>& escaped."""
    text = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")


def json_document(result):
    """The one JSON document of a successful run, checked with json.tool."""
    code, out, err = result
    assert code == 0, err
    assert out.endswith("\n") and out.count("\n") == 1, out
    tool = subprocess.run([PYTHON, "-m", "json.tool"], input=out.encode(), capture_output=True)
    assert tool.returncode == 0, tool.stderr
    return json.loads(out)


def served(sandbox, path, member=None):
    reply = sandbox.api("GET", path)
    assert reply.status == 200
    doc = reply.json()
    return doc[member] if member else doc


def by_created(resources):
    return sorted(resources, key=lambda r: r["metadata"]["created_at"])


# list and show: the resources as the service sent them, in table order.
@pytest.mark.parametrize("words, path, member, order", [
    (["list", "models"], INSTANCE + "/published_models", "resources", by_created),
    (["list", "deployments"], INSTANCE + "/deployments", "resources", by_created),
    (["list", "deployments", MODEL], INSTANCE + "/published_models/%s/deployments" % MODEL,
     "resources", by_created),
    (["list", "experiments"], "/v3/experiments", "resources", by_created),
    (["list", "experiment-runs", EXP], "/v3/experiments/%s/runs" % EXP, "resources", by_created),
    (["list", "libraries"], "/v3/libraries", "resources", by_created),
    (["list", "runtimes"], "/v3/runtimes", "resources", by_created),
    (["list", "frameworks"], "/v3/models/frameworks", "frameworks", list),
    (["list", "training-runs", EXP, EXP_RUN], "/v3/experiments/%s/runs/%s" % (EXP, EXP_RUN),
     None, lambda doc: doc["entity"]["training_statuses"]),
    (["show", "models", MODEL], INSTANCE + "/published_models/" + MODEL, None, None),
    (["show", "deployments", MODEL, ONLINE],
     INSTANCE + "/published_models/%s/deployments/%s" % (MODEL, ONLINE), None, None),
    (["show", "experiments", EXP], "/v3/experiments/" + EXP, None, None),
    (["show", "experiment-runs", EXP, EXP_RUN], "/v3/experiments/%s/runs/%s" % (EXP, EXP_RUN),
     None, None),
    (["show", "libraries", LIB], "/v3/libraries/" + LIB, None, None),
    (["show", "runtimes", RT], "/v3/runtimes/" + RT, None, None),
    (["show", "training-definitions", DEF], "/v3/ml_assets/training_definitions/" + DEF,
     None, None),
], ids=lambda v: " ".join(v) if isinstance(v, list) else None)
def test_list_and_show_write_what_the_service_sent(sandbox, ml, words, path, member, order):
    result = ml(*words, "-o", "json")
    expected = served(sandbox, path, member)
    if order:
        expected = order(expected)
    assert json_document(result) == expected
    assert result.out == wire(expected) + "\n"
    assert "OK" not in result.err and result.err.startswith("Fetching")


def test_training_runs_in_table_order(sandbox, ml):
    runs = json_document(ml("list", "training-runs", "-o", "json"))
    assert [r["metadata"]["guid"] for r in runs] == [
        "training-mnist0001", "training-mnist0002", "training-cifar0003",
        "training-broken004", "training-stopped05"]
    shown = json_document(ml("show", "training-runs", "training-mnist0001", "-o", "json"))
    assert shown == runs[0]


def test_listing_sorts_and_filters_as_the_table_does(sandbox, ml):
    # Equal time stamps keep the reply's order; hidden frameworks are left out
    # of the training definitions, as from their table.
    sandbox.put_resources("libraries", [
        {"metadata": {"guid": g, "created_at": t}, "entity": {"name": "n<&>" + g, "extra": [1, 2]}}
        for g, t in [("c", "2019"), ("a", "2018"), ("b", "2019")]])
    libraries = json_document(ml("list", "libraries", "-o", "json"))
    assert [l["metadata"]["guid"] for l in libraries] == ["a", "c", "b"]
    assert libraries[0]["entity"] == {"name": "n<&>a", "extra": [1, 2]}

    sandbox.put_resources("training_definitions", [
        training_definition("d2", "2018-02"), training_definition("d1", "2018-01"),
        training_definition("hidden", "2018-03", framework="MlLib")])
    definitions = json_document(ml("list", "training-definitions", "-o", "json"))
    guids = [d["metadata"]["guid"] for d in definitions]
    table = ml("list", "training-definitions").out
    assert guids == ["d2", "d1"] and table.index(" d2 ") < table.index(" d1 ")
    assert "hidden" not in table


# Creates and updates: the resource the service returned, with its id and URL.
@pytest.mark.parametrize("words, family", [
    (["train", "model.zip", "manifest.yml"], "training_runs"),
    (["train", "training-definitions", DEF, DEF_VER, "manifest.yml"], "training_runs"),
    (["store", "model.zip", "model.json"], "models"),
    (["store", "training-runs", "training-mnist0001"], "models"),
    (["store", "training-runs", "training-mnist0001", "model.json"], "models"),
    (["store", "training-definitions", "model.zip", "definition.yml"], "training_definitions"),
    (["store", "experiments", "experiment.json"], "experiments"),
    (["store", "libraries", "model.zip", "library.yml"], "libraries"),
    (["store", "runtimes", "runtime.json"], "runtimes"),
    (["deploy", MODEL, "nightly"], "deployments"),
    # Options stand together: before the words, or all after them.
    (["deploy", MODEL, "nightly", "batch.yml", "-b"], "deployments"),
    (["experiments", "run", EXP], "experiment_runs"),
], ids=lambda v: " ".join(v) if isinstance(v, list) else None)
def test_creates_write_the_new_resource(sandbox, ml, inputs, words, family):
    before = {r["metadata"]["guid"] for r in sandbox.resources(family)} \
        if family != "experiment_runs" else set()
    result = ml(*words, "-o", "json")
    created = json_document(result)
    guid = created["metadata"]["guid"]
    assert guid not in before and created["metadata"]["url"].endswith(guid)
    if family != "experiment_runs":
        assert guid in {r["metadata"]["guid"] for r in sandbox.resources(family)}
    assert "OK\n" in result.err and guid in result.err


@pytest.mark.parametrize("words, path", [
    (["experiments", "update", EXP, "experiment-patch.json"], "/v3/experiments/" + EXP),
    (["libraries", "update", LIB, "patch.json"], "/v3/libraries/" + LIB),
    (["runtimes", "update", RT, "patch.json"], "/v3/runtimes/" + RT),
    (["libraries", "update-content", LIB, "model.zip"], "/v3/libraries/" + LIB),
    (["runtimes", "upload", RT, "runtime.json"], "/v3/runtimes/" + RT),
], ids=lambda v: " ".join(v) if isinstance(v, list) else None)
def test_updates_write_the_resource_as_changed(sandbox, ml, inputs, words, path):
    updated = json_document(ml(*words, "-o", "json"))
    assert updated == served(sandbox, path)


def test_score_writes_the_scoring_answer(sandbox, ml, inputs):
    result = ml("score", "score.json", "-o", "json")
    answer = json_document(result)
    assert answer["fields"][0] == "a" and "values" in answer
    assert answer == json.loads(sandbox.api(
        "POST", INSTANCE + "/published_models/%s/deployments/%s/online" % (MODEL, ONLINE),
        body='{"fields":["a"],"values":[[1]]}',
        headers={"Content-Type": "application/json"}).text)
    assert result.err.endswith("OK\nScore request successful\n")


@pytest.mark.parametrize("words", [
    ["list", "-o", "json", "models"],
    ["list", "models", "-o", "json"],
    ["list", "--output", "json", "models"],
    ["list", "models", "--output=json"],
    ["list", "-o=json", "models", "ignored"],
])
def test_the_option_stands_before_or_after_the_words(sandbox, ml, words):
    expected = by_created(served(sandbox, INSTANCE + "/published_models", "resources"))
    assert json_document(ml(*words)) == expected


@pytest.mark.parametrize("words", [
    ["list", "models"],
    ["show", "models", MODEL],
    ["list"],
    ["store", "runtimes", "runtime.json"],
])
def test_text_output_is_the_default(sandbox, ml, inputs, words):
    default = ml(*words)
    sandbox.reset()
    sandbox.config(content_seconds=0)
    text = ml(*words, "--output", "text")
    if words[0] == "store":   # a new id each time
        default, text = [r._replace(out=r.out.rsplit("'", 2)[0]) for r in (default, text)]
    assert text == default


# Failures: exit status 1, nothing on standard output, the report on standard
# error as in text mode.
@pytest.mark.parametrize("words, fault, err_part", [
    (["show", "models", "no-such-model"], None, "FAILED\nPublished model with ID"),
    (["list", "models"], {"path": INSTANCE + "/published_models", "status": 500}, "FAILED"),
    (["list"], None, "Incorrect usage."),
    (["list", "training-runs", "e1"], None, "Incorrect usage."),
    (["list", "models", "-o", "json", "-x"], None,
     "Incorrect Usage: flag provided but not defined: -x\n\nNAME:\n   list"),
    (["libraries", "download", LIB], None, "has no JSON output"),
    (["runtimes", "download", RT], None, "has no JSON output"),
    (["store", "model.zip", "model.json"],
     {"path_prefix": "/v3/ml_assets/models/", "method": "PUT", "status": 500}, "FAILED"),
    (["train", "model.zip", "missing.yml"], None, "Could not read"),
    (["score", "score.json"],
     {"path": INSTANCE + "/published_models/%s/deployments/%s/online" % (MODEL, ONLINE),
      "status": 400}, "FAILED"),
], ids=lambda v: " ".join(v) if isinstance(v, list) else None)
def test_failures_end_with_status_one_and_write_nothing(sandbox, ml, inputs, words, fault, err_part):
    if fault:
        sandbox.fault(**fault)
    args = words if "-o" in words else words + ["-o", "json"]
    code, out, err = ml(*args)
    assert (code, out) == (1, "")
    assert err_part in err


def test_a_deployment_the_service_could_not_start_fails(sandbox, ml):
    # Text mode prints "Deploy model failed" and ends with 0; for scripts the
    # status says it.
    sandbox.fault(INSTANCE + "/published_models/%s/deployments" % MODEL, method="POST",
                  times=2, status=201, content_type="application/json", body=json.dumps({
                      "metadata": {"guid": "d9", "url": "https://x/d9", "created_at": "2019"},
                      "entity": {"scoring_url": "s", "name": "n", "model_type": "t",
                                 "runtime_environment": "r",
                                 "status_details": {"status": "DEPLOY_FAILURE"}}}))
    text = ml("deploy", MODEL, "n")
    assert text.code == 0 and text.out.endswith("OK\nDeploy model failed\n")
    code, out, err = ml("deploy", MODEL, "n", "-o", "json")
    assert (code, out) == (1, "")
    assert err.endswith("FAILED\nDeploy model failed\n\n")


# A listed value in another letter case (`-o JSON`) is that value.
@pytest.mark.parametrize("value", ["yaml", "jsn", ""])
def test_an_unknown_format_is_refused_before_any_request(sandbox, ml, value):
    code, out, err = ml("list", "models", "-o", value)
    assert (code, out) == (1, "")
    assert err == "FAILED\nUnknown value '%s' for --output: use json or text.\n\n" % value
    assert service_requests(sandbox) == []


@pytest.mark.parametrize("command", ["list", "show", "train", "store", "deploy", "score",
                                     "experiments", "libraries", "runtimes"])
def test_help_and_completion_know_the_option(ml, command):
    code, out, _ = ml(command, "--help")
    assert code == 0 and "\nOPTIONS:\n" in out
    assert OUTPUT_OPTION in out
    for last in ("-o", "--output"):
        assert ml(command, "x", last, SWITCH) == (0, "json\ntext\n", "")
    assert "--output\n" in ml(command, "--out", SWITCH).out


@pytest.mark.parametrize("command", ["delete", "cancel", "models", "version",
                                     "generate-manifest"])
def test_other_commands_do_not_take_it(ml, command):
    assert "--output" not in ml(command, "--help").out
    code, out, err = ml(command, "x", "-o", "json")
    assert (code, err) == (0, "")
    assert out.startswith("Incorrect Usage: flag provided but not defined: -o\n")


# With --wait: the resource in its final state, written once at the end; the
# state lines on standard error.
QUICK = {"poll_retry_after": 0, "polls_to_final": 2, "content_seconds": 0}
WAITS = {
    "training run completes": (
        ["train", "training-definitions", DEF, DEF_VER, "manifest.yml"], {}, "training_runs",
        0, "Training run '{id}': completed\n"),
    "deployment gets ready": (
        ["deploy", MODEL, "web"], {}, "deployments", 0, "Deployment '{id}': DEPLOY_SUCCESS\n"),
    "model content stored": (
        ["store", "model.zip", "model.json"], {}, "models", 0, "Model '{id}': persisted\n"),
    "training run fails": (
        ["train", "model.zip", "manifest.yml"], {"run_final_state": "failed"}, "training_runs",
        1, "FAILED\nTraining run '{id}' ended as failed"),
}


@pytest.mark.parametrize("case", WAITS.values(), ids=WAITS.keys())
def test_wait_writes_the_final_state(sandbox, ml, inputs, case):
    words, settings, family, code, err_part = case
    sandbox.config(**QUICK, **settings)
    result = ml(*words, "--wait", "-o", "json")
    guid = sandbox.resources(family)[-1]["metadata"]["guid"]
    assert err_part.format(id=guid) in result.err
    if code:
        assert (result.code, result.out) == (code, "")
        return
    final = json_document(result)
    assert final["metadata"]["guid"] == guid
    state = err_part.format(id=guid).rsplit(": ", 1)[1].strip()
    assert '"%s"' % state in result.out
