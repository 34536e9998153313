"""Content from any readable source, every local input checked before the
first request that creates something, and the record left behind named.

Three tables:

- SOURCES x CONTENT_COMMANDS: content that is not a regular file (a named
  pipe, /dev/stdin as a pipe or a file, /dev/null, a process substitution,
  gzip output, 3 MB through a pipe) is sent byte for byte, exactly as a
  regular file is, and no temporary copy is left in $TMPDIR.  Before, such
  a source created the record and then stopped with exit status 1 and no
  word, leaving an orphan record.
- UNREADABLE x EVERY_INPUT: every file that any command reads, replaced by
  something that cannot be read, is refused with "Could not read the
  following file '%s'." and exit status 1 before any request (the request
  log stays empty: no token, nothing created).
- LATER_STEP_FAULTS: a step of a multi-step command fails after its record
  was created; the usual output comes first, then one line on standard
  error names the record (kind and id) and how to delete it or go on.
"""

import gzip
import os
import re
import shlex
import subprocess
import threading

import pytest

from conftest import plugin_env, require_ml_binary
from helpers import AUTHORIZATION_FAILED, TD

MODELS = "/v3/ml_assets/models"
LIB = "46dc9cf1-252f-424b-b52d-5cdd98149801"   # seeded library
RT = "0f3e2d1c-7b6a-4958-8a7b-6c5d4e3f2a01"    # seeded runtime

UNREADABLE = "Could not read the following file '%s'.\n"

MANIFEST = """{"model_definition": {"name": "m", "framework": {"name": "tensorflow", "version": "1.5"},
  "execution": {"command": "python3 train.py", "compute_configuration": {"name": "k80"}}},
  "training_data_reference": {"name": "d", "connection": {"endpoint_url": "https://s3.test",
    "access_key_id": "k", "secret_access_key": "s"}, "source": {"bucket": "b"}, "type": "s3"},
  "training_results_reference": {"name": "r", "connection": {"endpoint_url": "https://s3.test",
    "access_key_id": "k", "secret_access_key": "s"}, "target": {"bucket": "r"}, "type": "s3"}}
"""
DEFINITION = ('{"name": "d1", "framework": {"name": "tensorflow", "version": "1.5"}, '
              '"command": "python3 train.py"}')
LIBRARY = '{"name": "mylib", "version": "2.0", "platform": {"name": "python", "versions": ["3.6"]}}'

# Bytes of every value, some of them several times.
CONTENT = b"PK\x03\x04" + bytes(range(256)) * 40 + b"\x00\r\n\xff end"


@pytest.fixture
def work(tmp_path):
    (tmp_path / "content.bin").write_bytes(CONTENT)
    (tmp_path / "manifest.json").write_text(MANIFEST)
    (tmp_path / "meta.json").write_text('{"name": "digits"}')
    (tmp_path / "def.json").write_text(DEFINITION)
    (tmp_path / "lib.json").write_text(LIBRARY)
    (tmp_path / "patch.json").write_text('[{"op": "replace", "path": "/description", "value": "x"}]')
    (tmp_path / "run.json").write_text('{"name": "from-run"}')
    (tmp_path / "exp.json").write_text('{"settings": {"name": "e"}}')
    (tmp_path / "rt.json").write_text('{"name": "rt1", "platform": {"name": "python", "version": "3.5"}}')
    (tmp_path / "batch.json").write_text('{"input": {}, "output": {}}')
    (tmp_path / "score.json").write_text('{"modelId": "m", "deploymentId": "d", "payload": {}}')
    tmp = tmp_path / "tmpdir"
    tmp.mkdir()
    return tmp_path


