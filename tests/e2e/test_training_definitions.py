"""Training definitions: the paged listing, show and delete."""

import contextlib
import http.server
import threading

import pytest
from helpers import TD, page, table, training_definition

SUCCESS = "OK\nList all training-definitions successful\n"
PROGRESS = "Fetching the list of training-definitions ...\n"
HEADER = "SI No   Name   guid   framework   version   created-at"


def listing_requests(sandbox):
    return [(r["path"], r["query"]) for r in sandbox.requests("GET", TD)]


def test_one_page_in_service_order_without_mllib_and_qorix(sandbox, ml):
    code, out, err = ml("list", "training-definitions")
    assert (code, err) == (
        0, "Not shown: 2 training definitions of the frameworks mllib and qorix.\n")
    assert out == PROGRESS + table(
        "SI No   Name            guid                                   framework    version   created-at",
        "1       mnist-tf        8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d01   tensorflow   1.5       2018-01-10T09:00:00.000Z",
        "2       cifar-pytorch   8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d02   pytorch      1.1       2018-01-11T09:00:00.000Z",
    ) + "\n4 records found.\n" + SUCCESS
    assert listing_requests(sandbox) == [(TD, "limit=1000")]


def test_three_pages_follow_next_url_exactly_and_merge_by_creation(sandbox, ml):
    sandbox.config(page_size=2)
    sandbox.put_resources("training_definitions", [
        training_definition("d1", "2018-03"), training_definition("d2", "2018-05"),
        training_definition("d3", "2018-01", framework="MlLiB"), training_definition("d4", "2018-04"),
        training_definition("d5", "2018-02", framework="Qorix"), training_definition("d6", "2018-06"),
    ])
    # The first page names its follower with an unusual but valid query; it
    # must be requested exactly as written.
    first = sandbox.resources("training_definitions")[:2]
    sandbox.fault(TD, method="GET", status=200,
                  body=page(first, sandbox.url(TD + "?start=2&limit=1000&x=%7E")))
    code, out, err = ml("list", "training-definitions")
    assert (code, err) == (
        0, "Not shown: 2 training definitions of the frameworks mllib and qorix.\n")
    assert listing_requests(sandbox) == [
        (TD, "limit=1000"), (TD, "start=2&limit=1000&x=%7E"), (TD, "limit=1000&start=4")]
    # d1 d2 | + d3 d4 -> d3 d1 d4 d2 | + d5 d6 -> d3 d5 d1 d4 d2 d6
    assert out == PROGRESS + table(
        "SI No   Name   guid   framework    version   created-at",
        "3       n-d1   d1     tensorflow   1.0       2018-03",
        "4       n-d4   d4     tensorflow   1.0       2018-04",
        "5       n-d2   d2     tensorflow   1.0       2018-05",
        "6       n-d6   d6     tensorflow   1.0       2018-06",
    ) + "\n6 records found.\n" + SUCCESS
    # Every page is read with a token of its own.
    assert len(sandbox.requests("GET", "/v3/identity/token")) == 3


def test_empty_first_page(sandbox, ml):
    sandbox.put_resources("training_definitions", [])
    assert ml("list", "training-definitions") == \
        (0, PROGRESS + table(HEADER) + "\n0 records found.\n" + SUCCESS, "")


def test_failing_second_page_prints_the_error_and_no_table(sandbox, ml):
    sandbox.config(page_size=1)
    sandbox.fault(TD, method="GET", action="delay", delay=0)  # the first page as usual
    sandbox.fault(TD, method="GET", status=500,
                  body='{"errors":[{"code":"x","message":"Page lost"}],"trace":"t-9"}')
    assert ml("list", "training-definitions") == \
        (0, PROGRESS + "TraceId: t-9\n", "FAILED\nPage lost\n\n")
    assert listing_requests(sandbox) == [(TD, "limit=1000"), (TD, "limit=1000&start=1")]


@contextlib.contextmanager
def other_server():
    """A plain HTTP server on loopback that records what reaches it."""
    seen = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            seen.append((self.path, self.headers.get("Authorization")))
            body = page([]).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield "http://127.0.0.1:%d" % server.server_port, seen
    finally:
        server.shutdown()
        server.server_close()
        thread.join()


@pytest.mark.parametrize("make_url", [
    lambda other, box: other + TD + "?start=1",
    lambda other, box: box.base_url.replace("https://", "http://") + TD + "?start=1",
    lambda other, box: box.base_url.replace("127.0.0.1", "localhost") + TD + "?start=1",
    lambda other, box: box.base_url + "@" + other[len("http://"):] + TD,
])
def test_next_page_elsewhere_is_refused(sandbox, ml, make_url):
    with other_server() as (other, seen):
        url = make_url(other, sandbox)
        sandbox.fault(TD, method="GET", status=200, body=page([training_definition("d1", "2018")], url))
        result = ml("list", "training-definitions")
        assert seen == []
    assert result == (0, PROGRESS, "FAILED\nRefusing to follow the next page at '%s': "
                                   "it is not on the service's address.\n\n" % url)
    assert listing_requests(sandbox) == [(TD, "limit=1000")]


def test_next_page_already_read_ends_the_listing(sandbox, ml):
    looping = sandbox.url(TD + "?limit=1000&start=7")
    sandbox.fault(TD, method="GET", status=200, times=0,
                  body=page([training_definition("d1", "2018")], looping))
    assert ml("list", "training-definitions") == (0, PROGRESS, (
        "FAILED\nThe next page at '%s' has already been read: the listing does not end.\n\n"
        % looping))
    assert listing_requests(sandbox) == [(TD, "limit=1000"), (TD, "limit=1000&start=7")]


@pytest.mark.parametrize("body", [
    '{"resources": {}}',
    page([], None).replace("}", ', "next": null}'),
    page([], None).replace("}", ', "next": {"url": 5}}'),
    page([{"metadata": {"guid": "g", "created_at": "c"}, "entity": {"name": "n"}}]),
])
def test_malformed_page_stops(sandbox, ml, body):
    sandbox.fault(TD, method="GET", status=200, body=body)
    code, out, err = ml("list", "training-definitions")
    assert (code, out) == (1, PROGRESS)
    assert err.startswith("error: the reply to GET %s " % TD), err
    assert err.endswith("; run the command again with DEBUG=1 to see it.\n"), err


def test_show(sandbox, ml):
    guid = "8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d03"
    code, out, err = ml("show", "training-definitions", guid)
    assert (code, err) == (0, "")
    assert out == "Fetching the training-definition details with ID '%s' ...\n" % guid + table(
        "TrainingDefinitiontId   " + guid,
        "name                    spark-pipeline",
        "framework name          MLlib",
        "framework version       2.1",
        "url                     %s%s/%s" % (sandbox.base_url, TD, guid),
        "created_at              2018-01-12T09:00:00.000Z",
    ) + "OK\nShow training-definitions details successful\n"


def test_delete(sandbox, ml):
    guid = "8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d04"
    assert ml("delete", "training-definitions", guid) == (0, (
        "Deleting the training-definition '%s' ...\n"
        "OK\nDelete training-definition successful\n" % guid), "")
    assert guid not in [d["metadata"]["guid"] for d in sandbox.resources("training_definitions")]


def test_delete_unknown_id_as_one_segment(sandbox, ml):
    code, out, err = ml("delete", "training-definitions", "../x")
    assert (code, err) == (0, "FAILED\nTraining definition with ID '../x' does not exist.\n\n")
    assert out.startswith("Deleting the training-definition '../x' ...\nTraceId: ")
    assert [r["path"] for r in sandbox.requests("DELETE")] == [TD + "/..%2Fx"]
