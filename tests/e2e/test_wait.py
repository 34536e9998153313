"""--wait on train, deploy and store: the state lines, the exit status of
each outcome, the poll schedule, the interrupt key, help and completion."""

import os
import pty
import re
import select
import signal
import subprocess
import time

import pytest
from conftest import plugin_env, require_ml_binary, start_plugin
from test_cli import OUTPUT_OPTION, WAIT_OPTION
from test_deploy import MODEL
from test_store import SEED_RUN
from test_train import MANIFEST_YML, SEED_DEF, SEED_VER

TRAIN_STORED = ["train", "training-definitions", SEED_DEF, SEED_VER, "run.yml"]
QUICK = {"poll_retry_after": 0}


@pytest.fixture
def inputs(tmp_path):
    (tmp_path / "run.yml").write_text(MANIFEST_YML)
    (tmp_path / "model.zip").write_bytes(b"PK\x03\x04 archive")
    (tmp_path / "model.tgz").write_bytes(b"\x1f\x8b model")
    (tmp_path / "meta.json").write_text('{"name": "digits"}')
    (tmp_path / "batch.json").write_text('{"input": {"type": "s3"}, "output": {"type": "s3"}}')
    (tmp_path / "rt.json").write_text('{"name": "rt1", "platform": {"name": "python", "version": "3.5"}}')
    return tmp_path


def created_id(sandbox, family):
    return sandbox.resources(family)[-1]["metadata"]["guid"]


FAILED_RUN = "FAILED\nTraining run '{id}' ended as failed: The training command exited with status 1.\n\n"