def run_shell(sandbox, cwd, words, env=None):
    """The plugin run by bash, so that a word may be a process substitution
    or a redirection (given as ("raw", text)); other words are quoted."""
    binary = require_ml_binary()
    full = plugin_env(sandbox, env)
    full["ML_BINARY_UNDER_TEST"] = str(binary)
    script = 'exec "$ML_BINARY_UNDER_TEST"' + "".join(
        " " + (w[1] if isinstance(w, tuple) else shlex.quote(w)) for w in words)
    proc = subprocess.run(["bash", "-c", script], env=full, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode(
        "utf-8", "replace")


def feed_fifo(path, data):
    def writer():
        with open(path, "wb") as f:
            f.write(data)
    thread = threading.Thread(target=writer, daemon=True)
    thread.start()
    return thread


# --- content from any readable source --------------------------------------------

# name -> (how the content is named: a word, ("raw", shell text) or a
# callable(work) giving (word, bytes to put on standard input)), the bytes
# the service must receive (None: CONTENT)
SOURCES = {
    "regular file": ("content.bin", None),
    "named pipe": ("fifo", None),
    "/dev/stdin, a pipe": ("/dev/stdin", None),
    "/dev/stdin, a file": (("raw", "/dev/stdin < content.bin"), None),
    "/dev/null": ("/dev/null", b""),   # sent empty; the sandbox refuses empty content
    "process substitution": (("raw", "<(cat content.bin)"), None),
    "gzip in a process substitution": (("raw", "<(gzip -c -n content.bin)"), "gzip"),
    "3 MB through a pipe": (("raw", "<(cat big.bin)"), "big"),
    "empty process substitution": (("raw", "<(true)"), b""),
}

# name -> (words with CONTENT standing for the content, the content path that
# receives the PUT (a regex), its content type, the sandbox content kind and
# a function of the PUT path giving the content key)
CONTENT_COMMANDS = {
    "train": (["train", "CONTENT", "manifest.json"], TD + "/[^/]+/versions/[^/]+/content",
              "application/octet-stream", "training_definitions",
              lambda p: "/".join(p.split("/")[4:7:2])),
    "store": (["store", "CONTENT", "meta.json"], MODELS + "/[^/]+/versions/[^/]+/content",
              "application/octet-stream", "models", lambda p: p.split("/")[4]),
    "store training-definitions": (["store", "training-definitions", "CONTENT", "def.json"],
                                   TD + "/[^/]+/versions/[^/]+/content",
                                   "application/octet-stream", "training_definitions",
                                   lambda p: "/".join(p.split("/")[4:7:2])),
    "store libraries": (["store", "libraries", "CONTENT", "lib.json"],
                        "/v3/libraries/[^/]+/content", "application/gzip", "libraries",
                        lambda p: p.split("/")[3]),
    "libraries update-content": (["libraries", "update-content", LIB, "CONTENT"],
                                 "/v3/libraries/%s/content" % LIB, "application/gzip",
                                 "libraries", lambda p: p.split("/")[3]),
    "runtimes upload": (["runtimes", "upload", RT, "CONTENT"], "/v3/runtimes/%s/content" % RT,
                        "text/plain", "runtimes", lambda p: p.split("/")[3]),
}


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("command", CONTENT_COMMANDS)
def test_content_from_any_readable_source_is_sent_exactly(sandbox, work, command, source):
    sandbox.config(content_seconds=0)
    named, expected = SOURCES[source]
    words, put_path, content_type, kind, key_of = CONTENT_COMMANDS[command]
    if expected is None:
        expected = CONTENT
    elif expected == "gzip":
        expected = subprocess.run(["gzip", "-c", "-n", str(work / "content.bin")],
                                  stdout=subprocess.PIPE, check=True).stdout
        assert gzip.decompress(expected) == CONTENT
    elif expected == "big":
        expected = os.urandom(3 * 1024 * 1024 + 7)
        (work / "big.bin").write_bytes(expected)
    words = [named if w == "CONTENT" else w for w in words]
    if named == "fifo":
        os.mkfifo(work / "fifo")
        feed_fifo(work / "fifo", expected)
    if named == "/dev/stdin":
        # /dev/stdin as a pipe: the bytes written to the plugin's input.
        words = [("raw", "/dev/stdin < <(cat content.bin)") if w == "/dev/stdin" else w
                 for w in words]
    env = {"TMPDIR": str(work / "tmpdir")}
    code, out, err = run_shell(sandbox, work, words, env=env)
    puts = [r for r in sandbox.requests("PUT") if re.fullmatch(put_path, r["path"])]
    assert len(puts) == 1, (code, out, err)
    assert puts[0].raw_body == expected
    assert puts[0].header("Content-Type") == content_type
    assert puts[0].header("Content-Length") == str(len(expected))
    if expected:
        assert (code, err) == (0, ""), out
        assert sandbox.content(kind, key_of(puts[0]["path"])) == expected
    else:
        # The empty body was sent; the sandbox refuses empty content, and
        # its refusal is reported as any other (with the record it leaves).
        assert code == 0
        assert re.match(r"FAILED\nThe [\w ]+ content is empty\.\n\n", err), err
    # A copy of a source that is not a regular file leaves nothing behind.
    assert os.listdir(work / "tmpdir") == []


def test_a_temporary_directory_that_cannot_be_written_is_named(sandbox, ml, work):
    code, out, err = ml("store", "/dev/null", "meta.json", env={"TMPDIR": str(work / "absent")})
    assert code == 1
    assert out == ("Could not copy '/dev/null' to a temporary file: cannot create a temporary "
                   "file in '%s': No such file or directory.\n" % (work / "absent"))
    assert sandbox.requests() == []


def test_a_document_from_a_pipe_is_read_as_a_file_is(sandbox, work):
    sandbox.config(content_seconds=0)
    code, out, err = run_shell(sandbox, work,
                               ["store", ("raw", "<(cat content.bin)"), ("raw", "<(cat meta.json)")])
    assert (code, err) == (0, ""), out
    assert sandbox.requests("POST", MODELS)[0]["body"] == '{"name":"digits"}'


# --- every local input checked before anything is created ----------------------

def make_unreadable(work, how):
    """A path that cannot be read, made the given way."""
    if how == "missing":
        return "missing.bin"
    if how == "a directory":
        (work / "folder").mkdir(exist_ok=True)
        return "folder"
    if how == "a symbolic link loop":
        if not os.path.lexists(work / "loop"):
            os.symlink("loop", work / "loop")
        return "loop"
    if how == "below a file":
        return "content.bin/inside"
    if how == "a dangling link":
        if not os.path.lexists(work / "dangling"):
            os.symlink("nowhere", work / "dangling")
        return "dangling"
    raise AssertionError(how)


UNREADABLE_KINDS = ["missing", "a directory", "a symbolic link loop", "below a file",
                    "a dangling link"]

# The system's reason, which follows on standard error.
REASONS = {"missing": "No such file or directory", "a directory": "Is a directory",
           "a symbolic link loop": "Too many levels of symbolic links",
           "below a file": "Not a directory", "a dangling link": "No such file or directory"}

# Every input file of every command; BAD stands for the unreadable one.
EVERY_INPUT = {
    "train: archive": ["train", "BAD", "manifest.json"],
    "train: manifest": ["train", "content.bin", "BAD"],
    "train stored definition: manifest": ["train", "training-definitions", "d", "v", "BAD"],
    "store: content": ["store", "BAD", "meta.json"],
    "store: document": ["store", "content.bin", "BAD"],
    "store training-runs: document": ["store", "training-runs", "training-mnist0001", "BAD"],
    "store training-definitions: archive": ["store", "training-definitions", "BAD", "def.json"],
    "store training-definitions: manifest": ["store", "training-definitions", "content.bin", "BAD"],
    "store libraries: content": ["store", "libraries", "BAD", "lib.json"],
    "store libraries: document": ["store", "libraries", "content.bin", "BAD"],
    "store runtimes: document": ["store", "runtimes", "BAD"],
    "store experiments: document": ["store", "experiments", "BAD"],
    "libraries update: document": ["libraries", "update", LIB, "BAD"],
    "libraries update-content: content": ["libraries", "update-content", LIB, "BAD"],
    "runtimes update: document": ["runtimes", "update", RT, "BAD"],
    "runtimes upload: content": ["runtimes", "upload", RT, "BAD"],
    "experiments update: document": ["experiments", "update", "exp-1", "BAD"],
    "deploy -b: batch input": ["deploy", "-b", "model-1", "nightly", "BAD"],
    "score: scoring input": ["score", "BAD"],
}


@pytest.mark.parametrize("how", UNREADABLE_KINDS)
@pytest.mark.parametrize("command", EVERY_INPUT)
def test_every_unreadable_input_is_refused_before_any_request(sandbox, ml, work, command, how):
    bad = make_unreadable(work, how)
    words = [bad if w == "BAD" else w for w in EVERY_INPUT[command]]
    before = {family: len(sandbox.resources(family))
              for family in ("models", "training_definitions", "libraries")}
    assert ml(*words) == (1, UNREADABLE % bad, "%s: %s\n" % (bad, REASONS[how]))
    assert sandbox.requests() == []
    assert before == {family: len(sandbox.resources(family)) for family in before}


@pytest.mark.parametrize("command", ["train: archive", "store: content", "store: document",
                                     "runtimes upload: content"])
def test_a_file_without_read_permission_is_refused(sandbox, world, work, command):
    # Run as an unprivileged user: root reads files of any mode.
    d = world.workdir("work")
    for path in work.iterdir():
        if path.is_file():
            world.file(d / path.name, path.read_bytes(), 0o644)
    world.file(d / "secret.bin", b"x", 0)
    words = ["secret.bin" if w == "BAD" else w for w in EVERY_INPUT[command]]
    assert world.run(sandbox, words, d) == (
        1, UNREADABLE % "secret.bin", "secret.bin: Permission denied\n")
    assert sandbox.requests() == []


# --- a later step fails after the record exists ------------------------------------

def created(sandbox, family, seeded):
    return [r["metadata"]["guid"] for r in sandbox.resources(family)
            if r["metadata"]["guid"] not in seeded]


REFUSAL = '{"errors":[{"code":"refused","message":"Refused here"}],"trace":"t-9"}'
DEF_NO_CONTENT = ("The training definition '{id}' was created, but its content was not stored. "
                  "Delete it with 'nb ml delete training-definitions {id}'.\n")
DEF_NO_RUN = ("The training definition '{id}' (version '{ver}') was created with its content, "
              "but no training run was started. Start one with 'nb ml train "
              "training-definitions {id} {ver} <path to json/yml>', or delete the definition "
              "with 'nb ml delete training-definitions {id}'.\n")
DEF_RUN_UNKNOWN = ("The training definition '{id}' (version '{ver}') was created with its "
                   "content, but whether a training run was started is not known (see 'nb ml "
                   "list training-runs'). If none was, start one with 'nb ml train "
                   "training-definitions {id} {ver} <path to json/yml>', or delete the "
                   "definition with 'nb ml delete training-definitions {id}'.\n")
MODEL_NO_CONTENT = ("The model '{id}' was created, but its content was not stored. Delete it "
                    "with 'nb ml delete models {id}'.\n")
MODEL_UNKNOWN = ("The model '{id}' was created and its content sent, but whether the content "
                 "was stored is not known (see 'nb ml show models {id}'). If it is not wanted, "
                 "delete it with 'nb ml delete models {id}'.\n")
MODEL_NOT_REMOVED = "The model '{id}' could not be removed. Delete it with 'nb ml delete models {id}'.\n"
LIB_NO_CONTENT = ("The library '{id}' was created, but its content was not stored. Upload it "
                  "with 'nb ml libraries update-content {id} <path to library content>', or "
                  "delete it with 'nb ml delete libraries {id}'.\n")
FAILED_REFUSAL = "FAILED\nRefused here\n\n"
SAVE_FAILED = "FAILED\nSave model failed. Try again later.\n\n"
# The line that names why a request got no reply ({base}: the service).
CUT = "Cause: the connection was cut before the reply was complete ({base}).\n"

# name -> (words, family of the record, the faults, config, expected exit,
#          stdout, stderr before the note, the note)
LATER_STEP_FAULTS = {
    "train: upload refused": (
        ["train", "content.bin", "manifest.json"], "training_definitions",
        [dict(path_prefix=TD + "/", method="PUT", status=400, body=REFUSAL)], {},
        0, "Starting to train ...\nTraceId: t-9\n", FAILED_REFUSAL, DEF_NO_CONTENT),
    "train: upload without reply": (
        ["train", "content.bin", "manifest.json"], "training_definitions",
        [dict(path_prefix=TD + "/", method="PUT", action="drop")], {},
        1, "Starting to train ...\n", CUT, DEF_NO_CONTENT),
    "train: run refused": (
        ["train", "content.bin", "manifest.json"], "training_definitions",
        [dict(path="/v3/models", method="POST", status=400, body=REFUSAL)], {},
        0, "Starting to train ...\nTraceId: t-9\n", FAILED_REFUSAL, DEF_NO_RUN),
    "train: token for the run refused": (
        ["train", "content.bin", "manifest.json"], "training_definitions",
        # the create's token, then the run's
        [dict(path="/v3/identity/token", action="delay", delay=0),
         dict(path="/v3/identity/token", status=401)], {},
        0, "Starting to train ...\n", AUTHORIZATION_FAILED, DEF_NO_RUN),
    "train: run without reply": (
        ["train", "content.bin", "manifest.json"], "training_definitions",
        [dict(path="/v3/models", method="POST", action="drop")], {},
        1, "Starting to train ...\n", CUT, DEF_RUN_UNKNOWN),
    "store training-definitions: upload refused": (
        ["store", "training-definitions", "content.bin", "def.json"], "training_definitions",
        [dict(path_prefix=TD + "/", method="PUT", status=400, body=REFUSAL)], {},
        0, "Creating training-definition ...\nTraceId: t-9\n", FAILED_REFUSAL, DEF_NO_CONTENT),
    "store training-definitions: upload without reply": (
        ["store", "training-definitions", "content.bin", "def.json"], "training_definitions",
        [dict(path_prefix=TD + "/", method="PUT", action="drop")], {},
        1, "Creating training-definition ...\n", CUT, DEF_NO_CONTENT),
    "store: upload refused": (
        ["store", "content.bin", "meta.json"], "models",
        [dict(path_prefix=MODELS + "/", method="PUT", status=400, body=REFUSAL)], {},
        0, "Starting to store ...\nTraceId: t-9\n", FAILED_REFUSAL, MODEL_NO_CONTENT),
    "store: upload without reply": (
        ["store", "content.bin", "meta.json"], "models",
        [dict(path_prefix=MODELS + "/", method="PUT", action="drop")], {},
        1, "Starting to store ...\n", CUT, MODEL_NO_CONTENT),
    "store: status query without reply": (
        ["store", "content.bin", "meta.json"], "models",
        [dict(path_prefix=MODELS + "/", method="GET", action="drop")], {"content_seconds": 0},
        1, "Starting to store ...\n", CUT, MODEL_UNKNOWN),
    "store: content failed, clean-up refused": (
        ["store", "content.bin", "meta.json"], "models",
        [dict(path_prefix="/v3/qorix_instances/", method="DELETE", status=500)],
        {"content_seconds": 0, "content_final_state": "failed"},
        0, "Starting to store ...\n", SAVE_FAILED, MODEL_NOT_REMOVED),
    "store: content failed, clean-up without reply": (
        ["store", "content.bin", "meta.json"], "models",
        [dict(path_prefix="/v3/qorix_instances/", method="DELETE", action="drop")],
        {"content_seconds": 0, "content_final_state": "failed"},
        0, "Starting to store ...\n", SAVE_FAILED + CUT, MODEL_NOT_REMOVED),
    "store libraries: upload refused": (
        ["store", "libraries", "content.bin", "lib.json"], "libraries",
        [dict(path_prefix="/v3/libraries/", method="PUT", status=400, body=REFUSAL)], {},
        0, "Starting to create a library ...\nTraceId: t-9\n", FAILED_REFUSAL, LIB_NO_CONTENT),
    "store libraries: upload without reply": (
        ["store", "libraries", "content.bin", "lib.json"], "libraries",
        [dict(path_prefix="/v3/libraries/", method="PUT", action="drop")], {},
        1, "Starting to create a library ...\n", CUT, LIB_NO_CONTENT),
    "store libraries: token for the upload refused": (
        ["store", "libraries", "content.bin", "lib.json"], "libraries",
        [dict(path="/v3/identity/token", action="delay", delay=0),
         dict(path="/v3/identity/token", status=401)], {},
        0, "Starting to create a library ...\n", AUTHORIZATION_FAILED,
        LIB_NO_CONTENT),
}


@pytest.mark.parametrize("case", LATER_STEP_FAULTS)
def test_a_later_step_that_fails_names_the_record_left_behind(sandbox, ml, work, case):
    words, family, faults, config, code, out, err_before, note = LATER_STEP_FAULTS[case]
    if config:
        sandbox.config(**config)
    seeded = {r["metadata"]["guid"] for r in sandbox.resources(family)}
    for fault in faults:
        sandbox.fault(**fault)
    # One try for reads too: each planted fault is meant to be final.
    result = ml(*words, env={"ML_MAX_ATTEMPTS": "1"})
    ids = created(sandbox, family, seeded)
    assert len(ids) == 1, result
    fields = {"id": ids[0], "base": sandbox.base_url}
    if family == "training_definitions":
        definition = [d for d in sandbox.resources(family) if d["metadata"]["guid"] == ids[0]][0]
        fields["ver"] = definition["entity"]["training_definition_version"]["guid"]
    assert result == (code, out, err_before.format(**fields) + note.format(**fields))
    assert sandbox.faults() == []   # every fault was met


def test_the_note_highlights_the_ids(sandbox, ml, work):
    sandbox.fault(path_prefix=MODELS + "/", method="PUT", status=400, body=REFUSAL)
    code, _, err = ml("store", "content.bin", "meta.json", env={"NIMBREL_COLOR": "true"})
    model_id = created(sandbox, "models", set())[-1]
    assert code == 0
    assert err.endswith("The model '\x1b[36;1m%s\x1b[0m' was created, but its content was not "
                        "stored. Delete it with 'nb ml delete models \x1b[36;1m%s\x1b[0m'.\n"
                        % (model_id, model_id))
