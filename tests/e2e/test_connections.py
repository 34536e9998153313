"""The requests of a command to one origin travel on one kept-alive
connection: the sandbox numbers the connection each request arrived on (its
request log's "connection"), and so does its object store.  A connection the
server closes between two requests is replaced without the user seeing it,
and no request is sent twice.

The connectivity probe goes to the sandbox too (a control, not logged), so
it shares the service's connection.  The live stream of a running run is a
WebSocket connection of its own.
"""

import json
import os

import pytest

TOKEN = "/v3/identity/token"
RUNNING = "training-cifar0003"
FINISHED = "training-mnist0001"
MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01"
MANIFEST = {
    "model_definition": {
        "name": "run", "framework": {"name": "tensorflow", "version": "1.5",
                                     "runtimes": {"name": "python", "version": "3.5"}},
        "execution": {"command": "python3 train.py",
                      "compute_configuration": {"name": "k80"}}},
    "training_data_reference": {
        "name": "in", "type": "s3", "source": {"bucket": "in"},
        "connection": {"endpoint_url": "https://s3.example", "access_key_id": "k",
                       "secret_access_key": "s"}},
    "training_results_reference": {
        "name": "out", "type": "s3", "target": {"bucket": "out"},
        "connection": {"endpoint_url": "https://s3.example", "access_key_id": "k",
                       "secret_access_key": "s"}},
}


def set_up_train(sandbox, tmp_path):
    (tmp_path / "model.zip").write_bytes(b"PK\x03\x04" + os.urandom(64 * 1024))
    (tmp_path / "manifest.json").write_text(json.dumps(MANIFEST))


def set_up_stream(sandbox, tmp_path):
    sandbox.stream_fault("script", run=RUNNING, code=1000,
                         messages=[{"status": {"state": "running", "message": "one"}}])


def set_up_library(sandbox, tmp_path):
    sandbox.put_resources("libraries", [{
        "metadata": {"guid": "l1", "url": "https://x/l1", "created_at": "2020-01"},
        "entity": {"name": "lib", "description": "d", "version": "1.0",
                   "platform": {"name": "python", "versions": ["3.5"]}}}])
    sandbox.set_content("libraries", "l1", b"\x1f\x8b library", "application/gzip")


def no_set_up(sandbox, tmp_path):
    pass


# (id, command line, set-up, whether the last logged request is a stream of
# its own)
FAMILIES = [
    ("list", ("list", "models"), no_set_up, False),
    ("train", ("train", "model.zip", "manifest.json"), set_up_train, False),
    ("monitor-stored", ("monitor", "training-runs", FINISHED, "logs"), no_set_up, False),
    ("monitor-stream", ("monitor", "training-runs", RUNNING, "logs"), set_up_stream, True),
    ("store-run", ("store", "training-runs", FINISHED), no_set_up, False),
    ("deploy", ("deploy", MODEL, "online-one"), no_set_up, False),
    ("library-download", ("libraries", "download", "l1"), set_up_library, False),
]


def connections(entries):
    return sorted({entry["connection"] for entry in entries})


@pytest.mark.parametrize("words,set_up,stream", [f[1:] for f in FAMILIES],
                         ids=[f[0] for f in FAMILIES])
def test_one_connection_per_origin(sandbox, ml, tmp_path, words, set_up, stream):
    set_up(sandbox, tmp_path)
    code, out, err = ml(*words, timeout=120)
    assert code == 0 and "FAILED" not in err, (out, err)
    requests = sandbox.requests()
    assert len(requests) >= 2
    if stream:
        *requests, handshake = requests
        assert handshake["path"].endswith("/monitor")
        assert handshake["connection"] not in connections(requests)
    assert len(connections(requests)) == 1, requests
    assert len(connections(sandbox.object_store_requests())) <= 1


def methods(entries):
    return [entry["method"] for entry in entries]


# (id, command line, set-up, the request after which the sandbox closes the
# connection, as (method, path))
CLOSED = [
    ("read-after-token", ("list", "models"), no_set_up, ("GET", TOKEN)),
    ("write-after-write", ("train", "model.zip", "manifest.json"), set_up_train,
     ("POST", "/v3/ml_assets/training_definitions")),
    ("write-after-read", ("deploy", MODEL, "online-two"), no_set_up,
     ("GET", "/v3/ml_assets/models/" + MODEL)),
]


@pytest.mark.parametrize("words,set_up,closed", [c[1:] for c in CLOSED],
                         ids=[c[0] for c in CLOSED])
def test_a_connection_closed_between_requests_is_replaced(sandbox, ml, tmp_path, words,
                                                          set_up, closed):
    set_up(sandbox, tmp_path)
    code, out, err = ml(*words, timeout=120)
    assert code == 0 and "FAILED" not in err, (out, err)
    unclosed = methods(sandbox.requests())

    sandbox.reset()
    set_up(sandbox, tmp_path)
    method, path = closed
    sandbox.fault(path=path, method=method, action="close")
    code, out, err = ml(*words, timeout=120)
    assert code == 0 and "FAILED" not in err, (out, err)
    assert sandbox.faults() == []
    requests = sandbox.requests()
    # Nothing was sent twice: the same requests as without the closing.
    assert methods(requests) == unclosed
    at = [(r["method"], r["path"]) for r in requests].index(closed)
    before, after = requests[:at + 1], requests[at + 1:]
    assert after
    assert len(connections(before)) == 1 and len(connections(after)) == 1
    assert connections(before) != connections(after)
