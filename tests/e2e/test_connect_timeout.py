"""Setting up a connection has a time limit (ML_CONNECT_TIMEOUT, 30 s unless
set; 2 s here): the TCP connection, a proxy's handshake and tunnel, TLS and
the stream's opening handshake.  A server or proxy that accepts and never
answers, or a proxy whose address names another scheme than it speaks, ends
the command within that limit (reads tried again up to ML_MAX_ATTEMPTS,
except for a proxy of another scheme), with a `Cause:` line that names the
proxy and the address to write.  SOCKS5 proxies (socks5://, socks5h://) carry
the requests and the stream alike.

The proxies are loopback fakes: ConnectProxy (connect_proxy.py), SocksProxy
and BlackHole (socks_proxy.py); the TLS listener of listeners.py stands in
for a proxy that speaks TLS.
"""

import re
import time

import pytest

from socks_proxy import BlackHole, SocksProxy
from test_proxy import (PROXY_VARIABLES, RUNNING, STREAMED, banner, monitor,
                        stream_connect_index)

LIMIT = {"ML_CONNECT_TIMEOUT": "2"}
NO_PROBE = "FAILED\nCheck your internet connection\n\n"
# Three attempts of 2 s with waits of at most 1 s and 2 s, and start-up: far
# below this, and far below the 30 s of a single attempt without the limit.
NO_HANG = 25


@pytest.fixture
def black_hole():
    running = BlackHole().start()
    try:
        yield running
    finally:
        running.stop()


@pytest.fixture
def socks():
    running = SocksProxy().start()
    try:
        yield running
    finally:
        running.stop()


def only(env):
    """The proxy variables of `env`, every other one unset, and the limit."""
    full = {name: None for name in PROXY_VARIABLES}
    full.update(LIMIT)
    full.update(env)
    return full


def timed(ml, *words, env):
    started = time.monotonic()
    code, out, err = ml(*words, env=env)
    return code, out, err, time.monotonic() - started


def service(sandbox, scheme="https"):
    return "%s://127.0.0.1:%d" % (scheme, sandbox.port)


def test_a_service_that_never_answers_fails_within_the_limit(sandbox, ml, black_hole):
    probe = "https://127.0.0.1:%d/probe" % black_hole.port
    code, out, err, took = timed(ml, "list", "training-runs",
                                 env=only({"ML_PROBE_URL": probe}))
    assert (code, out) == (1, "")
    assert err == (NO_PROBE + "Cause: the connection was not set up within 2 s "
                   "(https://127.0.0.1:%d); raise ML_CONNECT_TIMEOUT if the network is "
                   "slow.\n" % black_hole.port)
    assert took < NO_HANG


def test_a_proxy_that_never_answers_is_named(sandbox, ml, black_hole):
    code, out, err, took = timed(
        ml, "list", "training-runs",
        env=only({"https_proxy": "http://127.0.0.1:%d" % black_hole.port}))
    assert (code, out) == (1, "")
    assert err == (NO_PROBE + "Cause: the proxy http://127.0.0.1:%d (from https_proxy) did "
                   "not answer the tunnel request within 2 s (%s); check that the proxy "
                   "works, or raise ML_CONNECT_TIMEOUT.\n" % (black_hole.port, service(sandbox)))
    assert took < NO_HANG
    assert sandbox.requests() == []


def test_https_for_a_plain_proxy_fails_at_once_and_says_http(sandbox, ml, proxy):
    """TLS spoken to a plain HTTP proxy: one attempt, no retry, the proxy
    named without its password, and the address to write instead."""
    address = "https://user:secret@127.0.0.1:%d" % proxy.port
    code, out, err, took = timed(ml, "list", "training-runs",
                                 env=only({"https_proxy": address}))
    assert (code, out) == (1, "")
    assert err == (NO_PROBE + "Cause: the proxy https://127.0.0.1:%d (from https_proxy) did "
                   "not finish the TLS handshake within 2 s (%s); if it is a plain HTTP "
                   "proxy, write its address as http://127.0.0.1:%d.\n"
                   % (proxy.port, service(sandbox), proxy.port))
    assert "secret" not in err
    assert took < 2 + 10
    assert sandbox.requests() == []


