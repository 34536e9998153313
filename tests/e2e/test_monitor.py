"""End-to-end tests of `monitor`: live streams of training runs and
experiment runs, and the stored results of finished runs."""

import json
import os
import re
import select
import signal
import time

import pytest
from conftest import start_plugin
from helpers import log_lines

RUNNING = "training-cifar0003"
DONE = "training-mnist0001"          # location {bucket, model_location}, https endpoint
DONE_TARGET = "training-mnist0002"   # target {bucket}, endpoint without a scheme
EXPERIMENT = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6a01"
EXPERIMENT_RUN = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6b01"
BUCKET = "training-results"

STARS71 = "*" * 71
STARS86 = "*" * 86
STARS113 = "*" * 113

USAGE = """Incorrect usage.
NAME:
   monitor - Start fetching status/metric messages of a training-run/experiment
USAGE:
   nb ml monitor training-runs TRAINING-RUN-ID
   nb ml monitor training-runs TRAINING-RUN-ID logs
   nb ml monitor training-runs TRAINING-RUN-ID logs last <number of lines>
   nb ml monitor training-runs TRAINING-RUN-ID metrics
   nb ml monitor experiments EXPERIMENT-ID EXPERIMENT-RUN-ID
   nb ml monitor experiments EXPERIMENT-ID EXPERIMENT-RUN-ID logs
   nb ml monitor experiments EXPERIMENT-ID EXPERIMENT-RUN-ID metrics
"""


def banner(stars, label, run, empty=0, kind="model-id"):
    line = "*" * stars
    return "%s\nStarting to fetch '%s' for %s '%s'\n%s\n%s" % (line, label, kind, run, line,
                                                             "\n" * empty)


def closing(message):
    return "\n\n%s\n%s\n%s\n\n\n" % (STARS71, message, STARS71)


def ended(run):
    """The line on standard error after a run that completed."""
    return "Training run '%s' ended as completed\n" % run


def fetched(label, run):
    return closing("Successfully fetched '%s' for model-id '%s'" % (label, run))


def stored(sandbox, run, name, bucket=BUCKET, location=None):
    key = "%s/%s" % (run if location is None else location, name)
    data = sandbox.get_object(bucket, key)
    assert data is not None, key
    return data.decode("utf-8")


def metrics_lines(text):
    out = []
    for line in text.split("\n"):
        if not line:
            continue
        record = json.loads(line)
        values = record["values"]
        for member, label in (("accuracy", "accuracy"), ("lr", "lr"), ("loss", "loss"),
                              ("learning-rate", "learning_rate")):
            if member in values:
                out.append("[--METRICS]      %s    %s      current_iteration      %s"
                           "      phase    %s    timestamp    %s\n" % (
                               label, values[member]["value"], record["etimes"]["iteration"]["value"],
                               record["grouplabel"], record["etimes"]["timestamp"]["value"]))
                break
    return "".join(out)


def set_run(sandbox, guid, change):
    runs = sandbox.resources("training_runs")
    for run in runs:
        if run["metadata"]["guid"] == guid:
            change(run)
    sandbox.put_resources("training_runs", runs)


# --- forms ----------------------------------------------------------------------

@pytest.mark.parametrize("words", [
    [],
    ["training-runs"],
    ["training-runs", RUNNING, "logs", "first", "5"],
    ["training-runs", RUNNING, "log"],
    ["Training-Runs", RUNNING],
    ["experiments", EXPERIMENT],
    ["experiments", EXPERIMENT, EXPERIMENT_RUN, "status"],
])
def test_other_forms_print_the_usage(sandbox, ml, words):
    code, out, err = ml("monitor", *words)
    hint = {"log": "Did you mean 'logs'?\n",
            "Training-Runs": "Did you mean 'training-runs'?\n"}
    expected = next((hint[w] for w in words if w in hint), "")
    assert (code, out, err) == (0, USAGE, expected)
    assert sandbox.requests() == []


def test_unknown_runs(sandbox, ml):
    code, out, err = ml("monitor", "training-runs", "a/b", "metrics")
    assert code == 0
    assert out == banner(71, "metrics", "a/b", 2)
    assert err == "FAILED\nThe training-run with ID 'a/b' does not exist.\n\n"
    assert [r["path"] for r in sandbox.requests(method="GET")][-1] == "/v3/models/a%2Fb"

    code, out, err = ml("monitor", "experiments", EXPERIMENT, "nope", "logs")
    assert code == 0
    assert out == banner(113, "status messages", "nope", 2, "experiment-run-id")
    assert err == "FAILED\nThe experiment-run with ID 'nope' does not exist.\n\n"