# words, settings, the family of what is followed, exit status, the state
# lines (or other lines of standard output), standard error.
CASES = {
    "train completes": (
        TRAIN_STORED + ["--wait"], dict(QUICK, polls_to_final=3), "training_runs", 0,
        "Training run '{id}': pending\nTraining run '{id}': running\n"
        "Training run '{id}': completed\n", ""),
    "train fails": (
        ["train", "--wait"] + TRAIN_STORED[1:],
        dict(QUICK, polls_to_final=2, run_final_state="failed"), "training_runs", 1,
        "Training run '{id}': pending\nTraining run '{id}': failed\n", FAILED_RUN),
    "train from content is canceled": (
        ["train", "model.zip", "run.yml", "--wait"],
        dict(QUICK, polls_to_final=1, run_final_state="canceled"), "training_runs", 1,
        "OK\nModel-ID is '{id}'\nTraining run '{id}': canceled\n",
        "FAILED\nTraining run '{id}' ended as canceled: Training was canceled by the user\n\n"),
    "online deployment gets ready": (
        ["deploy", MODEL, "web", "--wait"], dict(QUICK, polls_to_final=2), "deployments", 0,
        "Deployment '{id}': DEPLOY_IN_PROGRESS\nDeployment '{id}': DEPLOY_SUCCESS\n", ""),
    "batch deployment fails": (
        ["deploy", "-b", "--wait", MODEL, "nightly", "batch.json"],
        dict(QUICK, polls_to_final=1, deploy_final_state="DEPLOY_FAILED"), "deployments", 1,
        "OK\nDeployment '{id}': DEPLOY_FAILED\n",
        "FAILED\nDeployment '{id}' ended as DEPLOY_FAILED: The runtime could not load the model.\n\n"),
    "model from a training run": (
        ["store", "training-runs", SEED_RUN, "--wait"], QUICK, "models", 0,
        "Model '{id}': persisted\n", ""),
    "model whose content failed": (
        ["store", "--wait", "model.tgz", "meta.json"],
        dict(content_seconds=0, content_final_state="failed"), "models", 1,
        "Starting to store ...\n", "FAILED\nSave model failed. Try again later.\n\n"),
    "runtime has no state": (
        ["store", "runtimes", "rt.json", "--wait"], {}, "runtimes", 0,
        "Nothing to wait for: runtimes have no state.\nStarting to create a runtime...\n", ""),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_wait_ends_with_the_outcome_of_what_was_created(sandbox, ml, inputs, case):
    words, settings, family, code, lines, err = case
    if settings:
        sandbox.config(**settings)
    result = ml(*words, cwd=inputs)
    guid = created_id(sandbox, family)
    assert (result.code, result.err) == (code, err.format(id=guid))
    assert lines.format(id=guid) in result.out
    # What --wait followed to success got no verdict of failure on the way.
    if code == 0:
        assert "failed" not in result.out
    # No spinner nor any escape sequence when standard output is not a terminal.
    assert "\r" not in result.out and "\x1b" not in result.out
    assert sandbox.requests("PATCH") == []


def test_without_wait_nothing_is_read_after_the_start(sandbox, ml, inputs):
    sandbox.config(polls_to_final=1)
    result = ml(*TRAIN_STORED, cwd=inputs)
    guid = created_id(sandbox, "training_runs")
    assert result == (0, "OK\nModel-ID is '%s'\n" % guid, "")
    assert sandbox.requests("GET", "/v3/models/" + guid) == []


@pytest.mark.parametrize("retry_after,least,most", [(None, 0.9, 1.9), (2, 1.9, 3.5)])
def test_polls_start_at_once_then_wait_a_second_or_what_retry_after_asks(
        sandbox, ml, inputs, retry_after, least, most):
    sandbox.config(polls_to_final=2, poll_retry_after=-1 if retry_after is None else retry_after)
    assert ml(*TRAIN_STORED, "--wait", cwd=inputs).code == 0
    start = sandbox.requests("POST", "/v3/models")[0]["at"]
    reads = [r["at"] for r in sandbox.requests("GET", "/v3/models/" + created_id(sandbox, "training_runs"))]
    assert len(reads) == 2
    assert reads[0] - start < 0.9
    assert least <= reads[1] - reads[0] <= most


def test_interrupt_stops_the_wait_and_leaves_the_run_alone(sandbox, inputs):
    sandbox.config(polls_to_final=1000)
    proc = start_plugin(sandbox, TRAIN_STORED + ["--wait"], inputs)
    try:
        seen = []
        while not any(line.startswith("Training run") for line in seen):
            line = proc.stdout.readline().decode()
            assert line, "the plugin ended before its first state line"
            seen.append(line)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    guid = created_id(sandbox, "training_runs")
    assert proc.returncode == 130
    assert out == b""
    assert err.decode() == ("Stopped waiting. The training run '%s' goes on; see it with "
                            "'nb ml monitor training-runs %s'.\n" % (guid, guid))
    assert sandbox.requests("PATCH") == []
    [run] = [r for r in sandbox.resources("training_runs") if r["metadata"]["guid"] == guid]
    assert run["entity"]["status"]["state"] in ("pending", "running")


def test_spinner_on_a_terminal_is_erased_before_each_state_line(sandbox, inputs):
    sandbox.config(polls_to_final=2)
    leader, follower = pty.openpty()
    env = plugin_env(sandbox, {"HOME": str(inputs)})
    proc = subprocess.Popen([str(require_ml_binary()), *TRAIN_STORED, "--wait"], cwd=inputs,
                            env=env, stdin=subprocess.DEVNULL, stdout=follower,
                            stderr=subprocess.PIPE)
    os.close(follower)
    shown = b""
    try:
        while True:
            ready, _, _ = select.select([leader], [], [], 30)
            assert ready, "no output from the plugin for 30 s"
            try:
                chunk = os.read(leader, 4096)
            except OSError:   # the plugin closed the terminal
                break
            if not chunk:
                break
            shown += chunk
        proc.wait(timeout=30)
    finally:
        os.close(leader)
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    text = shown.decode().replace("\r\n", "\n")
    guid = created_id(sandbox, "training_runs")
    assert proc.returncode == 0
    assert "\x1b" not in text
    assert re.search(r"Training run '%s': pending\n\r\| waiting 0s" % guid, text)
    # The spinner's last frame is blanked out, then the next state starts the line.
    assert re.search(r"\r +\rTraining run '%s': completed\n$" % guid, text)


HELP_OPTIONS = {
    "train": "OPTIONS:\n" + WAIT_OPTION + OUTPUT_OPTION,
    "deploy": "OPTIONS:\n   --batch, -b\t\n" + WAIT_OPTION + OUTPUT_OPTION,
    "store": "OPTIONS:\n" + WAIT_OPTION + OUTPUT_OPTION,
}


@pytest.mark.parametrize("command", HELP_OPTIONS)
def test_help_lists_the_option(ml, command):
    result = ml(command, "--help")
    assert result.code == 0 and result.err.startswith("EXAMPLES:\n")
    assert HELP_OPTIONS[command] + "\n" in result.out


@pytest.mark.parametrize("words,expected", [
    (["deploy"], "--wait\n"),
    (["deploy", "-b", MODEL], "--wait\n"),
    (["deploy", "--wait"], ""),
    (["store", "training-runs"], "--wait\n"),
    (["store", "--wait", "training-runs"], ""),
])
def test_completion_offers_the_option_until_given(ml, words, expected):
    assert ml(*words, "--generate-dl-completion") == (0, expected, "")
