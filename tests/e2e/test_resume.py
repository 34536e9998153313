"""Downloads cut mid-body: model, library and runtime content, and the stored
log and metrics of a finished run. A cut download is taken up where it
stopped (Range with If-Range), or from byte 0 when the server cannot or will
not continue it, within ML_MAX_ATTEMPTS attempts in all: it ends with the
file byte for byte as served, or with a clear failure and no file at all.
The sandbox's cut rules (/_sandbox/cuts) cut the bodies."""

import base64
import collections
import hashlib
import os
import pty
import random
import re
import subprocess
import threading

import pytest
from conftest import base_env, require_ml_binary

SEED_MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01"
LIB = "46dc9cf1-252f-424b-b52d-5cdd98149801"
RT = "0f3e2d1c-7b6a-4958-8a7b-6c5d4e3f2a01"
DONE = "training-mnist0001"

# After the stored results, how the run ended.
DONE_ENDED = "Training run '%s' ended as completed\n" % DONE
BUCKET = "training-results"

BODY = random.Random(7).randbytes(200_000)
CHANGED = random.Random(8).randbytes(150_000)
CUT_CAUSE = "Cause: the connection was cut before the reply was complete"

Download = collections.namedtuple("Download", "words kind key path target content_type")
MODEL = Download(["models", "download", SEED_MODEL], "models", SEED_MODEL,
                 "/v3/ml_assets/models/%s/content" % SEED_MODEL, SEED_MODEL + "-content.gzip",
                 "application/gzip")
LIBRARY = Download(["libraries", "download", LIB], "libraries", LIB, "/v3/libraries/%s/content" % LIB,
                   "custom-transformers-1.0.gzip", "application/gzip")
RUNTIME = Download(["runtimes", "download", RT], "runtimes", RT, "/v3/runtimes/%s/content" % RT,
                   "runtime-python-3.5.txt", "text/plain")

Case = collections.namedtuple("Case", "rule attempts outcome ranged")
CASES = {
    # rule of the cut, ML_MAX_ATTEMPTS, what the file ends as, the Range
    # headers of the attempts after the first
    "once": Case({"at": [70_000]}, None, "whole", ["bytes=70000-"]),
    "at the first byte": Case({"at": [1]}, None, "whole", ["bytes=1-"]),
    "before the last byte": Case({"at": [199_999]}, None, "whole", ["bytes=199999-"]),
    "by a reset": Case({"at": [70_000], "abort": True}, None, "whole", ["bytes=70000-"]),
    "three times": Case({"at": [1_000, 70_000, 150_000]}, "4", "whole",
                        ["bytes=1000-", "bytes=70000-", "bytes=150000-"]),
    "three times in three attempts": Case({"at": [1_000, 70_000, 150_000]}, "3", "failed",
                                          ["bytes=1000-", "bytes=70000-"]),
    "without range support": Case({"at": [70_000], "ranges": False}, None, "whole",
                                  ["bytes=70000-"]),
    "without range support, three times": Case(
        {"at": [1_000, 70_000, 150_000], "ranges": False}, "4", "whole",
        ["bytes=1000-", "bytes=70000-", "bytes=150000-"]),
    "by Last-Modified": Case({"at": [70_000], "validator": "last-modified"}, None, "whole",
                             ["bytes=70000-"]),
    "without a validator": Case({"at": [70_000], "validator": "none"}, None, "whole", [None]),
    "with a changed validator": Case({"at": [70_000], "replace": "changed"}, None, "changed",
                                     ["bytes=70000-"]),
    "with a Content-MD5": Case({"at": [1_000, 70_000], "content_md5": True}, None, "whole",
                               ["bytes=1000-", "bytes=70000-"]),
}


def cut(sandbox, path, rule):
    rule = dict(rule, path=path)
    if rule.get("replace") == "changed":
        rule["replace"] = base64.b64encode(CHANGED).decode("ascii")
    sandbox.control("POST", "/cuts", json_body=rule)