# --- live training-run streams ------------------------------------------------------

M1 = ('{"status":{"message":"Epoch 1 done 100%","metrics":[{"values":[{"name":"loss","value":0.5},'
      '{"name":"acc","value":0.25}],"iteration":3,"phase":"train","timestamp":"T1"}]}}')
M2 = '{"message":"top level","metrics":[]}'
M3 = '{"status":{"metrics":[{"values":[{"name":"acc","value":0.1}],"iteration":2.5,"timestamp":"T2"}]}}'
L1 = "[--LOGS]      Epoch 1 done 100%\n"
L2 = "[--LOGS]      top level\n"
MET1 = ("[--METRICS]      name    loss      value    0.5000000000000000      current_iteration      3"
        "      phase    train    timestamp    T1\n"
        "[--METRICS]      name    acc      value    0.2500000000000000      current_iteration      3"
        "      phase    train    timestamp    T1\n")
MET3 = ("[--METRICS]      name    acc      value    0.1000000000000000      current_iteration      2"
        "      timestamp    T2\n")
METRICS_FAILED = "FAILED\nFailed to fetch metrics for the model-id '%s'\n\n" % RUNNING


@pytest.mark.parametrize("form,query,expected_out,expected_err", [
    ([], "", banner(86, "status messages and metrics", RUNNING) + L1 + MET1 + L2 + MET3, ""),
    (["logs"], "", banner(71, "status messages", RUNNING) +
     M1 + "\n" + L1 + M2 + "\n" + L2 + M3 + "\n", ""),
    (["logs", "last", "2&x=1"], "last=2%26x%3D1", banner(71, "status messages", RUNNING) + L1 + L2, ""),
    (["metrics"], "", banner(71, "metrics", RUNNING, 2) + MET1 + MET3, METRICS_FAILED),
])
def test_live_training_run(sandbox, ml, form, query, expected_out, expected_err):
    sandbox.stream_fault("script", run=RUNNING, messages=[M1, M2, M3], code=1000)
    code, out, err = ml("monitor", "training-runs", RUNNING, *form)
    assert (code, out, err) == (0, expected_out, expected_err)
    handshake = sandbox.requests(path="/v3/models/%s/monitor" % RUNNING)
    assert len(handshake) == 1
    assert handshake[0]["query"] == query
    assert handshake[0].header("Authorization").startswith("Bearer ")
    assert handshake[0].header("Origin") == "http://localhost/"
    assert handshake[0].header("Sec-WebSocket-Protocol") == "wss"
    assert handshake[0].header("ML-Instance-ID") is None
    status = sandbox.requests(path="/v3/models/" + RUNNING)
    assert len(status) == 1 and status[0].header("ML-Instance-ID") is None


