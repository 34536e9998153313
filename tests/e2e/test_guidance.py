"""Guidance for the person at the terminal: mistakes explained on standard
error (typos, file reasons and places, words moved by an option, the wrong
kind of id, the application's own texts, the next step), lists under control
(--sort, --limit, --filter), nothing overwritten by generate-manifest, and
ML_STRICT_EXIT. Standard output of every case the plugin always had stays as
it was."""

import json
import os
import pty
import re
import select
import subprocess

import pytest

from conftest import plugin_env, require_ml_binary, run_ml
from helpers import SEEDED_RUNS_LISTING, service_requests, table, training_definition
from test_cli import COMMANDS, LIST_USAGE, SHOW_USAGE
from test_train import MANIFEST_YML

MONITOR_USAGE_START = "Incorrect usage.\nNAME:\n   monitor - "


# --- typos -----------------------------------------------------------------------

@pytest.mark.parametrize("words, code, out_start, hint", [
    (["lst", "models"], 3, "", "Did you mean 'list'?"),
    (["LIST", "models"], 3, "", "Did you mean 'list'?"),
    (["genrate-manifest", "batch"], 3, "", "Did you mean 'generate-manifest'?"),
    (["list", "model"], 0, LIST_USAGE, "Did you mean 'models'?"),
    (["list", "trainig-runs"], 0, LIST_USAGE, "Did you mean 'training-runs'?"),
    (["show", "runtime", "R1"], 0, SHOW_USAGE, "Did you mean 'runtimes'?"),
    (["monitor", "training-run", "T1"], 0, MONITOR_USAGE_START, "Did you mean 'training-runs'?"),
    (["monitor", "training-runs", "T1", "log"], 0, MONITOR_USAGE_START, "Did you mean 'logs'?"),
    (["monitor", "training-runs", "T1", "metric"], 0, MONITOR_USAGE_START,
     "Did you mean 'metrics'?"),
    (["monitor", "training-runs", "T1", "logs", "lst", "5"], 0, MONITOR_USAGE_START,
     "Did you mean 'last'?"),
    (["monitor", "experiments", "E1", "R1", "log"], 0, MONITOR_USAGE_START,
     "Did you mean 'logs'?"),
    (["generate-manifest", "batchs"], 0, "Incorrect usage.\n", "Did you mean 'batch'?"),
])
def test_a_near_word_is_named_after_the_usual_output(words, code, out_start, hint, tmp_path):
    result = run_ml(*words, cwd=tmp_path)
    assert result.code == code
    assert result.out.startswith(out_start)
    assert result.err.endswith(hint + "\n")
    assert hint not in result.out


@pytest.mark.parametrize("words", [
    ["xyzzy"], ["list", "everything"], ["show", "quux", "1"],
    ["monitor", "training-runs", "T1", "everything"],
])
def test_a_word_near_nothing_gets_no_hint(words, tmp_path):
    result = run_ml(*words, cwd=tmp_path)
    assert "Did you mean" not in result.err + result.out


def test_unknown_command_keeps_its_first_line_and_status(tmp_path):
    result = run_ml("lst", "models", cwd=tmp_path)
    assert (result.code, result.out) == (3, "")
    assert result.err == "No help topic for 'lst'\nDid you mean 'list'?\n"


def test_store_of_a_near_kind_word_is_read_as_a_file_then_hinted(tmp_path):
    result = run_ml("store", "training-run", "T1", cwd=tmp_path)
    assert result.code == 1
    assert result.out == "Could not read the following file 'training-run'.\n"
    assert result.err.endswith("Did you mean 'training-runs'?\n")


# --- files -----------------------------------------------------------------------

def test_file_reasons_and_places(tmp_path):
    (tmp_path / "adir").mkdir()
    (tmp_path / "bad.yml").write_text("name: x\nitems: [1, 2\nother: 3\n")
    (tmp_path / "open.yml").write_text('name: "x\n')
    (tmp_path / "bad.json").write_text('{\n  "name": "x",\n  "size": \n}\n')
    cases = [
        # words, standard output, standard error
        (["score", "missing.json"], "Could not read the following file 'missing.json'.\n",
         "missing.json: No such file or directory\n"),
        (["score", "adir"], "Could not read the following file 'adir'.\n",
         "adir: Is a directory\n"),
        (["store", "experiments", "missing.yml"],
         "Could not read the following file 'missing.yml'.\n",
         "missing.yml: No such file or directory\n"),
        (["store", "adir", "bad.yml"], "Could not read the following file 'adir'.\n",
         "adir: Is a directory\n"),
        (["store", "experiments", "bad.yml"], "Please check if the input yml file is valid.\n",
         "bad.yml:3:1: a line of a text indented too little\n"),
        (["store", "experiments", "open.yml"], "Please check if the input yml file is valid.\n",
         "open.yml:1:8: double-quoted scalar without closing quote\n"),
        (["store", "experiments", "bad.json"], "Please check if the input json file is valid.\n",
         None),
    ]
    for words, out, err in cases:
        result = run_ml(*words, cwd=tmp_path)
        assert (result.code, result.out) == (1, out), words
        if err is not None:
            assert result.err == err, words
    result = run_ml("store", "experiments", "bad.json", cwd=tmp_path)
    assert result.err.startswith("bad.json:4:1: syntax error"), result.err


