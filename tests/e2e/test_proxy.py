"""Streams work behind a proxy: the WebSocket stream of `monitor` takes the
same road as the HTTP requests, through the HTTP proxy of the environment
(https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY) with CONNECT, or directly
when no_proxy (NO_PROXY) exempts the host, as libcurl decides for the HTTP
requests.

The proxy is ConnectProxy (connect_proxy.py), a small CONNECT proxy on
loopback that records what it tunnelled.  A `monitor` of a running run makes
the connectivity probe (a sandbox control, not in the request log), the
token and status requests, then opens the stream.  The three requests go to
one origin and share one connection, so a run through the proxy makes one
CONNECT for them and one for the stream (opened while the status request is
on its way), whose handshake the sandbox logged last.
"""

import json
import re

import pytest

RUNNING = "training-cifar0003"
STARS71 = "*" * 71
MESSAGES = [{"status": {"state": "running", "message": "first"}},
            {"status": {"state": "running", "message": "second"}}]
PROXY_VARIABLES = ("https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy",
                   "HTTP_PROXY", "no_proxy", "NO_PROXY")


def banner(run):
    return "%s\nStarting to fetch 'status messages' for model-id '%s'\n%s\n" % (STARS71, run, STARS71)


STREAMED = banner(RUNNING) + "".join(
    "%s\n[--LOGS]      %s\n" % (json.dumps(m), m["status"]["message"]) for m in MESSAGES)


def monitor(sandbox, ml, env, host=None):
    """`monitor training-runs RUNNING logs` over a scripted stream, with only
    the proxy variables of `env` set; `host` replaces the service's host
    name (127.0.0.1) in ML_ENV and ML_PROBE_URL."""
    sandbox.stream_fault("script", run=RUNNING, code=1000, messages=MESSAGES)
    full = {name: None for name in PROXY_VARIABLES}
    if host is not None:
        for name in ("ML_ENV", "ML_PROBE_URL"):
            full[name] = sandbox.env[name].replace("127.0.0.1", host, 1)
    full.update(env)
    return ml("monitor", "training-runs", RUNNING, "logs", env=full)


def service_target(host="127.0.0.1", sandbox=None):
    return "%s:%d" % (host, sandbox.port)


def assert_tunnelled(proxy, sandbox, host, authorization=None):
    """Every request and the stream went through the proxy, to the service:
    one tunnel for the requests, one for the stream."""
    seen = proxy.requests()
    target = service_target(host, sandbox)
    assert len(seen) == 2, seen
    assert [(r["method"], r["target"], r["host"], r["status"]) for r in seen] == \
        [("CONNECT", target, target, 200)] * len(seen)
    assert [r["proxy_authorization"] for r in seen] == [authorization] * len(seen)
    # The last tunnel is the stream's: the sandbox logged its handshake last.
    assert sandbox.requests()[-1]["path"] == "/v3/models/%s/monitor" % RUNNING
    assert seen[-1]["up"] > 0 and seen[-1]["down"] > 0


def setting(value, proxy):
    return value.replace("PROXY", proxy.url()[len("http://"):]).replace("PORT", str(proxy.port))