def test_lines_reach_a_pipe_while_the_stream_stays_open(sandbox, tmp_path):
    """A message's lines are written when it arrives, not when an output
    buffer fills or the stream ends: the running run's stream stays open
    (a progress message a second) while its first lines are read."""
    proc = start_plugin(sandbox, ["monitor", "training-runs", RUNNING], tmp_path)
    try:
        seen = b""
        deadline = time.monotonic() + 20
        while seen.count(b"\n") < 4 and time.monotonic() < deadline:
            ready, _, _ = select.select([proc.stdout], [], [], 0.5)
            if ready:
                chunk = os.read(proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                seen += chunk
        still_open = proc.poll() is None
        proc.send_signal(signal.SIGINT)
        proc.communicate(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    lines = seen.decode().split("\n")
    assert lines[:3] == banner(86, "status messages and metrics", RUNNING).split("\n")[:3]
    assert len(lines) > 4 and lines[3].startswith("[--LOGS]"), seen
    assert still_open


@pytest.mark.parametrize("code_", [1000, 1011])
def test_close_codes_end_the_stream_quietly(sandbox, ml, code_):
    sandbox.stream_fault("close", run=RUNNING, after=1, code=code_)
    code, out, err = ml("monitor", "training-runs", RUNNING, "logs", "last", "5")
    assert (code, err) == (0, "")
    assert out == banner(71, "status messages", RUNNING) + "[--LOGS]      Training is running\n"


def cut_line(run, reason="the connection ended without a close frame", words=""):
    """The line of a stream cut before the service closed it (any duration)."""
    return re.compile(
        r"error: the stream from /v3/models/%s/monitor was cut after [^,]+, before the service "
        r"closed it%s; follow the run again with 'nb ml monitor training-runs %s%s'\.\n"
        % (re.escape(run), " \\(%s\\)" % re.escape(reason) if reason else "", re.escape(run),
           re.escape(words)))


def test_connection_closed_between_messages_is_a_cut(sandbox, ml):
    """Standard output and the status as for an end; standard error says
    that the stream was cut, and how to follow the run again."""
    sandbox.stream_fault("drop", run=RUNNING, after=1)
    code, out, err = ml("monitor", "training-runs", RUNNING)
    assert code == 0
    assert cut_line(RUNNING).fullmatch(err), err
    assert out == banner(86, "status messages and metrics", RUNNING) + "[--LOGS]      Training is running\n"


@pytest.mark.parametrize("fault", [{"action": "cut"},
                                   {"action": "cut", "abort": True},
                                   {"action": "big"}])
def test_stream_broken_midway(sandbox, ml, fault):
    sandbox.stream_fault(run=RUNNING, after=1, **fault)
    code, out, err = ml("monitor", "training-runs", RUNNING)
    assert code == 0
    assert out == banner(86, "status messages and metrics", RUNNING) + "[--LOGS]      Training is running\n"
    failed = "FAILED\nFailed to stream logs and metrics for model-id '%s'.\n\n" % RUNNING
    assert err.startswith(failed), err
    rest = err[len(failed):]
    if fault["action"] == "cut":
        # the connection itself was cut: said as well, before the cause
        line = cut_line(RUNNING, reason="").match(rest)
        assert line, err
        rest = rest[line.end():]
    assert rest.startswith("Cause: the stream broke off ("), err
    assert err.endswith(") (wss://127.0.0.1:%d).\n" % sandbox.port), err


def test_non_json_message_stops(sandbox, ml):
    sandbox.stream_fault("garbage", run=RUNNING, after=1)
    code, out, err = ml("monitor", "training-runs", RUNNING, "logs")
    assert (code, err) == (1, "error: a message of the stream from /v3/models/%s/monitor is not "
                              "JSON; run the command again with DEBUG=1 to see it.\n" % RUNNING)
    assert out.endswith("[--LOGS]      Training is running\n")


def test_refused_handshake(sandbox, ml):
    sandbox.fault("/v3/models/%s/monitor" % RUNNING, status=500)
    code, out, err = ml("monitor", "training-runs", RUNNING, "metrics")
    assert code == 1
    assert out == banner(71, "metrics", RUNNING, 2)
    assert err == METRICS_FAILED + ("Cause: the server refused the WebSocket upgrade with HTTP 500 "
                                    "(wss://127.0.0.1:%d).\n" % sandbox.port)


def test_live_run_to_its_end_then_stored(sandbox, ml):
    # the run completes a second from now; the stream follows it to the end
    sandbox.run_control(RUNNING, running_seconds=1)
    code, out, err = ml("monitor", "training-runs", RUNNING)
    assert (code, err) == (0, ended(RUNNING))
    assert "[--LOGS]      Training completed successfully\n" in out
    assert "      phase    test    timestamp    " in out
    # now ended: the stored results
    code, out, err = ml("monitor", "training-runs", RUNNING, "logs")
    assert (code, err) == (0, ended(RUNNING))
    log = stored(sandbox, RUNNING, "training-log.txt")
    assert out == banner(71, "status messages", RUNNING) + "\n\n" + log_lines(log) + \
        fetched("status messages", RUNNING)


# --- live experiment-run streams --------------------------------------------------

def test_live_experiment_run(sandbox, ml):
    runs = sandbox.resources("experiment_runs")
    for run in runs:
        if run["metadata"]["guid"] == EXPERIMENT_RUN:
            run["entity"]["experiment_run_status"]["state"] = "running"
    sandbox.put_resources("experiment_runs", runs)
    message = json.dumps({"entity": {"training_statuses": [
        {"training_guid": "G1", "message": "m1", "metrics": [
            {"values": [{"name": "acc", "value": 1}], "iteration": 4, "phase": "p", "timestamp": "t"}]},
        {"training_guid": "G2"}]}})
    line = ("[--METRICS]      training-guid      G1      name    acc      value    1.0000000000000000"
            "      current_iteration    4      phase    p    timestamp    t\n")
    for form, empty, label, body in (([], 2, "status messages and metrics", "[--LOGS]      m1\n" + line),
                                     (["logs"], 2, "status messages", "[--LOGS]      m1\n"),
                                     (["metrics"], 0, "metrics", line)):
        sandbox.stream_fault("script", run=EXPERIMENT_RUN, messages=[message], code=1011)
        code, out, err = ml("monitor", "experiments", EXPERIMENT, EXPERIMENT_RUN, *form)
        assert (code, err) == (0, "")
        assert out == banner(113, label, EXPERIMENT_RUN, empty, "experiment-run-id") + body
    paths = [r["path"] for r in sandbox.requests()]
    assert paths.count("/v3/experiments/%s/runs/%s/monitor" % (EXPERIMENT, EXPERIMENT_RUN)) == 3


# --- stored results ------------------------------------------------------------------

def test_stored_logs_and_metrics(sandbox, ml):
    log = stored(sandbox, DONE, "training-log.txt")
    metrics = stored(sandbox, DONE, "evaluation-metrics.txt")
    assert metrics_lines(metrics)

    code, out, err = ml("monitor", "training-runs", DONE, "logs")
    assert (code, err) == (0, ended(DONE))
    assert out == banner(71, "status messages", DONE) + "\n\n" + log_lines(log) + \
        fetched("status messages", DONE)

    code, out, err = ml("monitor", "training-runs", DONE, "metrics")
    assert (code, err) == (0, ended(DONE))
    assert out == banner(71, "metrics", DONE, 2) + "\n\n" + metrics_lines(metrics) + \
        fetched("metrics", DONE)

    code, out, err = ml("monitor", "training-runs", DONE)
    assert (code, err) == (0, ended(DONE))
    assert out == (banner(86, "status messages and metrics", DONE) + "\n\n" +
                   banner(71, "status messages", DONE) + "\n\n" + log_lines(log) +
                   fetched("status messages", DONE) + banner(71, "metrics", DONE) + "\n\n" +
                   metrics_lines(metrics) + fetched("metrics", DONE))

    gets = sandbox.object_store_requests()
    assert [r["path"] for r in gets] == ["/%s/%s/%s" % (BUCKET, DONE, name) for name in
                                         ("training-log.txt", "evaluation-metrics.txt",
                                          "training-log.txt", "evaluation-metrics.txt")]
    assert all(r.header("Authorization").startswith("AWS4-HMAC-SHA256 ") for r in gets)
    assert all(r.header("X-Qorix-User-Client") is None for r in gets)


def test_target_keys_keep_their_leading_slash(sandbox, ml):
    code, out, err = ml("monitor", "training-runs", DONE_TARGET, "logs")
    assert (code, err) == (0, ended(DONE_TARGET))
    log = stored(sandbox, DONE_TARGET, "training-log.txt", location="")
    assert out == banner(71, "status messages", DONE_TARGET) + "\n\n" + log_lines(log) + \
        fetched("status messages", DONE_TARGET)
    assert [r["path"] for r in sandbox.object_store_requests()] == ["/%s//training-log.txt" % BUCKET]


@pytest.mark.parametrize("typed,lines", [
    ("2", ["l2", "l3"]),
    ("3", ["l1", "l2", "l3"]),
    ("9", ["l1", "l2", "l3"]),
    ("0", ["l1", "l2", "l3"]),
    ("abc", ["l1", "l2", "l3"]),
])
def test_stored_last_lines(sandbox, ml, typed, lines):
    sandbox.set_results(DONE, BUCKET, DONE, {"training-log.txt": "l1\nl2\nl3\n"})
    code, out, err = ml("monitor", "training-runs", DONE, "logs", "last", typed)
    assert (code, err) == (0, ended(DONE))
    assert out == banner(71, "status messages", DONE) + "\n\n" + \
        "".join("[--LOGS]      %s\n" % line for line in lines) + fetched("status messages", DONE)


def test_stored_log_without_final_line_feed(sandbox, ml):
    sandbox.set_results(DONE, BUCKET, DONE, {"training-log.txt": "a\n100% done"})
    code, out, err = ml("monitor", "training-runs", DONE, "logs")
    assert (code, err) == (0, ended(DONE))
    assert "[--LOGS]      a\n[--LOGS]      100% done\n" in out


def test_metrics_file_kinds(sandbox, ml):
    def record(values):
        return json.dumps({"etimes": {"iteration": {"value": "100"}, "timestamp": {"value": "ts"}},
                           "grouplabel": "test", "values": values})
    sandbox.set_results(DONE, BUCKET, DONE, {"evaluation-metrics.txt": "\n".join([
        record({"loss": {"value": "0.3"}, "accuracy": {"value": "0.9"}}),
        record({"learning-rate": {"value": "0.001"}}),
        record({"other": {"value": "1"}})])})
    code, out, err = ml("monitor", "training-runs", DONE, "metrics")
    assert (code, err) == (0, ended(DONE))
    tail = "      current_iteration      100      phase    test    timestamp    ts\n"
    assert out == banner(71, "metrics", DONE, 2) + "\n\n" + \
        "[--METRICS]      accuracy    0.9" + tail + "[--METRICS]      learning_rate    0.001" + tail + \
        fetched("metrics", DONE)


def test_missing_objects(sandbox, ml):
    sandbox.delete_results(DONE)
    failed_log = "Failed to fetch 'status messages' for model-id '%s'" % DONE
    failed_metrics = "Failed to fetch 'metrics' for model-id '%s'" % DONE
    no_key = "NoSuchKey: The specified key does not exist."
    # Each is followed by what it means for the run, naming bucket and key.
    log_note = ("The run's stored log is not in the results bucket 'training-results' (key "
                "'%s/training-log.txt'): the run may have ended before writing it.\n" % DONE)
    metrics_note = ("The run's stored metrics are not in the results bucket 'training-results' "
                    "(key '%s/evaluation-metrics.txt'): the run may have ended before writing "
                    "them.\n" % DONE)

    code, out, err = ml("monitor", "training-runs", DONE, "logs")
    assert code == 0
    assert out == banner(71, "status messages", DONE) + "\n\n%s\n%s\n\n\n" % (STARS71, STARS71)
    assert err == no_key + "\n" + log_note + "FAILED\n" + failed_log + "\n\n" + ended(DONE)

    code, out, err = ml("monitor", "training-runs", DONE, "logs", "last", "3")
    assert code == 0
    assert out == banner(71, "status messages", DONE) + closing(failed_log)
    assert err == no_key + "\n" + log_note + ended(DONE)

    code, out, err = ml("monitor", "training-runs", DONE, "metrics")
    assert code == 0
    assert out == banner(71, "metrics", DONE, 2) + closing(failed_metrics)
    assert err == "FAILED\n" + no_key + "\n\n" + metrics_note + ended(DONE)

    code, out, err = ml("monitor", "training-runs", DONE)
    assert code == 0
    assert out == (banner(86, "status messages and metrics", DONE) + "\n\n" +
                   banner(71, "status messages", DONE) + closing(failed_log) +
                   banner(71, "metrics", DONE) + "\n\n%s\n%s\n\n\n" % (STARS71, STARS71))
    assert err == "FAILED\n%s\n\n%sFAILED\n%s\n\n%sFAILED\n%s\n\n" % (
        no_key, log_note, no_key, metrics_note, failed_metrics) + ended(DONE)


def test_wrong_secret_shows_the_storage_error(sandbox, ml):
    def wrong(run):
        run["entity"]["training_results_reference"]["connection"]["secret_access_key"] = "wrong"
    set_run(sandbox, DONE, wrong)
    code, out, err = ml("monitor", "training-runs", DONE, "logs")
    assert code == 0
    assert err.startswith("SignatureDoesNotMatch: ")
    assert "wrong" not in out + err
    assert err.endswith("\nFAILED\nFailed to fetch 'status messages' for model-id '%s'\n\n" % DONE
                        + ended(DONE))


def test_model_location_missing(sandbox, ml):
    def drop(run):
        del run["entity"]["training_results_reference"]["location"]["model_location"]
    set_run(sandbox, DONE, drop)
    code, out, err = ml("monitor", "training-runs", DONE, "logs")
    assert code == 1
    assert out == banner(71, "status messages", DONE)
    assert err == "FAILED\nModel location not found.\n\n"
    assert sandbox.object_store_requests() == []


# --- finished experiment runs --------------------------------------------------------

@pytest.mark.parametrize("form,label,empty,between", [
    ([], "status messages and metrics", 2, ""),
    (["logs"], "status messages", 2, "\n"),
    (["metrics"], "metrics", 0, ""),
])
def test_finished_experiment_run(sandbox, ml, form, label, empty, between):
    singles = []
    for run in (DONE, DONE_TARGET):
        code, out, err = ml("monitor", "training-runs", run, *form)
        assert (code, err) == (0, ended(run))
        singles.append(out + between)
    code, out, err = ml("monitor", "experiments", EXPERIMENT, EXPERIMENT_RUN, *form)
    assert (code, err) == (0, ended(DONE) + ended(DONE_TARGET) +
                           "Experiment run '%s' ended as completed\n" % EXPERIMENT_RUN)
    assert out == banner(113, label, EXPERIMENT_RUN, empty, "experiment-run-id") + "".join(singles)
