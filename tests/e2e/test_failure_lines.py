"""Every failing run says why on standard error.

One table per class of failure: documents of the wrong shape, token replies,
error replies with nothing to show, replies that do not decode or lack a
member, the monitor, and `--output json`.  Each case keeps the standard
output and exit status the command always had, and ends with an `error:`
line (or the line its class gives) that names what failed."""

import json

import pytest

from conftest import ARCHIVE, start_plugin
from helpers import TOKEN_PATH

RUNNING = "training-cifar0003"
DONE = "training-mnist0001"
BUCKET = "training-results"
RUNS = "/v3/models"
TD = "/v3/ml_assets/training_definitions"
STARS71 = "*" * 71
STARS86 = "*" * 86


def banner(stars, label, run, empty=0):
    line = "*" * stars
    return "%s\nStarting to fetch '%s' for model-id '%s'\n%s\n%s" % (line, label, run, line,
                                                                    "\n" * empty)


def error_lines(err):
    return [line for line in err.splitlines() if line.startswith("error: ")]


def check(result, code, out, *words):
    """The status and standard output as they always were, and one `error:`
    line holding every word."""
    got_code, got_out, err = result
    assert (got_code, got_out) == (code, out), err
    lines = error_lines(err)
    assert lines, err
    assert all(word in lines[-1] for word in words), err
    # The safety net of the process entry is for failures nobody explained.
    assert "the command failed" not in err


# --- input documents of the wrong shape ----------------------------------------------

SAMPLE_MANIFEST_FIX = "fill in the storage credentials"

STORING = "Starting to store ...\n"

DOCUMENTS = {
    # name: (file text, standard output of `store` as always, words of the line)
    "a list": ("- a\n- b\n", STORING, ["the file 'doc.yml'", "is a list, not an object"]),
    "a bare text": ("just a text\n", STORING, ["the file 'doc.yml'", "is a text, not an object"]),
    "empty": ("", "", ["the file 'doc.yml'", "is empty"]),
    "only comments": ("# nothing here\n", STORING,
                      ["the file 'doc.yml'", "is null, not an object"]),
    "a number JSON cannot carry": ("name: .nan\n", "",
                                   ["the file 'doc.yml'", "JSON cannot carry", ".nan"]),
    "a JSON list": ("[1, 2]\n", STORING, ["the file 'doc.yml'", "is a list, not an object"]),
}


@pytest.mark.parametrize("command", ["store", "train"])
@pytest.mark.parametrize("case", list(DOCUMENTS))
def test_documents_of_the_wrong_shape(ml, sandbox, tmp_path, command, case):
    text, stored, words = DOCUMENTS[case]
    (tmp_path / ARCHIVE).write_bytes(b"PK\x03\x04 archive bytes")
    (tmp_path / "doc.yml").write_text(text)
    check(ml(command, ARCHIVE, "doc.yml"), 1, stored if command == "store" else "", *words)
    assert sandbox.requests() == []


def test_the_sample_manifest_with_blank_credentials(ml, sandbox, tmp_path):
    (tmp_path / ARCHIVE).write_bytes(b"PK\x03\x04 archive bytes")
    code, out, err = ml("generate-manifest", "training-runs")
    assert code == 0
    check(ml("train", ARCHIVE, "training-runs.yml"), 1, "",
          "the file 'training-runs.yml'",
          "null at 'training_data_reference.connection.access_key_id'",
          SAMPLE_MANIFEST_FIX)
    assert sandbox.requests() == []


MANIFEST = {
    "model_definition": {"name": "m", "framework": {"name": "tensorflow", "version": "1.5"},
                         "execution": {"command": "python3 train.py"}},
    "training_data_reference": {"name": "d", "type": "s3",
                                "connection": {"endpoint_url": "https://s3", "access_key_id": "a",
                                               "secret_access_key": "s"},
                                "source": {"bucket": "b"}},
    "training_results_reference": {"type": "s3",
                                   "connection": {"endpoint_url": "https://s3",
                                                  "access_key_id": "a",
                                                  "secret_access_key": "s"},
                                   "target": {"bucket": "r"}},
}