# (id, proxy variables with PROXY standing for 127.0.0.1:PORT, the service's
# host name, whether the requests and the stream go through the proxy)
ROADS = [
    ("https_proxy", {"https_proxy": "http://PROXY"}, None, True),
    ("HTTPS_PROXY", {"HTTPS_PROXY": "http://PROXY"}, None, True),
    ("all_proxy", {"all_proxy": "http://PROXY"}, None, True),
    ("ALL_PROXY", {"ALL_PROXY": "http://PROXY"}, None, True),
    ("no-scheme", {"https_proxy": "PROXY"}, None, True),
    ("proxy-by-name", {"https_proxy": "http://localhost:PORT"}, None, True),
    ("https_proxy-before-all_proxy", {"https_proxy": "http://PROXY",
                                      "all_proxy": "http://127.0.0.1:9"}, None, True),
    ("empty-https_proxy-is-unset", {"https_proxy": "", "HTTPS_PROXY": "http://PROXY"}, None, True),
    ("http_proxy-is-for-http-only", {"http_proxy": "http://PROXY",
                                     "HTTP_PROXY": "http://PROXY"}, None, False),
    ("none", {}, None, False),
    # no_proxy, against the address 127.0.0.1
    ("no_proxy-address", {"https_proxy": "http://PROXY", "no_proxy": "127.0.0.1"}, None, False),
    ("no_proxy-star", {"https_proxy": "http://PROXY", "no_proxy": "*"}, None, False),
    ("no_proxy-network", {"https_proxy": "http://PROXY", "no_proxy": "127.0.0.0/8"}, None, False),
    ("no_proxy-list", {"https_proxy": "http://PROXY", "no_proxy": "example.com, 127.0.0.1"},
     None, False),
    ("NO_PROXY", {"https_proxy": "http://PROXY", "NO_PROXY": "127.0.0.1"}, None, False),
    ("empty-no_proxy-reads-NO_PROXY", {"https_proxy": "http://PROXY", "no_proxy": "",
                                       "NO_PROXY": "127.0.0.1"}, None, False),
    ("no_proxy-before-NO_PROXY", {"https_proxy": "http://PROXY", "no_proxy": "example.com",
                                  "NO_PROXY": "127.0.0.1"}, None, True),
    ("no_proxy-other-address", {"https_proxy": "http://PROXY", "no_proxy": "127.0.0.2"},
     None, True),
    ("no_proxy-other-network", {"https_proxy": "http://PROXY", "no_proxy": "10.0.0.0/8"},
     None, True),
    ("no_proxy-no-tail-match-for-addresses", {"https_proxy": "http://PROXY", "no_proxy": ".0.0.1"},
     None, True),
    ("no_proxy-star-among-others", {"https_proxy": "http://PROXY", "no_proxy": "example.com,*"},
     None, True),
    # no_proxy, against the name localhost
    ("no_proxy-name", {"https_proxy": "http://PROXY", "no_proxy": "localhost"}, "localhost", False),
    ("no_proxy-name-leading-dot", {"https_proxy": "http://PROXY", "no_proxy": ".localhost"},
     "localhost", False),
    ("no_proxy-name-case", {"https_proxy": "http://PROXY", "no_proxy": "LocalHost"},
     "localhost", False),
    ("no_proxy-name-trailing-dot", {"https_proxy": "http://PROXY", "no_proxy": "localhost."},
     "localhost", False),
    ("no_proxy-name-blanks", {"https_proxy": "http://PROXY", "no_proxy": "a.test localhost"},
     "localhost", False),
    ("no_proxy-name-not-a-label", {"https_proxy": "http://PROXY", "no_proxy": "host"},
     "localhost", True),
    ("no_proxy-name-longer", {"https_proxy": "http://PROXY", "no_proxy": "www.localhost"},
     "localhost", True),
    ("no_proxy-name-against-address", {"https_proxy": "http://PROXY", "no_proxy": "localhost"},
     None, True),
]


@pytest.mark.parametrize("variables,host,proxied", [r[1:] for r in ROADS], ids=[r[0] for r in ROADS])
def test_stream_takes_the_road_of_the_requests(sandbox, ml, proxy, variables, host, proxied):
    env = {name: setting(value, proxy) for name, value in variables.items()}
    code, out, err = monitor(sandbox, ml, env, host)
    assert (code, out, err) == (0, STREAMED, "")
    if proxied:
        assert_tunnelled(proxy, sandbox, host or "127.0.0.1")
    else:
        assert proxy.requests() == []


@pytest.mark.parametrize("user,password", [
    ("proxy-user", "proxy-pass"),
    ("us er", "p@ss:w/rd%"),       # percent-encoded in the address, decoded on the wire
    ("user", ""),
])
def test_proxy_credentials_from_the_address(sandbox, ml, proxy, user, password):
    proxy.demand(user, password)
    code, out, err = monitor(sandbox, ml, {"https_proxy": proxy.url(user, password)})
    assert (code, out, err) == (0, STREAMED, "")
    import base64
    expected = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
    assert_tunnelled(proxy, sandbox, "127.0.0.1", expected)
    assert password not in out + err or password == ""


def stream_connect_index(sandbox, ml, proxy, env):
    """The index of the stream's CONNECT in a monitor run: the last one of a
    run that goes through.  The proxy's log is cleared afterwards."""
    code, out, err = monitor(sandbox, ml, env)
    assert (code, out, err) == (0, STREAMED, "")
    index = len(proxy.requests()) - 1
    assert index >= 1
    proxy.clear()
    sandbox.reset()
    return index