def test_unreadable_file_names_the_permission(world, sandbox):
    if world.user is None:
        pytest.skip("needs a user that permissions apply to")
    cwd = world.workdir("w")
    world.file(cwd / "secret.json", b"{}", 0o000)
    code, out, err = world.run(sandbox, ["score", "secret.json"], cwd)
    assert (code, out) == (1, "Could not read the following file 'secret.json'.\n")
    assert err == "secret.json: Permission denied\n"


# --- words moved by an option ----------------------------------------------------

@pytest.mark.parametrize("words, note", [
    (["train", "a.zip", "--wait", "m.yml"], "'m.yml a.zip'"),
    (["store", "x.tgz", "-o", "text", "x.yml"], "'x.yml x.tgz'"),
    (["train", "a.zip", "m.yml", "--wait"], None),
    (["train", "--wait", "a.zip", "m.yml"], None),
    (["train", "a.zip", "--", "--wait", "m.yml"], None),
])
def test_words_moved_by_an_option_are_explained(words, note, tmp_path):
    result = run_ml(*words, cwd=tmp_path)
    if note is None:
        assert "Note:" not in result.err
    else:
        assert result.err.startswith(
            "Note: the words were read in the order %s: an option between words moves the "
            "words after it to the front; write options after all the words.\n" % note)


# --- the wrong kind of id --------------------------------------------------------

def test_a_training_run_id_for_a_model_points_to_storing_it(sandbox, ml):
    code, out, err = ml("show", "models", "training-mnist0001")
    assert "FAILED" in err
    assert err.endswith(
        "'training-mnist0001' is a training run's id, not a model's: a training run is stored "
        "as a model first (nb ml store training-runs training-mnist0001), which prints the "
        "model id to use here.\n")


def test_a_model_id_gets_no_such_hint(sandbox, ml):
    code, out, err = ml("show", "models", "no-such-model")
    assert "training run's id" not in err


# --- the application's own texts -------------------------------------------------

def test_version_option_prints_the_plugin_version(tmp_path):
    version = run_ml("version", cwd=tmp_path).out.splitlines()[-1].split(": ")[-1]
    for option in ("--version", "-v"):
        assert run_ml(option, cwd=tmp_path) == (0, "nimbrel ml version %s\n" % version, "")


def test_application_help_describes_the_plugin(tmp_path):
    result = run_ml(cwd=tmp_path)
    assert result.code == 0
    assert "A new cli application" not in result.out
    assert result.out.startswith(
        "NAME:\n   nimbrel ml - Manage machine learning lifecycle on Vorlane Cloud")
    assert "0.0.0" not in result.out


@pytest.mark.parametrize("command", COMMANDS)
def test_every_command_help_is_followed_by_examples(command, tmp_path):
    for words in (["help", command], [command, "--help"]):
        result = run_ml(*words, cwd=tmp_path)
        assert result.code == 0
        assert result.out.startswith("NAME:\n   %s - " % command)
        lines = result.err.splitlines()
        assert lines[0] == "EXAMPLES:"
        assert 1 <= len(lines) - 1 <= 2
        assert all(line.startswith("   nb ml %s" % command) for line in lines[1:])


def test_every_option_has_a_description(tmp_path):
    for command in COMMANDS:
        out = run_ml(command, "--help", cwd=tmp_path).out
        if "OPTIONS:" not in out:
            continue
        for line in out.split("OPTIONS:\n")[1].splitlines():
            if not line or line.startswith("   --batch, -b\t"):
                continue  # --batch keeps its line as it always was
            name, _, text = line.partition("\t")
            assert text.strip(), (command, line)


# --- the next step ---------------------------------------------------------------

def run_with_terminal_stderr(sandbox, words, cwd):
    """The plugin with standard error on a pseudo-terminal, as a person sees
    it: (exit status, standard output, what the terminal showed)."""
    leader, follower = pty.openpty()
    proc = subprocess.Popen([str(require_ml_binary()), *words], cwd=cwd,
                            env=plugin_env(sandbox, {"HOME": str(cwd)}),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=follower)
    os.close(follower)
    shown = b""
    try:
        while True:
            ready, _, _ = select.select([leader], [], [], 30)
            assert ready, "no output from the plugin for 30 s"
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the plugin closed the terminal
                break
            if not chunk:
                break
            shown += chunk
        out = proc.stdout.read().decode()
        proc.wait(timeout=30)
    finally:
        os.close(leader)
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return proc.returncode, out, shown.decode().replace("\r\n", "\n")