@pytest.mark.parametrize("path, value, words", [
    ("training_results_reference.connection.secret_access_key", 5,
     ["a number at 'training_results_reference.connection.secret_access_key'",
      SAMPLE_MANIFEST_FIX]),
    ("model_definition.execution.command", None,
     ["null at 'model_definition.execution.command'", "where a text is needed"]),
    ("training_data_reference.source", "b",
     ["a text at 'training_data_reference.source'", "where an object is needed"]),
    ("model_definition.framework", [], ["a list at 'model_definition.framework'"]),
])
def test_manifest_members_of_the_wrong_kind(ml, sandbox, tmp_path, path, value, words):
    manifest = json.loads(json.dumps(MANIFEST))
    *parents, last = path.split(".")
    node = manifest
    for key in parents:
        node = node[key]
    node[last] = value
    (tmp_path / ARCHIVE).write_bytes(b"PK\x03\x04 archive bytes")
    (tmp_path / "run.json").write_text(json.dumps(manifest))
    check(ml("train", ARCHIVE, "run.json"), 1, "", "the file 'run.json'", *words)
    assert sandbox.requests() == []


# --- token replies ----------------------------------------------------------------------

TOKENS = {
    "a number": ('{"token": 5}', ["the reply to GET %s" % TOKEN_PATH,
                                   "a number at 'token' where a text is needed", "DEBUG=1"]),
    "no token": ('{}', ["the reply to GET %s" % TOKEN_PATH, "no member 'token'"]),
    "not JSON": ("<html>", ["the reply to GET %s" % TOKEN_PATH, "is not JSON", "DEBUG=1"]),
    "a list": ("[]", ["the reply to GET %s" % TOKEN_PATH, "is a list"]),
}


@pytest.mark.parametrize("case", list(TOKENS))
def test_token_replies_without_a_text_token(ml, sandbox, case):
    body, words = TOKENS[case]
    sandbox.fault(TOKEN_PATH, status=200, body=body)
    check(ml("list", "training-runs"), 1, "", *words)


def test_an_empty_token_is_named(ml, sandbox):
    sandbox.fault(TOKEN_PATH, status=200, body='{"token": ""}')
    code, out, err = ml("list", "training-runs")
    assert (code, out) == (0, "")
    assert error_lines(err) == ["error: the reply to GET %s holds an empty token, so the "
                                "command was not sent; check ML_USERNAME and ML_PASSWORD."
                                % TOKEN_PATH]


# --- error replies with nothing to show ---------------------------------------------------

REFUSALS = {
    # body, status as always
    "an empty errors list": ('{"errors": []}', 1),
    "an error without a message": ('{"errors": [{"code": "x"}]}', 1),
    "an empty message": ('{"errors": [{"message": ""}]}', 0),
    "an empty description": ('{"description": ""}', 0),
    "not JSON": ("<html>", 1),
}


@pytest.mark.parametrize("case", list(REFUSALS))
def test_error_replies_with_nothing_to_show(ml, sandbox, case):
    body, code = REFUSALS[case]
    sandbox.fault(RUNS + "/nope", method="GET", status=418, body=body)
    result = ml("show", "training-runs", "nope")
    check(result, code, "Fetching the training run details with MODEL-ID 'nope' ...\n",
          "GET %s/nope" % RUNS, "418")


# --- replies that do not decode or lack a member -------------------------------------------

REPLIES = [
    # words, path of the faulted reply, body, member named
    (["list", "training-runs"], RUNS, "not json", "is not JSON"),
    (["list", "training-runs"], RUNS, "[]", "is a list, not an object"),
    (["list", "training-runs"], RUNS, '{"resources": 5}', "a number at 'resources'"),
    (["list", "training-runs"], RUNS, '{"resources": [{"metadata": {}}]}',
     "has a resource without a text at 'entity.model_definition.name'"),
    (["show", "training-runs", "t1"], RUNS + "/t1", "{}", "no member 'metadata.guid'"),
    (["show", "training-runs", "t1"], RUNS + "/t1", "", "is empty"),
    (["list", "training-definitions"], TD, '{"resources": [{"entity": {}}]}',
     "no member 'entity.framework.name'"),
    (["list", "frameworks"], RUNS + "/frameworks", "{}", "no member 'frameworks'"),
]


