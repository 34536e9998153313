"""Stored results read from a real S3 server that checks Signature Version 4
(the npm package @20minutes/s3rver, see forward_proxies.py), not the
sandbox's own object store: a finished run's `training_results_reference`
is pointed at it, with its bucket, its key prefix and its one account.
A wrong secret gets the server's own SignatureDoesNotMatch."""

import json

import pytest

from forward_proxies import S3_ACCESS_KEY, S3_SECRET_KEY, S3Server, running
from helpers import log_lines

DONE = "training-mnist0001"
BUCKET = "results-elsewhere"
PREFIX = "runs/%s" % DONE
STARS71 = "*" * 71
LOG = "epoch 1: loss 0.9\nepoch 2: loss 0.4 % done\n"
METRICS = "".join(json.dumps({"etimes": {"iteration": {"value": str(i)},
                                         "timestamp": {"value": "2018-01-15T10:0%d:00Z" % i}},
                              "grouplabel": "test", "values": {"accuracy": {"value": "0.9%d" % i}}})
                  + "\n" for i in (1, 2))


@pytest.fixture(scope="module")
def s3_server(tmp_path_factory):
    with running(S3Server(tmp_path_factory.mktemp("s3-server"), [BUCKET])) as server:
        server.put(BUCKET, PREFIX + "/training-log.txt", LOG.encode())
        server.put(BUCKET, PREFIX + "/evaluation-metrics.txt", METRICS.encode())
        yield server


def results_at(sandbox, server, secret):
    """Point the finished run's results at the S3 server."""
    runs = sandbox.resources("training_runs")
    for item in runs:
        if item["metadata"]["guid"] == DONE:
            item["entity"]["training_results_reference"] = {
                "connection": {"endpoint_url": server.url, "access_key_id": S3_ACCESS_KEY,
                               "secret_access_key": secret},
                "location": {"bucket": BUCKET, "model_location": PREFIX}, "type": "s3"}
    sandbox.put_resources("training_runs", runs)


def banner(label, stars=71, empty=""):
    line = "*" * stars
    return "%s\nStarting to fetch '%s' for model-id '%s'\n%s\n%s" % (line, label, DONE, line, empty)


def fetched(label):
    return "\n\n%s\nSuccessfully fetched '%s' for model-id '%s'\n%s\n\n\n" % (STARS71, label, DONE,
                                                                           STARS71)


METRIC_LINES = "".join(
    "[--METRICS]      accuracy    0.9%d      current_iteration      %d      phase    test    "
    "timestamp    2018-01-15T10:0%d:00Z\n" % (i, i, i) for i in (1, 2))


# How monitor tells, on standard error, that the run it followed completed.
ENDED = "Training run '%s' ended as completed\n" % DONE


def test_stored_results_read_from_a_real_s3_server(sandbox, ml, s3_server):
    results_at(sandbox, s3_server, S3_SECRET_KEY)
    assert ml("monitor", "training-runs", DONE, "logs") == (
        0, banner("status messages") + "\n\n" + log_lines(LOG) + fetched("status messages"),
        ENDED)
    assert ml("monitor", "training-runs", DONE) == (
        0, banner("status messages and metrics", 86, "\n\n") + banner("status messages") + "\n\n"
        + log_lines(LOG) + fetched("status messages") + banner("metrics") + "\n\n" + METRIC_LINES
        + fetched("metrics"), ENDED)
    assert sandbox.object_store_requests() == []


def test_a_wrong_secret_gets_the_servers_signature_refusal(sandbox, ml, s3_server):
    results_at(sandbox, s3_server, "not-the-secret")
    code, out, err = ml("monitor", "training-runs", DONE, "logs")
    assert (code, out) == (0, banner("status messages") + "\n\n%s\n%s\n\n\n" % (STARS71, STARS71))
    assert "SignatureDoesNotMatch" in err.splitlines()[0], err
    assert err.splitlines()[1:3] == ["FAILED", "Failed to fetch 'status messages' for model-id '%s'"
                                     % DONE], err
    assert "not-the-secret" not in out + err
