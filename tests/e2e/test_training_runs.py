"""Training runs and frameworks: list, show, cancel, delete."""

import json

import pytest
from helpers import SEEDED_RUNS_LISTING, table

RUNS = "/v3/models"


def run(guid, name, submitted, state="completed", framework=("tensorflow", "1.5"), **entity):
    doc = {
        "metadata": {"guid": guid, "url": "https://x/v3/models/" + guid,
                     "created_at": "2000-01-01T00:00:00Z"},
        "entity": {
            "model_definition": {
                "name": name,
                "framework": {"name": framework[0], "version": framework[1]},
                "definition_href": "https://x/v3/ml_assets/training_definitions/td-1",
                "execution": {},
            },
            "status": {"state": state, "submitted_at": submitted},
        },
    }
    doc["entity"].update(entity)
    return doc


def test_list_sorts_by_submission_time_as_text(sandbox, ml):
    code, out, err = ml("list", "training-runs")
    assert (code, err) == (0, "")
    assert out == SEEDED_RUNS_LISTING


def test_list_keeps_reply_order_for_equal_times_and_accepts_202(sandbox, ml):
    runs = [
        run("r-oct", "october", "2018-10-01T01:00:00Z"),
        run("r-b", "same-b", "2018-02-05T23:00:00Z"),
        run("r-feb", "february", "2018-02-01T23:59:59Z"),
        run("r-a", "same-a", "2018-02-05T23:00:00Z", state="running", framework=("pytorch", "1.1")),
    ]
    sandbox.fault(RUNS, method="GET", status=202, body=json.dumps({"resources": runs}))
    code, out, err = ml("list", "training-runs")
    assert (code, err) == (0, "")
    assert out == "Fetching the list of training runs ...\n" + table(
        "SI No   Name       guid    status      framework    version   submitted-at",
        "1       february   r-feb   completed   tensorflow   1.5       2018-02-01T23:59:59Z",
        "2       same-b     r-b     completed   tensorflow   1.5       2018-02-05T23:00:00Z",
        "3       same-a     r-a     running     pytorch      1.1       2018-02-05T23:00:00Z",
        "4       october    r-oct   completed   tensorflow   1.5       2018-10-01T01:00:00Z",
    ) + "\n4 records found.\nOK\nList all training-runs successful\n"


def test_empty_list(sandbox, ml):
    sandbox.put_resources("training_runs", [])
    assert ml("list", "training-runs") == (0, "Fetching the list of training runs ...\n" + table(
        "SI No   Name   guid   status   framework   version   submitted-at")
        + "\n0 records found.\nOK\nList all training-runs successful\n", "")


def test_list_with_a_run_missing_a_member_stops_without_table(sandbox, ml):
    broken = run("r-1", "one", "2018-01-01")
    del broken["entity"]["model_definition"]["framework"]["version"]
    sandbox.put_resources("training_runs", [run("r-0", "zero", "2018-01-02"), broken])
    code, out, err = ml("list", "training-runs")
    assert (code, out) == (1, "Fetching the list of training runs ...\n")
    assert err == ("error: the reply to GET /v3/models has a resource without a text at "
                   "'entity.model_definition.framework.version'; run the command again with "
                   "DEBUG=1 to see it.\n")


def test_show_failed_run_with_every_row(sandbox, ml):
    code, out, err = ml("show", "training-runs", "training-broken004")
    assert (code, err) == (0, "")
    assert out == "Fetching the training run details with MODEL-ID 'training-broken004' ...\n" + table(
        "ModelId                  training-broken004",
        "url                      %s/v3/models/training-broken004" % sandbox.base_url,
        "Name                     broken-run",
        "Training definition ID   8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d02",
        "Command                  python3 cifar.py --epochs 5",
        "Source bucket            training-data",
        "Model location           training-broken004",
        "Target bucket            training-results",
        "Framework name           pytorch",
        "Framework version        1.1",
        "State                    failed",
        "error code               TRAINING_FAILED",
        "error message            The training command exited with status 1.",
        "Submitted_at             2018-01-17T08:45:00.000Z",
    ) + "OK\nShow training-runs details successful\n"


def test_show_leaves_out_absent_optional_rows(sandbox, ml):
    sparse = run("r-1", "sparse", "2018-01-01T00:00:00Z",
                 training_results_reference={"location": {"bucket": "out"}})
    sparse["entity"]["model_definition"]["definition_href"] = \
        "/v3/ml_assets/training_definitions/abc-123/versions/a1/content"
    sandbox.put_resources("training_runs", [sparse])
    code, out, err = ml("show", "training-runs", "r-1")
    assert (code, err) == (0, "")
    assert out == "Fetching the training run details with MODEL-ID 'r-1' ...\n" + table(
        "ModelId                  r-1",
        "url                      https://x/v3/models/r-1",
        "Name                     sparse",
        "Training definition ID   abc-123",
        "Target bucket            out",
        "Framework name           tensorflow",
        "Framework version        1.5",
        "State                    completed",
        "Submitted_at             2018-01-01T00:00:00Z",
    ) + "OK\nShow training-runs details successful\n"


