"""End-to-end tests of a live `monitor` stream that outlives idle
intermediaries: pings while the service is silent, and what is said when
the connection ends without the service's close frame (a cut)."""

import re

import pytest

RUNNING = "training-cifar0003"
EXPERIMENT = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6a01"
EXPERIMENT_RUN = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6b01"
STARS86 = "*" * 86
BANNER = "%s\nStarting to fetch 'status messages and metrics' for model-id '%s'\n%s\n" % (
    STARS86, RUNNING, STARS86)
RUNNING_LINE = "[--LOGS]      Training is running\n"
# The "pending" message repeats the run's last status message.
PENDING_LINE = RUNNING_LINE
ENDED = "the connection ended without a close frame"
FAST_PINGS = {"ML_STREAM_PING_INTERVAL": "1"}


def cut_line(path, reason, command, after=r"\d+ s"):
    return re.compile(
        r"error: the stream from %s was cut after %s, before the service closed it \(%s\); "
        r"follow the run again with '%s'\.\n" % (re.escape(path), after, re.escape(reason),
                                                  re.escape(command)))


def run_cut(after, reason=ENDED, words=""):
    """The cut line of the running run's stream, cut after `after` (a pattern)."""
    return cut_line("/v3/models/%s/monitor" % RUNNING, reason,
                    "nb ml monitor training-runs %s%s" % (RUNNING, words), after)


def hold_silent(sandbox, seconds):
    """The running run goes back to "pending": one message, then nothing for
    `seconds` (None: until the test ends), then it runs for a second and
    completes."""
    if seconds is None:
        sandbox.run_control(RUNNING, state="pending", hold=True)
    else:
        sandbox.run_control(RUNNING, state="pending", pending_seconds=seconds, running_seconds=1)


@pytest.mark.parametrize("interval,ends", [("1", True), ("20", False)], ids=["pinging", "too-rare"])
def test_a_silent_run_outlives_an_idle_timeout(sandbox, ml, interval, ends):
    """A front end that ends connections idle for 3 s (pongs count): a run
    silent for 7 s is followed to its end when pings go out every second;
    with pings every 20 s the front end cuts the stream, and it says so."""
    sandbox.stream_fault("idle", run=RUNNING, delay=3)
    hold_silent(sandbox, 7)
    code, out, err = ml("monitor", "training-runs", RUNNING,
                        env={"ML_STREAM_PING_INTERVAL": interval}, timeout=90)
    assert code == 0
    assert out.startswith(BANNER + PENDING_LINE), out
    if ends:
        assert err == "Training run '%s' ended as completed\n" % RUNNING
        assert "[--LOGS]      Training completed successfully\n" in out, out
    else:
        assert run_cut("[2-9] s").fullmatch(err), err
        assert out == BANNER + PENDING_LINE


@pytest.mark.parametrize("strict", [False, True], ids=["default", "strict"])
def test_cut_without_close_frame(sandbox, ml, strict):
    """Standard output and exit status as for a normal end, one line on
    standard error; status 1 with ML_STRICT_EXIT=1."""
    sandbox.stream_fault("drop", run=RUNNING, after=1, delay=2)
    hold_silent(sandbox, None)
    env = dict(FAST_PINGS, ML_STRICT_EXIT="1" if strict else "")
    code, out, err = ml("monitor", "training-runs", RUNNING, env=env)
    assert (code, out) == (1 if strict else 0, BANNER + PENDING_LINE)
    assert run_cut("[1-3] s").fullmatch(err), err


@pytest.mark.parametrize("code_", [1000, 1011])
def test_close_frame_stays_a_quiet_end_even_when_strict(sandbox, ml, code_):
    sandbox.stream_fault("close", run=RUNNING, after=1, code=code_, delay=2)
    hold_silent(sandbox, None)
    code, out, err = ml("monitor", "training-runs", RUNNING, "logs", "last", "1",
                        env=dict(FAST_PINGS, ML_STRICT_EXIT="1"))
    assert (code, out, err) == (0, BANNER.replace("*" * 86, "*" * 71).replace(
        "status messages and metrics", "status messages") + PENDING_LINE, "")


def test_unanswered_ping_is_a_cut(sandbox, ml):
    """A service that stops answering pings (5 s at the shortest) has gone,
    whatever its connection still says."""
    sandbox.stream_fault("no_pong", run=RUNNING)
    hold_silent(sandbox, None)
    code, out, err = ml("monitor", "training-runs", RUNNING, "metrics",
                        env=dict(FAST_PINGS, ML_STRICT_EXIT="1"), timeout=60)
    assert code == 1
    assert out == "%s\nStarting to fetch 'metrics' for model-id '%s'\n%s\n\n\n" % (
        "*" * 71, RUNNING, "*" * 71)
    # (5 s and a little more; a loaded machine may take longer.)
    assert run_cut("(?:[5-9]|[1-5][0-9]) s", "the server did not answer a ping within 5 s",
                   " metrics").fullmatch(err), err


def test_cut_experiment_run_stream_names_its_own_command(sandbox, ml):
    runs = sandbox.resources("experiment_runs")
    for run in runs:
        if run["metadata"]["guid"] == EXPERIMENT_RUN:
            run["entity"]["experiment_run_status"]["state"] = "running"
    sandbox.put_resources("experiment_runs", runs)
    sandbox.stream_fault("drop", run=EXPERIMENT_RUN, after=1)
    code, out, err = ml("monitor", "experiments", EXPERIMENT, EXPERIMENT_RUN, "logs")
    assert code == 0, err
    assert cut_line("/v3/experiments/%s/runs/%s/monitor" % (EXPERIMENT, EXPERIMENT_RUN), ENDED,
                    "nb ml monitor experiments %s %s logs" % (EXPERIMENT, EXPERIMENT_RUN)
                    ).fullmatch(err), err


@pytest.mark.parametrize("value", ["0", "1.5", "abc", "3601"])
def test_unusable_ping_interval(sandbox, ml, value):
    code, out, err = ml("monitor", "training-runs", RUNNING,
                        env={"ML_STREAM_PING_INTERVAL": value})
    assert code == 1
    assert out == BANNER
    assert err == ("FAILED\n'ML_STREAM_PING_INTERVAL' must be a whole number of seconds "
                   "from 1 to 3600.\n\n")
