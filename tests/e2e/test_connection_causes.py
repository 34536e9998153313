"""A connection that fails is named: after the lines that report the failure
(unchanged, as is the exit status and standard output) comes one line on
standard error, "Cause: <what> (<scheme://host[:port]>).", for the service's
requests, the monitor stream and object-storage reads alike.

One table of rows (CAUSES), one cause each.  (A proxy refusing the stream's
tunnel is in test_proxy.py.)
"""

import dataclasses
import re
import subprocess
import typing

import pytest

from connect_proxy import ConnectProxy
from test_faults import (DONE, FETCH_FAILED_LOGS, FAILED_STREAM_ALL, LIST_RUNS, RUNNING, RUNS,
                         STORED_LOGS_FAILED_OUT, STREAM_ALL, change_run)

NO_PROBE = "FAILED\nCheck your internet connection\n\n"
NO_TOKEN = "FAILED\nInternal Server Error occurred. Try again Later.\n\n"
MONITOR = RUNS + "/" + RUNNING + "/monitor"


@dataclasses.dataclass
class Ctx:
    sandbox: typing.Any
    ml: typing.Callable    # the plugin against the sandbox
    away: typing.Any       # the elsewhere listeners: a refusing port
    proxy: ConnectProxy
    tmp_path: typing.Any

    def service(self, scheme="https"):
        return "%s://127.0.0.1:%d" % (scheme, self.sandbox.port)


@dataclasses.dataclass
class Row:
    id: str
    words: tuple
    code: int
    out: typing.Any                  # text, or ctx -> text: as before
    before: typing.Any               # stderr before the cause: text, pattern, or ctx -> either
    cause: typing.Callable           # ctx -> the cause line
    arrange: typing.Callable = None  # ctx -> the environment of the run (or None)


def other_ca(ctx):
    """A CA of its own, which did not issue the sandbox's certificate."""
    key, cert = ctx.tmp_path / "other-ca.key", ctx.tmp_path / "other-ca.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=another CA", "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True, timeout=60)
    return {"SSL_CERT_FILE": str(cert)}


def proxy_wanting_credentials(ctx):
    ctx.proxy.demand("user", "secret")
    return {"https_proxy": ctx.proxy.url()}


def faulted(path, **kw):
    def arrange(ctx):
        ctx.sandbox.fault(path, **kw)
    return arrange


def store_down(ctx):
    change_run(DONE, lambda ctx, c: c.update(
        endpoint_url="http://127.0.0.1:%d" % ctx.away.closed_port))(ctx)


CAUSES = [
    Row("host-not-resolved", ("list", "training-runs"), 1, "", NO_TOKEN,
        lambda ctx: "Cause: the host could not be resolved (https://ml-service.invalid:8443).\n",
        lambda ctx: {"ML_ENV": "https://ml-service.invalid:8443"}),
    Row("connection-refused", ("list", "training-runs"), 1, "", NO_PROBE,
        lambda ctx: "Cause: the connection was refused (https://127.0.0.1:%d).\n" % ctx.away.closed_port,
        lambda ctx: {"ML_PROBE_URL": "https://127.0.0.1:%d/probe?k=v" % ctx.away.closed_port}),
    Row("certificate-not-trusted", ("list", "training-runs"), 1, "", NO_PROBE,
        lambda ctx: "Cause: the server's certificate is signed by a CA that is not trusted (%s); "
                    "set SSL_CERT_FILE or SSL_CERT_DIR to trust its CA.\n" % ctx.service(),
        other_ca),
    Row("proxy-refuses-requests", ("list", "training-runs"), 1, "", NO_PROBE,
        lambda ctx: "Cause: the proxy refused the tunnel with HTTP 407 (%s).\n" % ctx.service(),
        proxy_wanting_credentials),
    Row("connection-cut", ("list", "training-runs"), 1, LIST_RUNS, "",
        lambda ctx: "Cause: the connection was cut before the reply was complete (%s).\n"
                    % ctx.service(),
        faulted(RUNS, method="GET", action="short_body", abort=True, status=200,
                body='{"resources": []}')),
    Row("stream-cut", ("monitor", "training-runs", RUNNING), 1, STREAM_ALL, FAILED_STREAM_ALL,
        lambda ctx: "Cause: the connection was cut before the reply was complete (%s).\n"
                    % ctx.service("wss"),
        faulted(MONITOR, action="drop")),
    # Anything else: a short reason.
    Row("stream-upgrade-refused", ("monitor", "training-runs", RUNNING), 1, STREAM_ALL,
        FAILED_STREAM_ALL,
        lambda ctx: "Cause: the server refused the WebSocket upgrade with HTTP 500 (%s).\n"
                    % ctx.service("wss"),
        faulted(MONITOR, status=500)),
    Row("object-storage-refused", ("monitor", "training-runs", DONE, "logs"), 0,
        STORED_LOGS_FAILED_OUT,
        re.compile(r"Couldn't connect to server[^\n]*\n" + re.escape(FETCH_FAILED_LOGS)),
        # (then, last, how the run ended)
        lambda ctx: ("Cause: the connection was refused (http://127.0.0.1:%d).\n" % ctx.away.closed_port
                     + "Training run '%s' ended as completed\n" % DONE),
        store_down),
]

ROWS = [pytest.param(row, id=row.id) for row in CAUSES] + [
    # The requests wait for a reply as long as it takes; only setting up the
    # connection is bounded (ML_CONNECT_TIMEOUT), shown in
    # test_connect_timeout.py.
    pytest.param(None, id="timed-out", marks=pytest.mark.skip(
        reason="the set-up's time limit is in test_connect_timeout.py")),
]


def value(item, ctx):
    return item(ctx) if callable(item) else item


@pytest.mark.parametrize("row", ROWS)
def test_the_cause_follows_the_failure(row, sandbox, ml, elsewhere, proxy, tmp_path):
    ctx = Ctx(sandbox, ml, elsewhere, proxy, tmp_path)
    env = row.arrange(ctx) if row.arrange else None
    code, out, err = ml(*row.words, env=env)
    shown = "exit %d\n--- stdout\n%s--- stderr\n%s" % (code, out, err)
    assert code == row.code, shown
    assert out == value(row.out, ctx), shown
    before, cause = value(row.before, ctx), row.cause(ctx)
    if isinstance(before, re.Pattern):
        assert re.fullmatch(before.pattern + re.escape(cause), err), shown
    else:
        assert err == before + cause, shown
    assert sandbox.faults() == []