@pytest.mark.parametrize("words, path, body, member", REPLIES,
                         ids=["%s %s" % (" ".join(r[0]), r[2][:20]) for r in REPLIES])
def test_replies_that_do_not_decode_name_the_request_and_member(ml, sandbox, words, path, body,
                                                                 member):
    sandbox.fault(path, method="GET", status=200, body=body)
    code, out, err = ml(*words)
    assert code == 1
    lines = error_lines(err)
    assert lines, err
    assert "the reply to GET %s " % path in lines[-1]
    assert member in lines[-1]
    assert "run the command again with DEBUG=1 to see it." in lines[-1]

    # With DEBUG=1 the body follows the line.
    sandbox.fault(path, method="GET", status=200, body=body)
    code, _, err = ml(*words, env={"DEBUG": "1"})
    assert code == 1
    assert "it is shown above" not in err or body in err
    if body:
        assert err.rstrip("\n").endswith(body), err


# --- the monitor ------------------------------------------------------------------------------

def test_monitor_status_reply_that_is_not_json(ml, sandbox):
    sandbox.fault(RUNS + "/" + RUNNING, method="GET", status=200, body="<html>")
    check(ml("monitor", "training-runs", RUNNING),
          1, banner(86, "status messages and metrics", RUNNING),
          "the reply to GET %s/%s is not JSON" % (RUNS, RUNNING))


def test_monitor_status_reply_that_is_refused(ml, sandbox):
    sandbox.fault(RUNS + "/" + RUNNING, method="GET", status=500, body='{"errors": []}')
    check(ml("monitor", "training-runs", RUNNING),
          1, banner(86, "status messages and metrics", RUNNING),
          "the reply to GET %s/%s has no member 'entity'" % (RUNS, RUNNING))


@pytest.mark.parametrize("messages, words", [
    (["not JSON at all"], ["a message of the stream from %s/%s/monitor" % (RUNS, RUNNING),
                           "is not JSON"]),
    ([{"status": 5}], ["a message of the stream", "a number at 'status'"]),
    ([{"status": {"metrics": [{"values": [{"name": "x"}]}]}}],
     ["a message of the stream", "no member"]),
])
def test_monitor_stream_messages_that_cannot_be_shown(ml, sandbox, messages, words):
    sandbox.stream_fault("script", run=RUNNING, messages=messages, code=1000)
    code, out, err = ml("monitor", "training-runs", RUNNING)
    assert code == 1
    assert out.startswith(banner(86, "status messages and metrics", RUNNING))
    lines = error_lines(err)
    assert lines and all(w in lines[-1] for w in words), err


def test_monitor_finished_run_without_results_reference(ml, sandbox):
    run = sandbox.api("GET", RUNS + "/" + DONE).json()
    del run["entity"]["training_results_reference"]
    sandbox.fault(RUNS + "/" + DONE, method="GET", status=200, body=json.dumps(run))
    check(ml("monitor", "training-runs", DONE, "logs"),
          1, banner(71, "status messages", DONE),
          "the reply to GET %s/%s" % (RUNS, DONE),
          "no member 'entity.training_results_reference'")


def test_monitor_metrics_file_line_that_is_not_json(ml, sandbox):
    sandbox.set_results(DONE, BUCKET, DONE, {"evaluation-metrics.txt": "not json\n"})
    code, out, err = ml("monitor", "training-runs", DONE, "metrics")
    assert code == 1
    assert out.startswith(banner(71, "metrics", DONE, 2))
    assert error_lines(err) == ["error: a line of the stored metrics file is not JSON."]


def test_monitor_stream_cut_gets_its_cause(ml, sandbox):
    sandbox.stream_fault("cut", run=RUNNING, after=1)
    code, out, err = ml("monitor", "training-runs", RUNNING)
    assert code == 0
    assert err.startswith("FAILED\nFailed to stream logs and metrics for model-id '%s'.\n\n"
                          % RUNNING)
    assert "Cause: the stream broke off (" in err


