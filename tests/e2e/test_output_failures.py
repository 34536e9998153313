"""Standard output that cannot be written: a full disk (/dev/full) or a
file-size limit ends the command with one message on standard error naming
the error and exit status 1; a reader that goes away early (`| head -1`)
leaves the command as quiet as before, with its usual status."""

import resource
import subprocess

import pytest

from conftest import plugin_env, require_ml_binary

SEED_MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01"
RUNNING = "training-cifar0003"
DONE = "training-mnist0001"
# After the stored results, how the run ended.
DONE_ENDED = "Training run '%s' ended as completed\n" % DONE

NO_SPACE = "error: could not write to standard output: No space left on device\n"

M1 = '{"status":{"message":"Epoch 1 done 100%","metrics":[]}}'


def run_to(sandbox, words, stdout, cwd, timeout=60, preexec_fn=None):
    env = plugin_env(sandbox)
    proc = subprocess.run([str(require_ml_binary()), *words], cwd=cwd, env=env, stdout=stdout,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=timeout,
                          preexec_fn=preexec_fn)
    return proc.returncode, proc.stderr.decode()


# words, what the command prints on standard error besides (before) the
# message, a set-up
CASES = {
    "handshake": (["SendMetadata"], "", None),
    "usage": (["models"], "", None),
    "list": (["list", "models"], "", None),
    "show": (["show", "models", SEED_MODEL], "", None),
    "stored-log": (["monitor", "training-runs", DONE, "logs"], DONE_ENDED, None),
    "stored-log-last": (["monitor", "training-runs", DONE, "logs", "last", "3"], DONE_ENDED, None),
    "stored-metrics": (["monitor", "training-runs", DONE, "metrics"], DONE_ENDED, None),
    # a stream that would go on for ever: it ends at the first message
    "live-stream": (["monitor", "training-runs", RUNNING], "", None),
    "scripted-stream": (["monitor", "training-runs", RUNNING, "logs"], "",
                        lambda sb: sb.stream_fault("script", run=RUNNING, messages=[M1] * 5,
                                                   code=1000)),
    "generate-manifest": (["generate-manifest", "batch"], "", None),
    "download": (["models", "download", SEED_MODEL], "", None),
    "refused": (["show", "models", "no-such-model"], None, None),
}


@pytest.mark.parametrize("kind", sorted(CASES))
def test_a_full_disk_is_a_failure(sandbox, tmp_path, kind):
    words, err_before, setup = CASES[kind]
    if setup:
        setup(sandbox)
    with open("/dev/full", "wb") as full:
        code, err = run_to(sandbox, words, full, tmp_path, timeout=30)
    assert code == 1
    assert err.endswith(NO_SPACE)
    if err_before is not None:
        assert err == err_before + NO_SPACE
    assert err.count("error: could not write") == 1


def test_a_failed_command_keeps_its_status(sandbox, tmp_path):
    sandbox.fault(path="/v3/models", method="GET", status=200, body="{", content_type="application/json")
    with open("/dev/full", "wb") as full:
        code, err = run_to(sandbox, ["list", "training-runs"], full, tmp_path)
    assert code == 1
    assert err == ("error: the reply to GET /v3/models is not JSON; run the command again "
                   "with DEBUG=1 to see it.\n" + NO_SPACE)


def test_a_file_size_limit_on_standard_output_is_reported(sandbox, tmp_path):
    sandbox.put_resources("models", [
        {"metadata": {"guid": "m%04d" % i, "url": "u", "created_at": "2020-%04d" % i},
         "entity": {"name": "n", "model_type": "t"}} for i in range(200)])
    target = tmp_path / "out.txt"

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE,
                           (1000, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))

    with open(target, "wb") as out:
        code, err = run_to(sandbox, ["list", "models"], out, tmp_path, preexec_fn=limit)
    assert (code, err) == (1, "error: could not write to standard output: File too large\n")
    assert target.stat().st_size == 1000


def many_models(sandbox, count=3000):
    sandbox.put_resources("models", [
        {"metadata": {"guid": "model-%06d" % i, "url": "u", "created_at": "2020-%06d" % i},
         "entity": {"name": "name-%06d" % i, "model_type": "tensorflow-1.5"}}
        for i in range(count)])


@pytest.mark.parametrize("words", [["list", "models"], ["monitor", "training-runs", DONE, "logs"]],
                         ids=["list", "stored-log"])
def test_a_reader_that_goes_away_early_is_no_failure(sandbox, tmp_path, words):
    many_models(sandbox)
    if words[0] == "monitor":
        # a stored log far longer than a pipe holds
        run = sandbox.results(DONE)
        sandbox.put_object(run["bucket"], "%s/training-log.txt" % run["model_location"],
                           ("line of the stored log\n" * 20000).encode())
    env = plugin_env(sandbox)
    proc = subprocess.Popen([str(require_ml_binary()), *words], cwd=tmp_path, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL)
    first = proc.stdout.readline()
    proc.stdout.close()          # | head -1
    err = proc.stderr.read()
    proc.wait(timeout=60)
    assert first
    # (How a followed run ended is said all the same.)
    ended = DONE_ENDED.encode() if words[0] == "monitor" else b""
    assert (proc.returncode, err) == (0, ended)


def test_standard_output_closed_is_a_failure(sandbox, tmp_path):
    env = plugin_env(sandbox)
    proc = subprocess.run(["/bin/sh", "-c", 'exec "$0" list models >&-', str(require_ml_binary())],
                          cwd=tmp_path, env=env, stderr=subprocess.PIPE, timeout=60)
    assert proc.returncode == 1
    assert proc.stderr == b"error: could not write to standard output: Bad file descriptor\n"
