"""generate-manifest: each sample written into the current directory, the
usage text, replacement of an existing file, and the failures."""

import hashlib
import os
import resource
import socket
import stat
import subprocess

import pytest

from conftest import base_env, require_ml_binary, run_ml

# kind word -> (file, size, sha256 of the content)
SAMPLES = {
    "training-definitions": ("training-definitions.yml", 844,
                             "d71159d9b795cdd0c3bc6ee768d241acd07b56c59474bb2f8c42e5038fbff20b"),
    "experiments": ("experiments.yml", 1729,
                    "37c7ba4df5292ea3fd9cfec72d12c43acfb0735b5edca3c347b22d989b912b15"),
    "training-runs": ("training-runs.yml", 1297,
                      "387a389f7d6fbece07b572a196ec1d82e1f40ee888346fdee4635e077b618ef7"),
    "store-training-runs": ("store-training-runs.yml", 215,
                            "4aad2eac843e33b8233629837a3b217a480433c511abd24a26a1fe902cc6ec64"),
    "update-experiments": ("update-experiments.yml", 735,
                           "913852e848e291238a39ded9f0606e643d8c5ccc419bf877943cf96fdd848f2f"),
    "batch": ("batch.yml", 341,
              "06df636e30929e1f9e0d4206396971863c6dfd55dda790f913c56a1591a1294e"),
    "libraries": ("libraries.yml", 127,
                  "06fd0ba2e3779a2521dbfcac6bc09e517924633d8be5bd7825c02960801c4e57"),
    "update-libraries": ("update-libraries.yml", 56,
                         "0e5e29cce8bbfbef7c39bd72723453cd1c9f86964450cddf2566a16895c04e5d"),
    "runtimes": ("runtimes.yml", 219,
                 "41810dfb50f810984638b7fb5535b624d714dc1995c7959515ac182d0b29a6ee"),
    "update-runtimes": ("update-runtimes.yml", 57,
                        "9ef237a5eb739124f784721a02992ba46e27784522c7b39bd273e88ef3eb7759"),
}

USAGE = """Incorrect usage.
NAME:
   generate-manifest - Generate a sample manifest for training-definitions/experiments/training-runs/update-experiments/batch/libraries/runtimes
USAGE:
   nb ml generate-manifest training-definitions
   nb ml generate-manifest experiments
   nb ml generate-manifest training-runs
   nb ml generate-manifest store-training-runs
   nb ml generate-manifest update-experiments
   nb ml generate-manifest batch
   nb ml generate-manifest libraries
   nb ml generate-manifest update-libraries
   nb ml generate-manifest runtimes
   nb ml generate-manifest update-runtimes
"""


def current_umask():
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


@pytest.mark.parametrize("kind", sorted(SAMPLES))
def test_each_kind_writes_its_sample(kind, tmp_path):
    name, size, digest = SAMPLES[kind]
    code, out, err = run_ml("generate-manifest", kind, cwd=tmp_path)
    assert (code, err) == (0, "")
    assert out == "OK\nA sample manifest file is generated under %s\n" % name
    assert os.listdir(tmp_path) == [name]
    data = (tmp_path / name).read_bytes()
    assert (len(data), hashlib.sha256(data).hexdigest()) == (size, digest)
    assert (tmp_path / name).stat().st_mode & 0o777 == 0o666 & ~current_umask()


@pytest.mark.parametrize("words, hint", [
    ([], ""), (["batch", "extra"], ""), (["Batch"], "Did you mean 'batch'?\n"),
    (["update_runtimes"], "Did you mean 'update-runtimes'?\n")])
def test_wrong_forms_print_the_usage(words, hint, tmp_path):
    assert run_ml("generate-manifest", *words, cwd=tmp_path) == (0, USAGE, hint)
    assert os.listdir(tmp_path) == []


def test_an_existing_file_is_replaced(tmp_path):
    target = tmp_path / "libraries.yml"
    older = "an older, longer text that must not survive in any part\n" * 4
    target.write_text(older)
    for _ in range(2):
        assert run_ml("generate-manifest", "libraries", cwd=tmp_path).code == 0
    data = target.read_bytes()
    assert hashlib.sha256(data).hexdigest() == SAMPLES["libraries"][2]
    # The older text is kept beside it, once: the second run found the sample.
    assert sorted(os.listdir(tmp_path)) == ["libraries.yml", "libraries.yml~"]
    assert (tmp_path / "libraries.yml~").read_text() == older


MOVE_IT = " Move it out of the way, or run generate-manifest in another directory."


