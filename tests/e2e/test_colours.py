"""The colour conventions: the host's own variables first, then NO_COLOR,
then the terminal (no colours on a dumb one), and CLICOLOR_FORCE for output
that is not a terminal."""

import os
import pty
import subprocess
from pathlib import Path

import pytest

from conftest import base_env, require_ml_binary
from helpers import WRONG_CREDENTIALS

REPO = Path(__file__).resolve().parents[2]
RED_FAILED = "\x1b[31;1mFAILED\x1b[0m\nAuthorization failed\n\n" + WRONG_CREDENTIALS
PLAIN_FAILED = "FAILED\nAuthorization failed\n\n" + WRONG_CREDENTIALS


def refused_login(sandbox, settings, terminal):
    """Standard error of a refused login, with standard output on a terminal
    or a pipe."""
    env = base_env()
    env.pop("NIMBREL_COLOR")
    env.update(sandbox.env, ML_PASSWORD="wrong")
    env.update({k: v for k, v in settings.items() if v is not None})
    master, slave = pty.openpty() if terminal else (None, subprocess.PIPE)
    try:
        proc = subprocess.run([str(require_ml_binary()), "list", "training-runs"], env=env,
                              stdout=slave, stderr=subprocess.PIPE, timeout=60)
    finally:
        if terminal:
            os.close(slave)
            os.close(master)
    assert proc.returncode == 0
    return proc.stderr.decode()


@pytest.mark.parametrize("settings, terminal, coloured", [
    ({}, True, True),
    ({}, False, False),
    ({"NO_COLOR": "1"}, True, False),
    ({"NO_COLOR": ""}, True, True),                              # empty counts as unset
    ({"NO_COLOR": "1", "NIMBREL_COLOR": "true"}, False, True),    # the host's own setting wins
    ({"NO_COLOR": "1", "VORLANECLOUD_COLOR": "true"}, True, True),
    ({"NO_COLOR": "1", "CLICOLOR_FORCE": "1"}, False, False),
    ({"TERM": "dumb"}, True, False),
    ({"TERM": "dumb", "NIMBREL_COLOR": "true"}, True, True),
    ({"TERM": "xterm"}, True, True),
    ({"CLICOLOR_FORCE": "1"}, False, True),
    ({"CLICOLOR_FORCE": "0"}, False, False),
    ({"CLICOLOR_FORCE": "1", "NIMBREL_COLOR": "false"}, False, False),
])
def test_colour_settings(sandbox, settings, terminal, coloured):
    err = refused_login(sandbox, settings, terminal)
    assert err == (RED_FAILED if coloured else PLAIN_FAILED)


def tour_headings_are_bold(settings, terminal):
    """Runs the tour's heading set-up with standard output on a terminal or a
    pipe; whether it chose escape sequences. (The tour itself builds and runs
    the whole life cycle; its set-up is what decides.)"""
    script = (REPO / "scripts" / "tour").read_text()
    block = script.split("\n# Headings:", 1)[1].split("\n", 1)[1].split("# End of headings", 1)[0]
    env = dict(base_env(), TERM="xterm")
    env.update({k: v for k, v in settings.items() if v is not None})
    master, slave = pty.openpty() if terminal else (None, subprocess.PIPE)
    try:
        proc = subprocess.run(["bash", "-c", block + '[ -n "$bold$plain" ] && echo on >&2 || echo off >&2'],
                              env=env, stdout=slave, stderr=subprocess.PIPE, timeout=60)
    finally:
        if terminal:
            os.close(slave)
            os.close(master)
    return proc.stderr.decode().strip() == "on"


@pytest.mark.parametrize("settings, terminal, bold", [
    ({}, True, True),
    ({}, False, False),
    ({"NO_COLOR": "1"}, True, False),
    ({"TERM": "dumb"}, True, False),
])
def test_the_tour_prints_escape_sequences_only_on_a_terminal(settings, terminal, bold):
    assert tour_headings_are_bold(settings, terminal) == bold
