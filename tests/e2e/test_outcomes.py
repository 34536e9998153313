"""Outcomes as exit statuses: ML_STRICT_EXIT's values, the line that says
how a followed run ended, `monitor --exit-status`, `show ... --wait`, and
the failures of the plugin's own options, which end with status 1."""

import json

import pytest

from test_deploy import DEPLOY_USAGE, MODEL

RUNNING = "training-cifar0003"
DONE = "training-mnist0001"
DONE_TARGET = "training-mnist0002"
FAILED_RUN = "training-broken004"
CANCELED = "training-stopped05"
EXPERIMENT = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6a01"
EXPERIMENT_RUN = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6b01"
DEPLOYMENT = "c41d7e90-2b3a-4f5c-8d6e-9a0b1c2d3e01"

STRICT = {"ML_STRICT_EXIT": "1"}


def completed(run):
    return "Training run '%s' ended as completed\n" % run


def failed(run, state, message):
    return ("Training run '%s' ended as %s: %s\nSee its log with "
            "'nb ml monitor training-runs %s logs'.\n" % (run, state, message, run))


BROKEN = failed(FAILED_RUN, "failed", "The training command exited with status 1.")


# --- ML_STRICT_EXIT's values --------------------------------------------------------

@pytest.mark.parametrize("value, strict", [
    ("1", True), ("true", True), ("TRUE", True), ("yes", True), ("On", True),
    ("0", False), ("false", False), ("No", False), ("OFF", False), ("", False),
    ("maybe", False), ("2", False),
])
def test_strict_exit_values(sandbox, ml, value, strict):
    code, out, err = ml("list", env={"ML_STRICT_EXIT": value})
    assert code == (1 if strict else 0)
    assert out.startswith("Incorrect usage.\n")
    if value in ("maybe", "2"):
        assert err == ("Note: ML_STRICT_EXIT='%s' is neither on (1, true, yes, on) nor off "
                       "(0, false, no, off); it counts as off.\n" % value)
    else:
        assert err == ""


# --- failures under ML_STRICT_EXIT, and how a followed run ended -------------------

def fail_live_run(sandbox):
    sandbox.run_control(RUNNING, running_seconds=1, final_state="failed")


def complete_live_run(sandbox):
    sandbox.run_control(RUNNING, running_seconds=1)