def test_monitor_accepts_follow(ml, sandbox):
    plain = ml("monitor", "training-runs", DONE, "logs")
    assert ml("monitor", "--follow", "training-runs", DONE, "logs") == plain
    assert plain.code == 0


# --- --output json ---------------------------------------------------------------------------

@pytest.mark.parametrize("words, path, body, words_of_line", [
    (["list", "training-runs"], RUNS, "not json", ["the reply to GET %s" % RUNS, "is not JSON"]),
    (["show", "training-runs", "t1"], RUNS + "/t1", "{}", ["no member 'metadata.guid'"]),
    (["show", "training-runs", "t1"], RUNS + "/t1", '{"errors": []}',
     ["GET %s/t1 was refused with HTTP 400 Bad Request" % RUNS]),
])
def test_json_output_failures_say_why(ml, sandbox, words, path, body, words_of_line):
    sandbox.fault(path, method="GET", status=200 if "errors" not in body else 400, body=body)
    code, out, err = ml(*words, "-o", "json")
    assert (code, out) == (1, "")
    lines = error_lines(err)
    assert lines and all(w in lines[-1] for w in words_of_line), err


def test_json_output_without_result_says_so(ml, sandbox):
    sandbox.fault(RUNS + "/t1", method="GET", status=404, body='{"errors": [{"message": "gone"}]}')
    code, out, err = ml("show", "training-runs", "t1", "-o", "json")
    assert (code, out) == (1, "")
    assert "gone" in err


def test_a_live_monitor_whose_reader_went_away_stops(sandbox, tmp_path):
    # The running run's stream goes on until a control ends it: the monitor
    # stops at the next message after its output was closed (`| head -1`).
    proc = start_plugin(sandbox, ["monitor", "training-runs", RUNNING], tmp_path)
    try:
        first = proc.stdout.readline()
        proc.stdout.close()
        err = proc.stderr.read()
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert first
    assert (proc.returncode, err) == (0, b"")


# --- a deployment whose creation reply cannot be read ----------------------------------------

DEPLOY_MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01"
DEPLOYMENTS = ("/v3/qorix_instances/sandbox-instance/published_models/%s/deployments"
               % DEPLOY_MODEL)


@pytest.mark.parametrize("body", ["not json", '{"metadata": {}}'])
@pytest.mark.parametrize("known", [True, False], ids=["found by name", "not found"])
def test_a_deployment_whose_reply_cannot_be_read_is_named(ml, sandbox, body, known):
    guid = "c41d7e90-2b3a-4f5c-8d6e-9a0b1c2d3e99"
    if known:
        sandbox.add_resources("deployments", [{
            "metadata": {"guid": guid, "url": "https://x/" + guid,
                         "created_at": "2018-01-01T00:00:00Z"},
            "entity": {"name": "nightly", "type": "online", "model_type": "tensorflow-1.5",
                       "runtime_environment": "python-3.5",
                       "published_model": {"guid": DEPLOY_MODEL}}}])
    sandbox.fault(DEPLOYMENTS, method="POST", status=201, body=body)
    code, out, err = ml("deploy", DEPLOY_MODEL, "nightly")
    assert code == 1
    assert out.endswith("Deploying the model with MODEL-ID '%s'...\n" % DEPLOY_MODEL), out
    if known:
        assert ("The deployment 'nightly' (%s) was created; delete it with "
                "'nb ml delete deployments %s %s'.\n" % (guid, DEPLOY_MODEL, guid)) in err
    else:
        assert ("A deployment named 'nightly' may have been created; see 'nb ml list "
                "deployments %s' and delete it with 'nb ml delete deployments %s "
                "DEPLOYMENT-ID'.\n" % (DEPLOY_MODEL, DEPLOY_MODEL)) in err
    assert error_lines(err)[-1].startswith("error: the reply to POST %s " % DEPLOYMENTS), err
