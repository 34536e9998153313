"""The files the plugin writes (downloads of models, libraries and runtimes,
the model metadata, sample manifests), when the write does not go as planned:

- interrupted (SIGINT, SIGTERM, SIGHUP) or past a file-size limit: nothing is
  left behind, the previous file stays, and the process ends as the signal
  ends it (or with the write failure's message and status 1);
- refused: a target the user may not write is not replaced, a replaced file
  keeps its mode and owner, a file in a directory that refuses a temporary
  file is written in place;
- holding credentials: the model metadata is readable by the user alone;
- any legal name can be written (the temporary name is short).

The permission cases run the plugin as user "nobody" when the tests run as
root (root may write anything), from a copy of the binary in a directory
that user can reach.
"""

import collections
import os
import resource
import shutil
import signal
import stat
import subprocess
import time
from pathlib import Path

import pytest

from conftest import plugin_env, require_ml_binary, run_plugin, start_plugin

SEED_MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01"
SEED_FROM_RUN = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a02"
LIB = "46dc9cf1-252f-424b-b52d-5cdd98149801"
RT = "0f3e2d1c-7b6a-4958-8a7b-6c5d4e3f2a01"

META = SEED_MODEL + "-meta.txt"
CONTENT = SEED_MODEL + "-content.gzip"
LIB_FILE = "custom-transformers-1.0.gzip"
RT_FILE = "runtime-python-3.5.txt"

PREVIOUS = b"the previous file, which must survive\n"
PARTIAL = "partial-content-of-the-download"

META_FAILED = "FAILED\nFailed downloading the model metadata to a file\n\n"
CONTENT_FAILED = "FAILED\nFailed downloading the model content to a file\n\n"
LIB_FAILED = "Failed downloading the content to a file"          # stdout, no line end
RT_FAILED = "FAILED\nFailed downloading the runtimes content to a file\n\n"
LIB_LINE = ("error: the library content could not be written to a file in the current "
            "directory.\n")                                             # stderr


def sample_not_written(stdout):
    """The line on standard error after generate-manifest's refusal `stdout`."""
    return lambda d: "error: the sample manifest was not written: %s.\n" % stdout(d).rstrip("\n")


def stderr_in(expected, d):
    return expected(d) if callable(expected) else expected


def hidden(directory):
    return sorted(p for p in os.listdir(directory) if p.startswith("."))


# --- interrupted writes -------------------------------------------------------------

Download = collections.namedtuple("Download", "words content_path target")

DOWNLOADS = {
    "models": Download(["models", "download", SEED_MODEL],
                       "/v3/ml_assets/models/%s/content" % SEED_MODEL, CONTENT),
    "libraries": Download(["libraries", "download", LIB], "/v3/libraries/%s/content" % LIB,
                          LIB_FILE),
    "runtimes": Download(["runtimes", "download", RT], "/v3/runtimes/%s/content" % RT, RT_FILE),
}