def hidden(directory):
    return sorted(p.name for p in directory.iterdir() if p.name.startswith("."))


def ranges_asked(sandbox, path):
    gets = sandbox.requests("GET", path)
    assert gets[0].header("Range") is None
    return [g.header("Range") for g in gets[1:]]


def run_cut(sandbox, ml, tmp_path, download, case):
    sandbox.set_content(download.kind, download.key, BODY, download.content_type)
    clean = ml(*download.words)
    assert clean[0] == 0, clean
    (tmp_path / download.target).unlink()
    cut(sandbox, download.path, case.rule)
    sandbox.clear_requests()
    env = {"ML_MAX_ATTEMPTS": case.attempts} if case.attempts else {}
    code, out, err = ml(*download.words, env=env)
    assert hidden(tmp_path) == []
    if case.outcome == "failed":
        assert code == 1
        assert CUT_CAUSE in err
        assert not (tmp_path / download.target).exists()
    else:
        assert (code, out, err) == clean
        expected = CHANGED if case.outcome == "changed" else BODY
        assert (tmp_path / download.target).read_bytes() == expected
    assert ranges_asked(sandbox, download.path) == case.ranged


@pytest.mark.parametrize("name", sorted(CASES))
def test_a_cut_model_download(sandbox, ml, tmp_path, name):
    run_cut(sandbox, ml, tmp_path, MODEL, CASES[name])


@pytest.mark.parametrize("download", [LIBRARY, RUNTIME], ids=["libraries", "runtimes"])
@pytest.mark.parametrize("name", ["once", "without range support", "with a changed validator"])
def test_cut_library_and_runtime_downloads(sandbox, ml, tmp_path, download, name):
    run_cut(sandbox, ml, tmp_path, download, CASES[name])


def test_the_if_range_names_the_validator_of_the_first_reply(sandbox, ml, tmp_path):
    sandbox.set_content("models", SEED_MODEL, BODY, "application/gzip")
    cut(sandbox, MODEL.path, {"at": [70_000], "validator": "both"})
    code, _, err = ml(*MODEL.words)
    assert (code, err) == (0, "")
    first, again = sandbox.requests("GET", MODEL.path)
    assert again.header("If-Range") == '"%s"' % hashlib.md5(BODY).hexdigest()
    assert first.header("Authorization") == again.header("Authorization")


def test_debug_shows_each_resumption(sandbox, ml, tmp_path):
    sandbox.set_content("models", SEED_MODEL, BODY, "application/gzip")
    cut(sandbox, MODEL.path, {"at": [1_000, 70_000], "replace": "changed"})
    code, _, err = ml(*MODEL.words, env={"DEBUG": "1"})
    assert code == 0, err
    address = sandbox.url(MODEL.path)
    lines = [line for line in err.splitlines() if MODEL.path in line]
    assert len(lines) == 3, err
    assert lines[0].startswith("Resuming GET %s from byte 1000 after a connection failure (" % address)
    assert "(attempt 2 of 3, waiting " in lines[0]
    assert lines[1] == ("Restarting GET %s from byte 0: the server answered the range with the "
                        "whole content" % address)
    assert lines[2].startswith("Resuming GET %s from byte 70000 after a connection failure (" % address)
    assert "(attempt 3 of 3, waiting " in lines[2]
    assert (tmp_path / MODEL.target).read_bytes() == CHANGED


def test_a_file_of_the_same_name_stays_until_the_download_is_whole(sandbox, ml, tmp_path):
    target = tmp_path / MODEL.target
    target.write_bytes(b"previous good download")
    sandbox.set_content("models", SEED_MODEL, BODY, "application/gzip")
    cut(sandbox, MODEL.path, {"at": [1_000, 2_000, 3_000]})
    code, _, err = ml(*MODEL.words)
    assert code == 1 and CUT_CAUSE in err
    assert target.read_bytes() == b"previous good download"
    assert hidden(tmp_path) == []


# --- stored results ----------------------------------------------------------------

