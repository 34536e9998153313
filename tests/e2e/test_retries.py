"""Reads tried again: a GET answered 429, 502, 503 or 504, or whose
connection drops before the reply, is sent again (3 attempts in all unless
ML_MAX_ATTEMPTS says otherwise); requests that change something never are.
The faults carry "Retry-After: 0" so that no test waits."""

import json

import pytest

RUNS = "/v3/models"
DONE = "training-mnist0001"

# After the stored results, how the run ended.
DONE_ENDED = "Training run '%s' ended as completed\n" % DONE
BUCKET = "training-results"
SEED_MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01"
NOW = {"Retry-After": "0"}
TOKEN = "/v3/identity/token"


def busy(sandbox, path, status=503, times=1, method="GET", text="busy", **kw):
    sandbox.fault(path, method=method, status=status, times=times, headers=NOW,
                  body=json.dumps({"description": text}), **kw)


def gets(sandbox, path):
    return [r for r in sandbox.requests("GET") if r["path"] == path]


@pytest.fixture
def untouched(sandbox, ml):
    """What `list training-runs` prints when nothing goes wrong."""
    result = ml("list", "training-runs")
    assert result.code == 0
    sandbox.clear_requests()
    return result


@pytest.mark.parametrize("status", [429, 502, 503, 504])
def test_a_busy_listing_is_asked_again_once(sandbox, ml, untouched, status):
    busy(sandbox, RUNS, status)
    assert ml("list", "training-runs") == untouched
    assert len(gets(sandbox, RUNS)) == 2


@pytest.mark.parametrize("setting, faults, attempts, succeeds", [
    (None, 2, 3, True),
    (None, 3, 3, False),
    ("1", 1, 1, False),
    ("2", 1, 2, True),
    ("5", 4, 5, True),
    ("5", 6, 5, False),
])
def test_attempts_follow_ml_max_attempts(sandbox, ml, untouched, setting, faults, attempts,
                                         succeeds):
    for i in range(faults):
        busy(sandbox, RUNS, text="busy %d" % (i + 1))
    result = ml("list", "training-runs", env={"ML_MAX_ATTEMPTS": setting})
    assert len(gets(sandbox, RUNS)) == attempts
    if succeeds:
        assert result == untouched
    else:
        # the last reply, reported as a single refused read always was
        assert result == (0, "Fetching the list of training runs ...\n",
                          "FAILED\nbusy %d\n\n" % attempts)


def test_a_status_that_is_not_transient_is_not_asked_again(sandbox, ml):
    busy(sandbox, RUNS, 500, text="broken")
    assert ml("list", "training-runs") == \
        (0, "Fetching the list of training runs ...\n", "FAILED\nbroken\n\n")
    assert len(gets(sandbox, RUNS)) == 1


def test_a_dropped_connection_is_tried_again(sandbox, ml, untouched):
    sandbox.fault(RUNS, method="GET", action="drop")
    assert ml("list", "training-runs", env={"ML_MAX_ATTEMPTS": "2"}) == untouched
    assert len(gets(sandbox, RUNS)) == 2


@pytest.mark.parametrize("words, method, path", [
    (["cancel", "training-runs", "training-cifar0003"], "PATCH", RUNS + "/training-cifar0003"),
    (["delete", "training-runs", "training-cifar0003"], "DELETE", RUNS + "/training-cifar0003"),
    (["deploy", SEED_MODEL, "d"], "POST",
     "/v3/qorix_instances/sandbox-instance/published_models/%s/deployments" % SEED_MODEL),
], ids=["PATCH", "DELETE", "POST"])
def test_changes_are_sent_once(sandbox, ml, words, method, path):
    busy(sandbox, path, method=method, times=0, text="busy")
    code, out, err = ml(*words)
    assert err == "FAILED\nbusy\n\n"
    assert len([r for r in sandbox.requests(method) if r["path"] == path]) == 1


def test_the_token_request_is_a_read(sandbox, ml, untouched):
    busy(sandbox, TOKEN, 502)
    assert ml("list", "training-runs") == untouched
    assert len(gets(sandbox, TOKEN)) == 2


def test_a_download_is_asked_again_before_it_starts(sandbox, ml, tmp_path):
    content = "/v3/ml_assets/models/%s/content" % SEED_MODEL
    busy(sandbox, content, 503)
    code, out, err = ml("models", "download", SEED_MODEL)
    assert (code, err) == (0, "")
    assert (tmp_path / (SEED_MODEL + "-content.gzip")).read_bytes() == \
        sandbox.content("models", SEED_MODEL)
    assert len(gets(sandbox, content)) == 2


def test_object_storage_reads_are_asked_again(sandbox, ml):
    code, plain, err = ml("monitor", "training-runs", DONE, "logs")
    assert (code, err) == (0, DONE_ENDED)
    sandbox.object_store_fault("GET", status=503, times=1, headers=NOW)
    assert ml("monitor", "training-runs", DONE, "logs") == (0, plain, DONE_ENDED)
    paths = [r["path"] for r in sandbox.object_store_requests()]
    assert paths == ["/%s/%s/training-log.txt" % (BUCKET, DONE)] * 3


def test_debug_traces_each_retry_without_the_token(sandbox, ml, untouched):
    busy(sandbox, RUNS, 503, times=2)
    code, out, err = ml("list", "training-runs", env={"DEBUG": "1"})
    assert (code, out) == (0, untouched.out)
    url = sandbox.base_url + RUNS
    assert err == ("Retrying GET %s after 503 (attempt 2 of 3, waiting 0.0 s)\n"
                   "Retrying GET %s after 503 (attempt 3 of 3, waiting 0.0 s)\n" % (url, url))
    assert sandbox.token() not in err
    assert ml("list", "training-runs", env={"DEBUG": "0"}) == untouched


@pytest.mark.parametrize("setting", ["0", "-2", "three", "3 ", "101"])
def test_an_unusable_attempts_setting_stops_before_any_request(sandbox, ml, setting):
    code, out, err = ml("list", "training-runs", env={"ML_MAX_ATTEMPTS": setting})
    assert (code, err) == (1, "FAILED\n'ML_MAX_ATTEMPTS' must be a whole number from 1 to 100.\n\n")
    assert sandbox.requests() == []