def test_storing_a_training_run_names_the_deploy_step(sandbox, tmp_path):
    words = ["store", "training-runs", "training-mnist0001"]
    code, out, err = run_with_terminal_stderr(sandbox, words, tmp_path)
    assert code == 0 and "Model store successful" in out
    model_id = out.split("Model-ID is '")[1].split("'")[0]
    assert err == "Next: deploy the model by this id: nb ml deploy %s DEPLOYMENT-NAME\n" % model_id
    # Not in json mode; not for a script reading standard error.
    code, out, err = run_with_terminal_stderr(sandbox, words + ["-o", "json"], tmp_path)
    assert code == 0 and "Next:" not in err + out
    result = run_ml(*words, env=sandbox.env, cwd=tmp_path)
    assert result.code == 0 and result.err == ""


def test_training_from_content_names_the_definition_to_reuse(sandbox, tmp_path):
    (tmp_path / "model.zip").write_bytes(b"PK\x05\x06" + b"\0" * 18)
    (tmp_path / "manifest.yml").write_text(MANIFEST_YML)
    code, out, err = run_with_terminal_stderr(
        sandbox, ["train", "model.zip", "manifest.yml"], tmp_path)
    assert code == 0 and "Model-ID is '" in out
    assert re.fullmatch(r"Next: the run trains training definition '([^']+)', version '([^']+)'; "
                        r"train it again without uploading: nb ml train training-definitions "
                        r"\1 \2 manifest.yml\n", err), err


# --- lists under control ---------------------------------------------------------



def runs_listing(*rows):
    return ("Fetching the list of training runs ...\n" + table(*rows) +
            "\n%d records found.\nOK\nList all training-runs successful\n" % (len(rows) - 1))


@pytest.mark.parametrize("options, rows", [
    (["--sort", "-submitted-at", "--limit", "2"], [
        "SI No   Name          guid                 status     framework    version   submitted-at",
        "1       stopped-run   training-stopped05   canceled   tensorflow   1.5       2018-01-17T12:15:00.000Z",
        "2       broken-run    training-broken004   failed     pytorch      1.1       2018-01-17T08:45:00.000Z"]),
    (["--filter", "status=completed"], [
        "SI No   Name          guid                 status      framework    version   submitted-at",
        "1       mnist-run     training-mnist0001   completed   tensorflow   1.5       2018-01-15T10:00:00.000Z",
        "2       mnist-run-2   training-mnist0002   completed   tensorflow   1.5       2018-01-15T14:00:00.000Z"]),
    (["--filter", "framework=pytorch", "--filter", "state=failed"], [
        "SI No   Name         guid                 status   framework   version   submitted-at",
        "1       broken-run   training-broken004   failed   pytorch     1.1       2018-01-17T08:45:00.000Z"]),
    (["--sort", "name", "--limit", "1"], [
        "SI No   Name         guid                 status   framework   version   submitted-at",
        "1       broken-run   training-broken004   failed   pytorch     1.1       2018-01-17T08:45:00.000Z"]),
    (["--filter", "status=nothing"], [
        "SI No   Name   guid   status   framework   version   submitted-at"]),
])
def test_training_runs_sorted_limited_and_filtered(sandbox, ml, options, rows):
    code, out, err = ml("list", "training-runs", *options)
    # A limit that cut the list says how many there were.
    assert (code, err) == (0, "Showing %d of 5\n" % (len(rows) - 1) if "--limit" in options
                           else "")
    assert out == runs_listing(*rows)
    # The same rows, in the same order, in json mode.
    code, out, err = ml("list", "training-runs", "-o", "json", *options)
    assert code == 0
    guids = [line.split()[2] for line in rows[1:]]
    assert [r["metadata"]["guid"] for r in json.loads(out)] == guids


def test_list_without_options_is_unchanged(sandbox, ml):
    assert ml("list", "training-runs") == (0, SEEDED_RUNS_LISTING, "")


@pytest.mark.parametrize("options, message", [
    (["--sort", "stat"],
     "No column 'stat' for --sort. Did you mean 'status'?\nColumns: Name, guid, status, framework, "
     "version, submitted-at"),
    (["--filter", "colour=red"],
     "No column 'colour' for --filter.\nColumns: Name, guid, status, framework, version, "
     "submitted-at"),
    (["--filter", "status"],
     "--filter takes COLUMN=VALUE, not 'status'. Write, for example, --filter status=completed "
     "(or status!=failed, or status~comp)."),
    (["--limit", "ten"],
     "--limit takes a whole number of rows, not 'ten'. Write, for example, --limit 10."),
])
def test_a_wrong_list_option_fails_before_any_request(sandbox, ml, options, message):
    sandbox.clear_requests()
    code, out, err = ml("list", "training-runs", *options)
    assert (code, out) == (1, "")
    assert err == "FAILED\n" + message + "\n\n"
    assert service_requests(sandbox) == []


