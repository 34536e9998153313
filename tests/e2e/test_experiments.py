"""Experiments and experiment runs: list, show, update, run, delete, and
the training runs of an experiment run."""

import pytest
from helpers import service_requests

EXP = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6a01"
RUN = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6b01"

USAGE = """Incorrect usage.
NAME:
   experiments - Run/Update an experiment stored in Qorix Repository
USAGE:
   nb ml experiments run EXPERIMENT-ID
   nb ml experiments update EXPERIMENT-ID <path to update json/yaml>
"""


def experiment(guid, created, name):
    return {"metadata": {"guid": guid, "url": "https://x/" + guid, "created_at": created},
            "entity": {"settings": {"name": name}, "training_references": []}}


def exp_run(guid, created, state, statuses=()):
    return {"metadata": {"guid": guid, "url": "https://x/r/" + guid, "created_at": created},
            "entity": {"experiment_guid": EXP, "experiment_run_status": {"state": state},
                       "training_statuses": list(statuses)}}


@pytest.mark.parametrize("words", [[], ["run"], ["run", "a", "b"], ["update", "a"],
                                   ["update", "a", "b", "c"], ["start", "x"]])
def test_usage(sandbox, ml, words):
    assert ml("experiments", *words) == (0, USAGE, "")
    assert sandbox.requests() == []


def test_list_and_show_experiments(sandbox, ml):
    sandbox.put_resources("experiments", [
        experiment("b", "2020-02", "second"), experiment("a", "2020-01", "first"),
        experiment("c", "2020-02", "tie")])
    code, out, err = ml("list", "experiments")
    assert code == 0, err
    lines = out.splitlines()
    assert lines[0] == "Fetching the list of experiments ..."
    assert lines[1].split() == ["SI", "No", "Name", "guid", "created-at"]
    assert [l.split() for l in lines[2:5]] == [["1", "first", "a", "2020-01"],
                                                ["2", "second", "b", "2020-02"],
                                                ["3", "tie", "c", "2020-02"]]
    assert lines[5:] == ["", "3 records found.", "OK", "List all experiments successful"]

    code, out, err = ml("show", "experiments", "a")
    assert code == 0, err
    assert [l.split() for l in out.splitlines()] == [
        ["Fetching", "the", "experiment", "details", "with", "ID", "'a'", "..."],
        ["ExperimentId", "a"], ["name", "first"], ["url", "https://x/a"],
        ["created_at", "2020-01"], ["OK"], ["Show", "experiment", "details", "successful"]]


def test_list_accepts_202_for_experiments_but_not_for_runs(sandbox, ml):
    sandbox.fault(path="/v3/experiments", method="GET", status=202,
                  body='{"resources": []}', content_type="application/json")
    code, out, _ = ml("list", "experiments")
    assert out.splitlines()[-2:] == ["OK", "List all experiments successful"]
    sandbox.fault(path="/v3/experiments/%s/runs" % EXP, method="GET", status=202,
                  body='{"description": "still busy"}', content_type="application/json")
    code, out, err = ml("list", "experiment-runs", EXP)
    assert (code, out, err) == (0, "Fetching the list of experiment-runs ...\n",
                                "FAILED\nstill busy\n\n")


@pytest.mark.parametrize("name, text, sent", [
    # A patch is a list: its first byte is not "{", so it is read as YAML.
    ("patch.json", '[ {"op": "replace", "path": "/settings/name", "value": "renamed"} ]\n',
     '[{"op":"replace","path":"/settings/name","value":"renamed"}]'),
    ("patch.yml", "- op: replace\n  path: /settings/name\n  value: renamed\n",
     '[{"op":"replace","path":"/settings/name","value":"renamed"}]'),
])
def test_update_sends_the_patch_document(sandbox, ml, tmp_path, name, text, sent):
    (tmp_path / name).write_text(text)
    code, out, err = ml("experiments", "update", EXP, name)
    assert (code, err) == (0, "")
    assert out == ("Updating the experiment with ID '%s' ...\nOK\n"
                   "Experiment with ID '%s' is updated successfully\n" % (EXP, EXP))
    assert sandbox.requests("PATCH")[0]["body"] == sent
    exp = [e for e in sandbox.resources("experiments") if e["metadata"]["guid"] == EXP][0]
    assert exp["entity"]["settings"]["name"] == "renamed"


