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

from command_families import (ARCHIVE, FAMILIES, LIBRARY, LIBRARY_CONTENT, MANIFEST,
                              MANIFEST_FILE, MODEL, STREAM_SCRIPT)

TOKEN = "/v3/identity/token"


def set_up_train(sandbox, tmp_path):
    (tmp_path / ARCHIVE).write_bytes(b"PK\x03\x04" + os.urandom(64 * 1024))
    (tmp_path / MANIFEST_FILE).write_text(json.dumps(MANIFEST))


def set_up_stream(sandbox, tmp_path):
    sandbox.control("POST", "/streams", json_body=STREAM_SCRIPT)


def set_up_library(sandbox, tmp_path):
    sandbox.put_resources("libraries", [LIBRARY])
    sandbox.set_content("libraries", "l1", LIBRARY_CONTENT, "application/gzip")


def no_set_up(sandbox, tmp_path):
    pass


SET_UPS = {"train": set_up_train, "monitor-stream": set_up_stream,
           "library-download": set_up_library}
# The family whose last logged request is a stream of its own.
STREAMING = "monitor-stream"


def connections(entries):
    return sorted({entry["connection"] for entry in entries})


@pytest.mark.parametrize("family,words", FAMILIES, ids=[f[0] for f in FAMILIES])
def test_one_connection_per_origin(sandbox, ml, tmp_path, family, words):
    SET_UPS.get(family, no_set_up)(sandbox, tmp_path)
    code, out, err = ml(*words, timeout=120)
    assert code == 0 and "FAILED" not in err, (out, err)
    requests = sandbox.requests()
    assert len(requests) >= 2
    if family == STREAMING:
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