def test_every_listing_takes_the_options(sandbox, ml):
    for kind in ("models", "deployments", "training-runs", "training-definitions",
                 "experiments", "libraries", "runtimes", "frameworks"):
        code, out, err = ml("list", kind, "--limit", "0")
        assert code == 0, (kind, err)
        assert "FAILED" not in err, kind
        if "records found" in out:
            assert "\n0 records found.\n" in out, kind
        code, out, err = ml("list", kind, "--limit", "0", "-o", "json")
        assert (code, json.loads(out)) == (0, []), (kind, err)


def test_completion_offers_the_column_names(tmp_path):
    sort = run_ml("list", "training-runs", "--sort", "--generate-dl-completion", cwd=tmp_path)
    assert sort.code == 0
    names = sort.out.splitlines()
    assert names[:6] == ["Name", "guid", "status", "framework", "version", "submitted-at"]
    assert "entity.status.state" in names and "state" in names
    filters = run_ml("list", "models", "--filter", "--generate-dl-completion", cwd=tmp_path)
    assert filters.out.splitlines()[:4] == ["Model Id=", "Model Type=", "Model Name=",
                                            "created_at="]
    # Without a list option to complete, `list` still completes nothing.
    assert run_ml("list", "--generate-dl-completion", cwd=tmp_path) == (0, "", "")


def test_hidden_training_definitions_are_counted_on_stderr(sandbox, ml):
    sandbox.put_resources("training_definitions", [
        training_definition("td-1", "2018-01-01T00:00:00Z"),
        training_definition("td-2", "2018-01-02T00:00:00Z", framework="mllib"),
        training_definition("td-3", "2018-01-03T00:00:00Z", framework="Qorix"),
        training_definition("td-4", "2018-01-04T00:00:00Z"),
    ])
    code, out, err = ml("list", "training-definitions")
    assert code == 0
    assert "\n4 records found.\n" in out  # as always: the hidden ones counted
    assert err == "Not shown: 2 training definitions of the frameworks mllib and qorix.\n"


# --- nothing overwritten ---------------------------------------------------------

def test_generate_manifest_keeps_an_edited_file(tmp_path):
    target = tmp_path / "batch.yml"
    assert run_ml("generate-manifest", "batch", cwd=tmp_path).code == 0
    sample = target.read_text()
    # The sample again over itself: nothing to keep.
    result = run_ml("generate-manifest", "batch", cwd=tmp_path)
    assert result == (0, "OK\nA sample manifest file is generated under batch.yml\n", "")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["batch.yml"]
    for edit, kept in (("first edit\n", "batch.yml~"), ("second edit\n", "batch.yml.~1~"),
                       ("third edit\n", "batch.yml.~2~")):
        target.write_text(edit)
        result = run_ml("generate-manifest", "batch", cwd=tmp_path)
        assert result.code == 0
        assert result.out == "OK\nA sample manifest file is generated under batch.yml\n"
        assert result.err == ("The previous batch.yml, which differed from the sample, is kept "
                              "as %s.\n" % kept)
        assert (tmp_path / kept).read_text() == edit
        assert target.read_text() == sample


def test_generate_manifest_to_standard_output(tmp_path):
    run_ml("generate-manifest", "training-runs", cwd=tmp_path)
    written = (tmp_path / "training-runs.yml").read_text()
    (tmp_path / "training-runs.yml").unlink()
    result = run_ml("generate-manifest", "training-runs", "-", cwd=tmp_path)
    assert result == (0, written, "")
    assert list(tmp_path.iterdir()) == []


# --- ML_STRICT_EXIT --------------------------------------------------------------

@pytest.mark.parametrize("words, usual", [
    (["list"], 0),                         # usage text
    (["list", "-x"], 0),                   # option error
    (["show", "models", "no-such"], 0),    # FAILED
    (["lst"], 3),                          # unknown command: its own status
    (["list", "training-runs"], 0),        # success
    (["version"], 0),
])
def test_strict_exit(sandbox, ml, words, usual):
    plain = ml(*words)
    strict = ml(*words, env={"ML_STRICT_EXIT": "1"})
    assert plain.code == usual
    failed = "FAILED" in plain.err or "Incorrect" in plain.out
    assert strict.code == (1 if failed else usual)
    # The same output; only the service's trace id differs between runs.
    def untraced(text):
        return [line for line in text.splitlines() if not line.startswith("TraceId:")]
    assert untraced(strict.out) == untraced(plain.out)
    assert untraced(strict.err) == untraced(plain.err)