@pytest.mark.parametrize("change", [
    lambda e: e["model_definition"].update(definition_href="https://x/v3/models/td-1"),
    lambda e: e["model_definition"].pop("execution"),
    lambda e: e["status"].update(error={"errors": []}),
    lambda e: e.update(training_data_reference={"location": {}}),
])
def test_show_stops_on_a_missing_or_mistyped_member(sandbox, ml, change):
    item = run("r-1", "bad", "2018-01-01T00:00:00Z")
    change(item["entity"])
    sandbox.put_resources("training_runs", [item])
    code, out, err = ml("show", "training-runs", "r-1")
    assert (code, out) == (1, "Fetching the training run details with MODEL-ID 'r-1' ...\n")
    assert err.startswith("error: the reply to GET /v3/models/r-1 "), err


def test_cancel_sends_the_patch_and_the_run_ends(sandbox, ml):
    assert ml("cancel", "training-runs", "training-cifar0003") == (0, (
        "Canceling training for MODEL-ID 'training-cifar0003'...\n"
        "OK\nCancel training successful\n"), "")
    [patch] = sandbox.requests("PATCH")
    assert patch["path"] == RUNS + "/training-cifar0003"
    assert patch["body"] == '{"op":"replace","path":"/status/state","value":"cancel"}'
    [canceled] = [r for r in sandbox.resources("training_runs")
                  if r["metadata"]["guid"] == "training-cifar0003"]
    assert canceled["entity"]["status"]["state"] == "canceled"


@pytest.mark.parametrize("fault, err, traced", [
    (None, "FAILED\nThe training run 'training-mnist0001' has already ended (completed) "
           "and cannot be canceled.\n\n", True),
    (dict(status=200, body='{"description":"odd reply"}'), "FAILED\nodd reply\n\n", False),
])
def test_cancel_refused(sandbox, ml, fault, err, traced):
    if fault:
        sandbox.fault(RUNS + "/training-mnist0001", method="PATCH", **fault)
    code, out, got_err = ml("cancel", "training-runs", "training-mnist0001")
    assert (code, got_err) == (0, err)
    lines = out.splitlines()
    assert lines[0] == "Canceling training for MODEL-ID 'training-mnist0001'..."
    assert len(lines) == (2 if traced else 1)
    assert not traced or lines[1].startswith("TraceId: ")


@pytest.mark.parametrize("words", [
    (), ("training-runs",), ("training-runs", "a", "b"), ("models", "x"),
])
def test_cancel_usage(sandbox, ml, words):
    assert ml("cancel", *words) == (0, (
        "Incorrect usage.\nNAME:\n   train - Cancel training\nUSAGE:\n"
        "   nb ml cancel training-runs <model-id>\n"), "")
    assert sandbox.requests() == []


def test_delete_sends_the_id_as_one_segment(sandbox, ml):
    code, out, err = ml("delete", "training-runs", "a/b")
    assert (code, err) == (0, "FAILED\nTraining run with ID 'a/b' does not exist.\n\n")
    assert out.startswith("Deleting the training run 'a/b' ...\nTraceId: ")
    [delete] = sandbox.requests("DELETE")
    assert (delete["path"], delete["body"]) == (RUNS + "/a%2Fb", "")


def test_delete(sandbox, ml):
    assert ml("delete", "training-runs", "training-stopped05") == (0, (
        "Deleting the training run 'training-stopped05' ...\n"
        "OK\nDelete training-runs successful\n"), "")
    assert "training-stopped05" not in [r["metadata"]["guid"]
                                        for r in sandbox.resources("training_runs")]


def test_frameworks_in_reply_order_with_first_runtime(sandbox, ml):
    sandbox.put_resources("frameworks", [
        {"name": "tensorflow", "version": "1.5",
         "runtimes": [{"name": "python", "version": "3.5"}, {"name": "python", "version": "3.6"}]},
        {"name": "caffe", "version": "1.0", "runtimes": []},
        {"name": "pytorch", "version": "1.1"},
        {"name": "torch", "version": "7", "runtimes": {"name": "lua"}},
    ])
    assert ml("list", "frameworks") == (0, "Fetching the list of frameworks ...\n" + table(
        "SI No   Name         Version   Runtimes   Version",
        "1       tensorflow   1.5       python     3.5",
        "2       caffe        1.0       -          -",
        "3       pytorch      1.1       -          -",
        "4       torch        7         -          -",
    ) + "OK\nList frameworks successful\n", "")