def wait_for_temporary(directory, size, proc, deadline=30):
    """Waits until a hidden temporary file of `size` bytes is in `directory`."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        for name in hidden(directory):
            try:
                if (Path(directory) / name).stat().st_size == size:
                    return name
            except FileNotFoundError:
                pass
        if proc.poll() is not None:
            raise AssertionError("the plugin ended first: %r" % (proc.communicate(),))
        time.sleep(0.02)
    raise AssertionError("no temporary file of %d bytes in %s: %s"
                         % (size, directory, os.listdir(directory)))


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP],
                         ids=lambda s: s.name)
@pytest.mark.parametrize("kind", sorted(DOWNLOADS))
def test_a_signal_during_a_download_leaves_nothing_behind(sandbox, tmp_path, kind, sig):
    case = DOWNLOADS[kind]
    (tmp_path / case.target).write_bytes(PREVIOUS)
    sandbox.fault(path=case.content_path, method="GET", action="stall", status=200,
                  body=PARTIAL, content_type="application/octet-stream", delay=30)
    proc = start_plugin(sandbox, case.words, tmp_path)
    try:
        wait_for_temporary(tmp_path, len(PARTIAL), proc)
        proc.send_signal(sig)
        proc.communicate(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    assert proc.returncode == -sig
    assert hidden(tmp_path) == []
    assert (tmp_path / case.target).read_bytes() == PREVIOUS
    assert sandbox.faults() == []


def test_an_ignored_hangup_stays_ignored(sandbox, tmp_path):
    """Started with SIGHUP ignored (nohup), the plugin keeps ignoring it."""
    case = DOWNLOADS["models"]
    sandbox.fault(path=case.content_path, method="GET", action="stall", status=200,
                  body=PARTIAL, content_type="application/gzip", delay=30)
    proc = start_plugin(sandbox, case.words, tmp_path, ignore=[signal.SIGHUP])
    try:
        wait_for_temporary(tmp_path, len(PARTIAL), proc)
        proc.send_signal(signal.SIGHUP)
        time.sleep(0.5)
        assert proc.poll() is None
        assert len(hidden(tmp_path)) == 1
        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    assert proc.returncode == -signal.SIGTERM
    assert hidden(tmp_path) == []
    assert not (tmp_path / CONTENT).exists()


def tracee_of(tracer, binary, deadline=30):
    """The plugin's process under strace (strace forks short-lived test
    processes of its own first)."""
    end = time.monotonic() + deadline
    children = Path("/proc/%d/task/%d/children" % (tracer.pid, tracer.pid))
    while time.monotonic() < end:
        for pid in (children.read_text().split() if children.exists() else []):
            try:
                command = Path("/proc/%s/cmdline" % pid).read_bytes().split(b"\0")[0]
            except OSError:
                continue
            if command == str(binary).encode():
                return int(pid)
        time.sleep(0.02)
    raise AssertionError("strace started no plugin")


# Writes of a whole text (no download to hold open): strace holds the
# process in the fsync of its temporary file for a few seconds.
WHOLE_WRITES = {
    "generate-manifest": (["generate-manifest", "batch"], "batch.yml", 341),
    "models-metadata": (["models", "download", SEED_MODEL], META, None),
}


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP],
                         ids=lambda s: s.name)
@pytest.mark.parametrize("kind", sorted(WHOLE_WRITES))
def test_a_signal_during_a_whole_write_leaves_nothing_behind(sandbox, tmp_path, kind, sig):
    strace = shutil.which("strace")
    if strace is None:
        pytest.skip("strace is not installed")
    words, target, size = WHOLE_WRITES[kind]
    (tmp_path / target).write_bytes(PREVIOUS)
    hold = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync",
            "-e", "inject=fsync:delay_enter=5000000", "--"]
    proc = start_plugin(sandbox, words, tmp_path, wrap=hold)
    try:
        pid = tracee_of(proc, require_ml_binary())
        end = time.monotonic() + 30
        while not hidden(tmp_path) and time.monotonic() < end:
            time.sleep(0.02)
        name = hidden(tmp_path)[0]
        if size is not None:
            wait_for_temporary(tmp_path, size, proc)
        else:
            time.sleep(0.3)     # the metadata is a few hundred bytes, written at once
        os.kill(pid, sig)
        proc.communicate(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    # strace ends as its process did
    assert proc.returncode == -sig, name
    assert hidden(tmp_path) == []
    assert (tmp_path / target).read_bytes() == PREVIOUS


# --- a file-size limit ---------------------------------------------------------------

BIG = bytes(range(256)) * 64     # 16 KiB


def big_content(sandbox):
    sandbox.set_content("models", SEED_MODEL, BIG, "application/gzip")
    sandbox.set_content("libraries", LIB, BIG, "application/gzip")
    sandbox.set_content("runtimes", RT, BIG, "text/plain")


# words, file-size limit, expected exit, stdout check, stderr, files left
LIMITS = {
    "generate-manifest": (["generate-manifest", "training-definitions"], 100,
                          lambda out, d: out == "%s/training-definitions.yml: File too large\n" % d,
                          sample_not_written(
                              lambda d: "%s/training-definitions.yml: File too large" % d), []),
    "models-metadata": (["models", "download", SEED_MODEL], 100,
                        lambda out, d: "OK" not in out, META_FAILED, []),
    "models-content": (["models", "download", SEED_MODEL], 8192,
                       lambda out, d: out.endswith("downloaded successfully.\n"
                                                   "Downloading model files content with "
                                                   "MODEL-ID '%s' ...\n" % SEED_MODEL),
                       CONTENT_FAILED, [META]),
    "libraries": (["libraries", "download", LIB], 8192,
                  lambda out, d: out.endswith("...\n" + LIB_FAILED), LIB_LINE, []),
    "runtimes": (["runtimes", "download", RT], 8192,
                 lambda out, d: "OK" not in out, RT_FAILED, []),
}


@pytest.mark.parametrize("kind", sorted(LIMITS))
def test_a_file_size_limit_is_a_reported_write_failure(sandbox, tmp_path, kind):
    words, limit, out_ok, expected_err, left = LIMITS[kind]
    big_content(sandbox)
    code, out, err = run_plugin(sandbox, words, tmp_path, fsize=limit)
    assert code == 1, (out, err)       # not killed by SIGXFSZ
    assert out_ok(out, str(tmp_path)), out
    assert err == stderr_in(expected_err, str(tmp_path))
    assert sorted(os.listdir(tmp_path)) == left


def test_standard_output_past_a_file_size_limit_is_reported(sandbox, tmp_path):
    target = tmp_path / "listing.txt"
    with open(target, "wb") as out:
        proc = subprocess.run(
            [str(require_ml_binary()), "generate-manifest", "nothing"], cwd=tmp_path,
            env=plugin_env(sandbox), stdout=out, stderr=subprocess.PIPE,
            preexec_fn=lambda: resource.setrlimit(
                resource.RLIMIT_FSIZE, (100, resource.getrlimit(resource.RLIMIT_FSIZE)[1])),
            timeout=60)
    assert proc.returncode == 1
    assert proc.stderr == b"error: could not write to standard output: File too large\n"
    assert target.stat().st_size == 100


# --- long names ---------------------------------------------------------------------------

def test_every_legal_name_can_be_written(sandbox, tmp_path):
    # 242 bytes: "-content.gzip" makes 255, the longest file name
    model_id = "m" * 242
    sandbox.put_resources("models", [{
        "metadata": {"guid": model_id, "url": "u", "created_at": "c"},
        "entity": {"name": "n"}}])
    sandbox.set_content("models", model_id, b"model bytes", "application/gzip")
    long_lib = "l" * 243                # + "-1.0.gzip" = 252
    sandbox.put_resources("libraries", [{
        "metadata": {"guid": "l1", "url": "u", "created_at": "c"},
        "entity": {"name": long_lib, "description": "d", "version": "1.00",
                   "platform": {"name": "python", "versions": ["3.6"]}}}])
    sandbox.set_content("libraries", "l1", b"lib bytes", "application/gzip")
    long_rt = "r" * 251                 # + ".txt" = 255
    sandbox.put_resources("runtimes", [{
        "metadata": {"guid": "r1", "url": "u", "created_at": "c"},
        "entity": {"name": long_rt, "description": "d",
                   "platform": {"name": "python", "version": "3.5"},
                   "content_url": "u", "custom_libraries": [{"url": "https://l/1"}]}}])
    sandbox.set_content("runtimes", "r1", b"rt bytes", "text/plain")

    for words in (["models", "download", model_id], ["libraries", "download", "l1"],
                  ["runtimes", "download", "r1"]):
        code, out, err = run_plugin(sandbox, words, tmp_path)
        assert (code, err) == (0, ""), (words, out)
    assert (tmp_path / (model_id + "-meta.txt")).read_bytes() == b'{"name":"n"}'
    assert (tmp_path / (model_id + "-content.gzip")).read_bytes() == b"model bytes"
    assert (tmp_path / (long_lib + "-1.00.gzip")).read_bytes() == b"lib bytes"
    assert (tmp_path / (long_rt + ".txt")).read_bytes() == b"rt bytes"
    assert len(long_rt + ".txt") == len(model_id + "-content.gzip") == 255
    assert hidden(tmp_path) == []


# --- write permissions -----------------------------------------------------------------------

def non_root_only(runner):
    if runner.user is None and os.geteuid() == 0:
        pytest.skip("root may write anything")


def expected_generate_refusal(d, name):
    return "%s/%s: Permission denied\n" % (d, name)


# what each writer writes, how it reports a refused write, and the file it
# writes (its name, a check of its new content).
Writer = collections.namedtuple("Writer", "words target refused_out refused_err new_content")

WRITERS = {
    "generate-manifest": Writer(["generate-manifest", "batch"], "batch.yml",
                                lambda out, d: out == expected_generate_refusal(d, "batch.yml"),
                                sample_not_written(
                                    lambda d: expected_generate_refusal(d, "batch.yml")),
                                lambda data: data.startswith(b"input:\n  type: cloudobjectstorage")),
    "models-metadata": Writer(["models", "download", SEED_MODEL], META,
                              lambda out, d: "OK" not in out, META_FAILED,
                              lambda data: data.startswith(b'{"author"')),
    "models-content": Writer(["models", "download", SEED_MODEL], CONTENT,
                             lambda out, d: out.endswith("'%s' ...\n" % SEED_MODEL),
                             CONTENT_FAILED, lambda data: data[:2] == b"\x1f\x8b"),
    "libraries": Writer(["libraries", "download", LIB], LIB_FILE,
                        lambda out, d: out.endswith(LIB_FAILED), LIB_LINE,
                        lambda data: data[:2] == b"\x1f\x8b"),
    "runtimes": Writer(["runtimes", "download", RT], RT_FILE,
                       lambda out, d: "OK" not in out, RT_FAILED,
                       lambda data: data.startswith(b"name: runtime-python-3.5")),
}


@pytest.mark.parametrize("kind", sorted(WRITERS))
def test_a_write_protected_target_is_refused(world, sandbox, kind):
    non_root_only(world)
    w = WRITERS[kind]
    d = world.workdir("work")
    target = world.file(d / w.target, PREVIOUS, 0o444)
    before = target.stat()
    code, out, err = world.run(sandbox, w.words, d)
    assert code == 1, (out, err)
    assert w.refused_out(out, str(d)), out
    assert err == stderr_in(w.refused_err, str(d))
    after = target.stat()
    assert (after.st_ino, stat.S_IMODE(after.st_mode)) == (before.st_ino, 0o444)
    assert target.read_bytes() == PREVIOUS
    assert hidden(d) == []


def kept_aside(kind, w):
    """What generate-manifest says of the edited file it keeps aside."""
    if kind != "generate-manifest":
        return ""
    return ("The previous %s, which differed from the sample, is kept as %s~.\n"
            % (w.target, w.target))


@pytest.mark.parametrize("kind", sorted(WRITERS))
def test_a_read_only_directory_with_a_writable_file_is_written_in_place(world, sandbox, kind):
    non_root_only(world)
    w = WRITERS[kind]
    d = world.workdir("work")
    names = [w.target]
    if kind.startswith("models"):
        names = [META, CONTENT]      # both files of the download are there
    for name in names:
        world.file(d / name, PREVIOUS, 0o600 if name == META else 0o640)
    inodes = {name: (d / name).stat().st_ino for name in names}
    os.chmod(d, 0o555)
    code, out, err = world.run(sandbox, w.words, d)
    # generate-manifest says that the edited file could not be kept aside.
    kept = ("The previous %s could not be kept: %s/%s~: Permission denied.\n"
            % (w.target, d, w.target)) if kind == "generate-manifest" else ""
    assert (code, err) == (0, kept), out
    assert "OK\n" in out
    data = (d / w.target).read_bytes()
    assert w.new_content(data), data[:60]
    for name in names:
        info = (d / name).stat()
        assert info.st_ino == inodes[name]
        assert stat.S_IMODE(info.st_mode) == (0o600 if name == META else 0o640)
    assert sorted(os.listdir(d)) == sorted(names)


@pytest.mark.parametrize("kind", sorted(WRITERS))
def test_a_read_only_directory_without_the_file_is_refused(world, sandbox, kind):
    non_root_only(world)
    w = WRITERS[kind]
    d = world.workdir("work")
    if kind == "models-content":
        world.file(d / META, PREVIOUS, 0o600)
    left = sorted(os.listdir(d))
    os.chmod(d, 0o555)
    code, out, err = world.run(sandbox, w.words, d)
    assert code == 1, (out, err)
    assert w.refused_out(out, str(d)), out
    assert err == stderr_in(w.refused_err, str(d))
    assert sorted(os.listdir(d)) == left


@pytest.mark.parametrize("kind", sorted(WRITERS))
def test_a_replaced_file_keeps_its_mode(world, sandbox, kind):
    w = WRITERS[kind]
    d = world.workdir("work")
    target = world.file(d / w.target, PREVIOUS, 0o640)
    code, out, err = world.run(sandbox, w.words, d)
    assert (code, err) == (0, kept_aside(kind, w)), out
    assert w.new_content(target.read_bytes())
    assert stat.S_IMODE(target.stat().st_mode) == (0o600 if w.target == META else 0o640)
    assert hidden(d) == []


@pytest.mark.parametrize("kind", sorted(WRITERS))
def test_a_file_of_another_owner_is_written_in_place(world, sandbox, kind):
    """The replace would hand the file to the user running the plugin."""
    if world.user is None:
        pytest.skip("needs root, to make a file of another user")
    w = WRITERS[kind]
    d = world.workdir("work")
    target = d / w.target
    target.write_bytes(PREVIOUS)
    os.chown(target, 0, world.user.pw_gid)      # root's, writable by the group
    os.chmod(target, 0o660)
    inode = target.stat().st_ino
    code, out, err = world.run(sandbox, w.words, d)
    if w.target == META:
        # credentials only in a file others may not read: 0660 cannot be
        # narrowed by a user who does not own it
        assert code == 1, (out, err)
        assert err == META_FAILED
        assert target.read_bytes() == PREVIOUS
    else:
        assert (code, err) == (0, kept_aside(kind, w)), out
        assert w.new_content(target.read_bytes())
    info = target.stat()
    assert (info.st_ino, info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)) == (
        inode, 0, world.user.pw_gid, 0o660)
    assert hidden(d) == []


# --- files that hold credentials ------------------------------------------------------

@pytest.mark.parametrize("mask", [0o000, 0o022, 0o077])
def test_the_model_metadata_is_readable_by_the_user_alone(sandbox, tmp_path, mask):
    sandbox.set_content("models", SEED_FROM_RUN, b"\x1f\x8bcontent", "application/gzip")
    code, out, err = run_plugin(sandbox, ["models", "download", SEED_FROM_RUN], tmp_path, umask=mask)
    assert (code, err) == (0, ""), out
    meta = tmp_path / (SEED_FROM_RUN + "-meta.txt")
    assert sandbox.object_store()["secret_access_key"] in meta.read_text()
    assert stat.S_IMODE(meta.stat().st_mode) == 0o600 & ~mask
    # the content holds no credentials of the plugin's: the usual mode
    content = tmp_path / (SEED_FROM_RUN + "-content.gzip")
    assert stat.S_IMODE(content.stat().st_mode) == 0o666 & ~mask
    code, out, err = run_plugin(sandbox, ["generate-manifest", "training-runs"], tmp_path, umask=mask)
    assert code == 0
    assert stat.S_IMODE((tmp_path / "training-runs.yml").stat().st_mode) == 0o666 & ~mask


@pytest.mark.parametrize("before", [0o644, 0o666, 0o604, 0o755])
def test_a_replaced_metadata_file_loses_what_others_could_read(sandbox, tmp_path, before):
    meta = tmp_path / META
    meta.write_bytes(PREVIOUS)
    os.chmod(meta, before)
    code, out, err = run_plugin(sandbox, ["models", "download", SEED_MODEL], tmp_path)
    assert (code, err) == (0, ""), out
    assert meta.read_bytes().startswith(b'{"author"')
    assert stat.S_IMODE(meta.stat().st_mode) == before & 0o700