REFUSALS = [
    ("403", 403, None, "HTTP 403 Forbidden"),
    ("502", 502, None, "HTTP 502 Bad Gateway"),
    ("407-without-credentials", 407, None,
     "HTTP 407 Proxy Authentication Required (it wants credentials: give them in https_proxy "
     "as http://user:password@host:port)"),
    ("407-with-credentials", 407, ("someone", "not-accepted"),
     "HTTP 407 Proxy Authentication Required (it did not accept the credentials in https_proxy)"),
]


@pytest.mark.parametrize("status,credentials,says", [r[1:] for r in REFUSALS],
                         ids=[r[0] for r in REFUSALS])
def test_a_proxy_that_refuses_the_stream_is_named(sandbox, ml, proxy, status, credentials, says):
    """The requests go through and the stream's tunnel is refused: the
    reason, naming the proxy, the variable and the status, comes before the
    connection-failure message; nothing of the password is shown."""
    address = proxy.url(*credentials) if credentials else proxy.url()
    index = stream_connect_index(sandbox, ml, proxy, {"https_proxy": address})
    proxy.refuse(index, status)
    sandbox.stream_fault("script", run=RUNNING, code=1000, messages=MESSAGES)
    code, out, err = monitor(sandbox, ml, {"https_proxy": address})
    sandbox.clear_stream_faults()
    assert code == 1
    assert out == banner(RUNNING)
    assert err == ("the proxy http://127.0.0.1:%d (from https_proxy) refused the tunnel to "
                   "127.0.0.1:%d: %s\nFAILED\nFailed to stream logs for model-id '%s'.\n\n"
                   "Cause: the proxy refused the tunnel with HTTP %d (wss://127.0.0.1:%d).\n"
                   % (proxy.port, sandbox.port, says, RUNNING, status, sandbox.port))
    assert [r["status"] for r in proxy.requests()] == [200] * index + [status]
    assert not any(r["path"].endswith("/monitor") for r in sandbox.requests())
    if credentials:
        assert credentials[1] not in out + err


def test_a_proxy_that_hangs_up_on_the_stream_is_named(sandbox, ml, proxy):
    index = stream_connect_index(sandbox, ml, proxy, {"https_proxy": proxy.url()})
    proxy.refuse(index, 0)
    code, out, err = monitor(sandbox, ml, {"https_proxy": proxy.url()})
    sandbox.clear_stream_faults()
    assert code == 1
    assert out == banner(RUNNING)
    assert re.fullmatch(r"the proxy http://127\.0\.0\.1:%d \(from https_proxy\) gave no answer to "
                        r"the tunnel request for 127\.0\.0\.1:%d: [^\n]+\nFAILED\nFailed to stream "
                        r"logs for model-id '%s'\.\n\nCause: the proxy refused the tunnel "
                        r"\(wss://127\.0\.0\.1:%d\)\.\n" % (proxy.port, sandbox.port, RUNNING, sandbox.port),
                        err), err


def test_requests_and_stream_are_refused_alike(sandbox, ml, proxy):
    """A proxy that wants credentials the user did not give: the HTTP
    requests are refused first (the connectivity probe), as libcurl reports
    them; nothing reaches the service."""
    proxy.demand("user", "secret")
    code, out, err = monitor(sandbox, ml, {"https_proxy": proxy.url()})
    assert code == 1
    assert "Check your internet connection" in err
    assert sandbox.requests() == []
    # the probe is a read: each of its 3 attempts is refused the tunnel
    assert [r["status"] for r in proxy.requests()] == [407] * 3


def test_http_requests_of_other_commands_go_through_the_proxy(sandbox, ml, proxy):
    code, out, err = ml("list", "training-runs",
                        env={"https_proxy": proxy.url(), "no_proxy": None, "NO_PROXY": None})
    assert code == 0, err
    # The probe, the token and the listing: one origin, one tunnel.
    assert len(sandbox.requests()) == 2
    assert len(proxy.requests()) == 1
    assert set(proxy.targets()) == {service_target("127.0.0.1", sandbox)}