LOG = "".join("line %d of the training log\n" % i for i in range(4000)).encode()
METRICS = "".join(
    '{"etimes": {"iteration": {"value": "%d"}, "timestamp": {"value": "t%d"}}, '
    '"grouplabel": "train", "values": {"loss": {"value": "0.%d"}}}\n' % (i, i, i)
    for i in range(2000)).encode()


@pytest.mark.parametrize("words,name,body", [
    (["logs"], "training-log.txt", LOG),
    (["logs", "last", "5"], "training-log.txt", LOG),
    (["metrics"], "evaluation-metrics.txt", METRICS),
], ids=["log", "last lines", "metrics"])
@pytest.mark.parametrize("rule", [{"at": [30_000]}, {"at": [10, 30_000, 60_000]}],
                         ids=["once", "three times"])
def test_cut_stored_results(sandbox, ml, words, name, body, rule):
    sandbox.set_results(DONE, BUCKET, DONE, {
        "training-log.txt": {"base64": base64.b64encode(LOG).decode()},
        "evaluation-metrics.txt": {"base64": base64.b64encode(METRICS).decode()}})
    command = ["monitor", "training-runs", DONE] + words
    clean = ml(*command)
    assert clean[0] == 0 and clean[2] == DONE_ENDED, clean
    cut(sandbox, "/%s/%s/%s" % (BUCKET, DONE, name), rule)
    assert ml(*command, env={"ML_MAX_ATTEMPTS": "4"}) == clean


def test_a_printed_log_that_cannot_be_continued_fails_clearly(sandbox, ml):
    """Without a validator the rest cannot be asked for by range, and what was
    printed cannot be taken back: the fetch fails as any cut fetch does."""
    sandbox.set_results(DONE, BUCKET, DONE, {
        "training-log.txt": {"base64": base64.b64encode(LOG).decode()}})
    cut(sandbox, "/%s/%s/training-log.txt" % (BUCKET, DONE), {"at": [30_000], "validator": "none"})
    code, out, err = ml("monitor", "training-runs", DONE, "logs")
    assert code == 0
    assert "Failed to fetch" in err
    assert CUT_CAUSE in err


# --- what a person sees ------------------------------------------------------------

def progress_lines(sandbox, words, cwd):
    """Standard error of the command on a terminal, as drawn."""
    env = dict(base_env(), TERM="xterm")
    env.update(sandbox.env)
    master, slave = pty.openpty()
    seen = bytearray()

    def read():
        while True:
            try:
                data = os.read(master, 4096)
            except OSError:
                return
            if not data:
                return
            seen.extend(data)

    reader = threading.Thread(target=read)
    reader.start()
    try:
        proc = subprocess.run([str(require_ml_binary())] + words, env=env, cwd=cwd,
                              stdout=subprocess.PIPE, stderr=slave, timeout=120)
    finally:
        os.close(slave)
        reader.join(timeout=10)
        os.close(master)
    assert proc.returncode == 0
    return seen.decode()


def test_the_progress_bar_goes_on_from_the_byte_reached(sandbox, ml, tmp_path):
    big = random.Random(9).randbytes(1 << 20)
    sandbox.set_content("models", SEED_MODEL, big, "application/gzip")
    cut(sandbox, MODEL.path, {"at": [1 << 19], "pace": 0.2})
    err = progress_lines(sandbox, MODEL.words, tmp_path)
    drawn = re.findall(r"\] ([\d.]+) (B|KiB|MiB) / ([\d.]+ MiB)", err)
    scale = {"B": 1, "KiB": 1024, "MiB": 1 << 20}
    done = [float(n) * scale[unit] for n, unit, _ in drawn]
    assert {total for _, _, total in drawn} == {"1.0 MiB"}
    assert done == sorted(done), drawn             # never back to 0 after the cut
    assert done[-1] > 1 << 19, drawn               # the rest was drawn too
    assert (tmp_path / MODEL.target).read_bytes() == big