# words, preparation, extra environment, standard error (also of the plain
# run; None: not compared), whether ML_STRICT_EXIT makes it fail.
CASES = {
    "service variable not set": (
        ["list", "models"], None, {"ML_USERNAME": None}, "", True),
    "stored completed run": (
        ["monitor", "training-runs", DONE, "logs"], None, {}, completed(DONE), False),
    "stored failed run": (
        ["monitor", "training-runs", FAILED_RUN, "logs"], None, {}, BROKEN, True),
    "stored failed run, last lines": (
        ["monitor", "training-runs", FAILED_RUN, "logs", "last", "2"], None, {}, BROKEN, True),
    "stored failed run, metrics": (
        ["monitor", "training-runs", FAILED_RUN, "metrics"], None, {}, BROKEN, True),
    "live run that fails": (
        ["monitor", "training-runs", RUNNING], fail_live_run, {},
        failed(RUNNING, "failed", "Training failed"), True),
    "live run that completes": (
        ["monitor", "training-runs", RUNNING, "logs"], complete_live_run, {},
        completed(RUNNING), False),
    "finished experiment run": (
        ["monitor", "experiments", EXPERIMENT, EXPERIMENT_RUN, "logs"], None, {},
        completed(DONE) + completed(DONE_TARGET) +
        "Experiment run '%s' ended as completed\n" % EXPERIMENT_RUN, False),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_outcome_of_a_run_and_strict_exit(sandbox, ml, case):
    words, prepare, env, err, fails = case
    if prepare:
        prepare(sandbox)
    plain = ml(*words, env=env)
    assert (plain.code, plain.err) == (0, err)
    sandbox.reset()
    if prepare:
        prepare(sandbox)
    strict = ml(*words, env=dict(env, **STRICT))
    assert strict.code == (1 if fails else 0)
    # Standard output stays as it was; only the status changes (a live
    # stream's lines carry their times).
    if not prepare:
        assert strict.out == plain.out
    if words == ["list", "models"]:
        assert strict.err == ("error: the service variable ML_USERNAME is not set; export "
                              "ML_ENV, ML_USERNAME, ML_PASSWORD and ML_INSTANCE.\n")
    else:
        assert strict.err == err


def test_stream_that_ends_without_a_state_says_nothing(sandbox, ml):
    sandbox.stream_fault("script", run=RUNNING, messages=[{"status": {"message": "m"}}])
    code, out, err = ml("monitor", "training-runs", RUNNING, "logs")
    assert (code, err) == (0, "")
    assert out.endswith("[--LOGS]      m\n")
    assert len(sandbox.requests("GET", "/v3/models/" + RUNNING)) == 1


# --- monitor --exit-status ----------------------------------------------------------------

UNKNOWN_END = ("error: the stream of the training run '%s' closed while it was running, so "
               "how it ended is not known; follow it again with 'nb ml monitor training-runs "
               "%s --exit-status'.\n" % (RUNNING, RUNNING))

# words after `monitor`, preparation, exit status, the end of standard error.
EXIT_STATUS = {
    "completed": (["training-runs", DONE], None, 0, completed(DONE)),
    "failed": (["training-runs", FAILED_RUN, "logs"], None, 1, BROKEN),
    "canceled": (["training-runs", CANCELED, "logs"], None, 1,
                 failed(CANCELED, "canceled", "Training was canceled by the user")),
    "live, fails": (["training-runs", RUNNING, "metrics"], fail_live_run, 1,
                    failed(RUNNING, "failed", "Training failed")),
    "live, completes": (["training-runs", RUNNING], complete_live_run, 0, completed(RUNNING)),
    "stream closed before the end": (
        ["training-runs", RUNNING, "logs"],
        lambda box: box.stream_fault("script", run=RUNNING, messages=[]), 1, UNKNOWN_END),
    "experiment run": (["experiments", EXPERIMENT, EXPERIMENT_RUN, "metrics"], None, 0,
                       "Experiment run '%s' ended as completed\n" % EXPERIMENT_RUN),
    "unknown run": (["training-runs", "no-such"], None, 1,
                    "The training-run with ID 'no-such' does not exist.\n\n"),
    "usage text": (["training-runs", DONE, "log"], None, 1, "Did you mean 'logs'?\n"),
}


@pytest.mark.parametrize("case", EXIT_STATUS.values(), ids=EXIT_STATUS.keys())
def test_exit_status_follows_the_run_to_its_outcome(sandbox, ml, case):
    words, prepare, code, err_end = case
    if prepare:
        prepare(sandbox)
    plain = ml("monitor", *words)
    sandbox.reset()
    if prepare:
        prepare(sandbox)
    result = ml("monitor", *words, "--exit-status")
    assert result.code == code
    assert result.err.endswith(err_end), result.err
    if not prepare:
        assert result.out == plain.out


def test_exit_status_reads_the_run_again_when_its_stream_closed_early(sandbox, ml):
    # The status request finds the run going; its stream closes at once; read
    # again, the run has completed.
    sandbox.fault("/v3/models/" + DONE, method="GET", status=200,
                  body='{"entity": {"status": {"state": "running"}}}',
                  content_type="application/json")
    sandbox.stream_fault("script", run=DONE, messages=[])
    code, out, err = ml("monitor", "training-runs", DONE, "logs", "--exit-status")
    assert (code, err) == (0, completed(DONE))
    assert len(sandbox.requests("GET", "/v3/models/" + DONE)) == 2


def test_exit_status_is_in_the_help(sandbox, ml):
    code, out, err = ml("monitor", "--help")
    assert code == 0
    assert ("   --exit-status\tend with status 1 when the run ended failed, error or canceled "
            "(a live run is followed to its end)\n") in out


# --- show ... --wait -------------------------------------------------------------------

SHOW_WAIT = {
    "completed run": (["training-runs", DONE], None, 0,
                      "Training run '%s': completed\n" % DONE, ""),
    "failed run": (["training-runs", FAILED_RUN], None, 1,
                   "Training run '%s': failed\n" % FAILED_RUN,
                   "FAILED\nTraining run '%s' ended as failed: The training command exited "
                   "with status 1.\n\n" % FAILED_RUN),
    "running run that completes": (["training-runs", RUNNING], complete_live_run, 0,
                                   "Training run '%s': completed\n" % RUNNING, ""),
    "ready deployment": (["deployments", MODEL, DEPLOYMENT], None, 0,
                         "Deployment '%s': DEPLOY_SUCCESS\n" % DEPLOYMENT, ""),
    "unknown run": (["training-runs", "no-such"], None, 1, "",
                    None),
}


@pytest.mark.parametrize("case", SHOW_WAIT.values(), ids=SHOW_WAIT.keys())
def test_show_wait(sandbox, ml, case):
    words, prepare, code, last_line, err = case
    if prepare:
        prepare(sandbox)
    shown = ml("show", *words)
    result = ml("show", *words, "--wait")
    assert result.code == code
    if err is not None:
        assert result.err == err
    # The view first, as without --wait; then the states the wait saw.
    assert result.out.splitlines()[0] == shown.out.splitlines()[0]
    assert result.out.endswith(last_line)
    assert "\r" not in result.out


def test_show_wait_in_json_mode_gives_the_final_state(sandbox, ml):
    result = ml("show", "training-runs", DONE, "--wait", "-o", "json")
    assert result.code == 0
    assert json.loads(result.out)["entity"]["status"]["state"] == "completed"


@pytest.mark.parametrize("words", [["models", MODEL], ["runtimes", "r1"]])
def test_show_wait_of_a_kind_without_state(sandbox, ml, words):
    code, out, err = ml("show", *words, "--wait")
    assert (code, out) == (1, "")
    assert err.startswith("FAILED\n--wait goes with 'nb ml show training-runs TRAINING-RUN-ID' "
                          "and 'nb ml show deployments MODEL-ID DEPLOYMENT-ID' only: ")
    assert sandbox.requests() == []


# --- failures of the plugin's own options ----------------------------------------------

OPTION_FAILURES = {
    "--plot with no metrics": (
        ["monitor", "training-runs", CANCELED, "metrics", "--plot", "m.svg"], 1,
        "FAILED\nThe plot 'm.svg' was not written: no metrics were read for it (the lines "
        "above say why).\n\n"),
    "--limit without a value": (
        ["list", "--limit"], 1,
        "error: the option --limit was not given as it must be (flag needs an argument: "
        "-limit); see the usage above.\n"),
    "--wait given a value it cannot take": (
        ["train", "a.zip", "m.yml", "--wait=maybe"], 1,
        "error: the option --wait was not given as it must be (invalid boolean value "
        "\"maybe\" for -wait: parse error); see the usage above.\n"),
    "--output with an unknown value": (
        ["list", "models", "-o", "yaml"], 1, "FAILED\nUnknown value 'yaml' for --output: use "),
    # The parser's own cases keep their status.
    "--batch given a value it cannot take": (
        ["deploy", "M", "N", "--batch=maybe"], 0, ""),
    "an option that does not exist": (["list", "-x"], 0, ""),
}


@pytest.mark.parametrize("case", OPTION_FAILURES.values(), ids=OPTION_FAILURES.keys())
def test_option_failures(sandbox, ml, tmp_path, case):
    words, code, err = case
    result = ml(*words)
    assert result.code == code
    assert result.err.endswith(err) or result.err.startswith(err), result.err
    assert not (tmp_path / "m.svg").exists()


def test_deploy_usage_stays_with_its_status(sandbox, ml):
    assert ml("deploy", "M") == (0, DEPLOY_USAGE, "")