def make_fifo(path):
    os.mkfifo(path)
    return stat.S_ISFIFO


def make_socket(path):
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(str(path))
    listener.close()     # the name stays
    return stat.S_ISSOCK


def link_to_device(path):
    os.symlink("/dev/null", path)
    return stat.S_ISLNK


def link_to_fifo(path):
    os.mkfifo(path.parent / "pipe")
    os.symlink("pipe", path)
    return stat.S_ISLNK


# What stands at batch.yml -> what the refusal says of it
NOT_FILES = {
    "fifo": (make_fifo, "Is a named pipe, not a regular file"),
    "socket": (make_socket, "Is a socket, not a regular file"),
    "link-to-device": (link_to_device, "Is a symbolic link to a character device, "
                                       "not a regular file"),
    "link-to-fifo": (link_to_fifo, "Is a symbolic link to a named pipe, not a regular file"),
}


@pytest.mark.parametrize("kind", sorted(NOT_FILES))
def test_what_is_not_a_regular_file_is_never_read_or_replaced(kind, tmp_path):
    make, reason = NOT_FILES[kind]
    target = tmp_path / "batch.yml"
    still = make(target)
    before = sorted(os.listdir(tmp_path))
    # A FIFO opened for reading would wait for a writer: the bound proves no wait.
    code, out, err = run_ml("generate-manifest", "batch", cwd=tmp_path, timeout=30)
    message = "%s: %s" % (target, reason)
    assert (code, out, err) == (
        1, message + "\n",
        "error: the sample manifest was not written: %s.%s\n" % (message, MOVE_IT))
    assert sorted(os.listdir(tmp_path)) == before
    assert still(target.lstat().st_mode)


def test_a_link_to_a_regular_file_is_read_and_replaced_by_the_sample(tmp_path):
    edited = tmp_path / "mine.yml"
    edited.write_text("edited: true\n")
    os.symlink("mine.yml", tmp_path / "batch.yml")
    code, out, err = run_ml("generate-manifest", "batch", cwd=tmp_path)
    assert (code, err) == (0, "The previous batch.yml, which differed from the sample, "
                              "is kept as batch.yml~.\n")
    assert not (tmp_path / "batch.yml").is_symlink()
    data = (tmp_path / "batch.yml").read_bytes()
    assert hashlib.sha256(data).hexdigest() == SAMPLES["batch"][2]
    assert (tmp_path / "batch.yml~").read_text() == edited.read_text() == "edited: true\n"


def test_a_failed_write_leaves_the_edited_file_and_no_backup(tmp_path):
    target = tmp_path / "batch.yml"
    target.write_text("edited: true\n")    # 13 bytes: a copy of it would fit the limit

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE,
                           (100, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))

    proc = subprocess.run([str(require_ml_binary()), "generate-manifest", "batch"],
                          cwd=tmp_path, env=base_env(), capture_output=True, text=True,
                          preexec_fn=limit, timeout=60)
    message = "%s: File too large" % target
    assert (proc.returncode, proc.stdout, proc.stderr) == (
        1, message + "\n", "error: the sample manifest was not written: %s.\n" % message)
    assert os.listdir(tmp_path) == ["batch.yml"]
    assert target.read_text() == "edited: true\n"


def test_a_directory_in_the_way_fails_and_stays(tmp_path):
    (tmp_path / "batch.yml").mkdir()
    (tmp_path / "batch.yml" / "keep").write_text("x")
    code, out, err = run_ml("generate-manifest", "batch", cwd=tmp_path)
    assert (code, err) == (1, "error: the sample manifest was not written: %s/batch.yml: "
                              "Is a directory.%s\n" % (tmp_path, MOVE_IT))
    assert "batch.yml" in out and "OK" not in out and out.endswith("\n")
    assert os.listdir(tmp_path) == ["batch.yml"]
    assert os.listdir(tmp_path / "batch.yml") == ["keep"]


def test_a_removed_working_directory_fails(tmp_path):
    gone = tmp_path / "gone"
    gone.mkdir()
    proc = subprocess.run(
        ["/bin/sh", "-c", 'rmdir "$PWD" && exec "$0" generate-manifest batch',
         str(require_ml_binary())],
        cwd=gone, env=base_env(), capture_output=True, text=True, timeout=60)
    assert (proc.returncode, proc.stderr) == (
        1, "error: the sample manifest was not written: getcwd: No such file or directory.\n")
    assert proc.stdout.strip() and "OK" not in proc.stdout
    assert not gone.exists()