def test_update_with_invalid_document_stops(sandbox, ml, tmp_path):
    (tmp_path / "bad.json").write_text("{not json")
    assert ml("experiments", "update", EXP, "bad.json") == (
        1, "Please check if the input json file is valid.\n",
        "bad.json:1:3: syntax error while parsing object key - invalid literal; last read: "
        "'{no'; expected string literal\n")
    assert sandbox.requests() == []


def test_run_starts_an_experiment_run(sandbox, ml):
    code, out, err = ml("experiments", "run", EXP)
    assert code == 0, err
    runs = [r for r in sandbox.resources("experiment_runs")
            if r["entity"]["experiment_guid"] == EXP]
    new = runs[-1]["metadata"]["guid"]
    assert out == ("Starting to run the experiment with ID '%s' ...\nOK\n"
                   "Experiment-run created with ID '%s'\n" % (EXP, new))
    post = sandbox.requests("POST", "/v3/experiments/%s/runs" % EXP)[0]
    assert post["body"] == ""


def test_experiment_runs_list_show_and_training_runs(sandbox, ml):
    statuses = [
        {"training_reference_name": "late", "training_guid": "t2", "state": "running",
         "submitted_at": "2020-05"},
        {"training_reference_name": "early", "training_guid": "t1", "state": "completed",
         "submitted_at": "2020-01"}]
    sandbox.put_resources("experiment_runs", [
        exp_run("r2", "2020-02", "running", statuses), exp_run("r1", "2020-01", "completed")])
    code, out, err = ml("list", "experiment-runs", EXP)
    assert code == 0, err
    assert [l.split() for l in out.splitlines()] == [
        ["Fetching", "the", "list", "of", "experiment-runs", "..."],
        ["SI", "No", "guid", "state", "created-at"],
        ["1", "r1", "completed", "2020-01"], ["2", "r2", "running", "2020-02"],
        [], ["2", "records", "found."], ["OK"], ["List", "all", "experiment-runs", "successful"]]

    code, out, err = ml("show", "experiment-runs", EXP, "r2")
    assert code == 0, err
    assert [l.split() for l in out.splitlines()] == [
        ["Fetching", "the", "experiment-run", "details", "with", "ID", "'%s'" % EXP, "..."],
        ["RunId", "r2"], ["url", "https://x/r/r2"], ["created_at", "2020-02"],
        ["state", "running"], ["OK"], ["Show", "experiment-run", "details", "successful"]]

    code, out, err = ml("list", "training-runs", EXP, "r2")
    assert code == 0, err
    assert [l.split() for l in out.splitlines()] == [
        ["Fetching", "the", "list", "of", "training-runs", "in", "experiment-run", "with", "ID",
         "'r2'", "..."],
        ["SI", "No", "Name", "guid", "state", "submitted_at"],
        ["1", "late", "t2", "running", "2020-05"], ["2", "early", "t1", "completed", "2020-01"],
        ["OK"], ["List", "training-runs", "successful"]]


def test_delete_run_without_client_header_and_experiment_with_it(sandbox, ml):
    code, out, err = ml("delete", "experiment-runs", EXP, RUN)
    assert (code, err) == (0, "")
    assert out == "Deleting the experiment-run '%s' ...\nOK\nDelete experiment-run successful\n" % RUN
    run_delete = service_requests(sandbox, "DELETE")[0]
    assert run_delete["path"] == "/v3/experiments/%s/runs/%s" % (EXP, RUN)
    assert run_delete.header_values("X-Qorix-User-Client") == []
    assert run_delete.header("Content-Type") == "application/json"

    code, out, err = ml("delete", "experiments", EXP)
    assert (code, err) == (0, "")
    assert out == "Deleting the experiment '%s' ...\nOK\nDelete experiment successful\n" % EXP
    assert service_requests(sandbox, "DELETE")[1].header("X-Qorix-User-Client") == "CLI"
    assert sandbox.resources("experiments") == []