def test_http_for_a_proxy_that_speaks_tls_says_https(sandbox, ml, elsewhere):
    address = "http://127.0.0.1:%d" % elsewhere.tls.port
    code, out, err, took = timed(ml, "list", "training-runs",
                                 env=only({"https_proxy": address}))
    assert (code, out) == (1, "")
    assert err.startswith(NO_PROBE + "Cause: the proxy %s (from https_proxy) " % address), err
    assert err.endswith("; if it is an HTTPS proxy, write its address as "
                        "https://127.0.0.1:%d.\n" % elsewhere.tls.port), err
    assert took < NO_HANG


def test_a_stream_whose_tunnel_never_opens_fails_within_the_limit(sandbox, ml, proxy):
    env = only({"https_proxy": proxy.url()})
    index = stream_connect_index(sandbox, ml, proxy, env)
    proxy.refuse(index, -1)
    started = time.monotonic()
    code, out, err = monitor(sandbox, ml, env)
    took = time.monotonic() - started
    sandbox.clear_stream_faults()
    assert (code, out) == (1, banner(RUNNING))
    lead = "the proxy http://127.0.0.1:%d (from https_proxy)" % proxy.port
    assert err == ("%s gave no answer to the tunnel request for 127.0.0.1:%d within 2 s\n"
                   "FAILED\nFailed to stream logs for model-id '%s'.\n\n"
                   "Cause: %s did not answer the tunnel request within 2 s (%s); check that "
                   "the proxy works, or raise ML_CONNECT_TIMEOUT.\n"
                   % (lead, sandbox.port, RUNNING, lead, service(sandbox, "wss")))
    assert took < NO_HANG


# (id, scheme, the service's host name, the address kind the proxy is asked for)
SOCKS_ROADS = [
    ("socks5", "socks5", None, "ipv4"),
    ("socks5h-address", "socks5h", None, "ipv4"),
    ("socks5h-name", "socks5h", "localhost", "name"),
]


@pytest.mark.parametrize("scheme,host,kind", [r[1:] for r in SOCKS_ROADS],
                         ids=[r[0] for r in SOCKS_ROADS])
def test_socks_proxies_carry_the_requests_and_the_stream(sandbox, ml, socks, scheme, host, kind):
    code, out, err = monitor(sandbox, ml, only({"https_proxy": socks.url(scheme)}), host)
    assert (code, out, err) == (0, STREAMED, "")
    seen = socks.requests()
    # one tunnel for the probe, the token and the status request, one for the stream
    assert [(r["kind"], r["opened"]) for r in seen] == [(kind, True)] * 2
    assert {r["host"] for r in seen} == {host or "127.0.0.1"}
    assert sandbox.requests()[-1]["path"] == "/v3/models/%s/monitor" % RUNNING


def test_socks_credentials_from_the_address(sandbox, ml, socks):
    socks.demand("someone", "p@ss")
    env = only({"all_proxy": socks.url("socks5h", "someone", "p%40ss")})
    code, out, err = monitor(sandbox, ml, env)
    assert (code, out, err) == (0, STREAMED, "")
    assert [r["user"] for r in socks.requests()] == ["someone"] * 2


def test_socks_without_the_credentials_it_wants_is_refused(sandbox, ml, socks):
    socks.demand("someone", "secret")
    code, out, err = ml("list", "training-runs",
                        env=only({"https_proxy": socks.url("socks5h")}))
    assert (code, out) == (1, "")
    assert re.search(r"^Cause: the proxy socks5h://127\.0\.0\.1:%d \(from https_proxy\) "
                     r"refused: [^\n]+\n\Z" % socks.port, err, re.M), err
    assert sandbox.requests() == []


def test_socks_for_a_plain_proxy_says_http(sandbox, ml, proxy):
    code, out, err, took = timed(ml, "list", "training-runs",
                                 env=only({"https_proxy": "socks5://127.0.0.1:%d" % proxy.port}))
    assert (code, out) == (1, "")
    assert err == (NO_PROBE + "Cause: the proxy socks5://127.0.0.1:%d (from https_proxy) did "
                   "not answer the SOCKS handshake within 2 s (%s); if it is an HTTP proxy, "
                   "write its address as http://127.0.0.1:%d.\n"
                   % (proxy.port, service(sandbox), proxy.port))
    assert took < 2 + 10
