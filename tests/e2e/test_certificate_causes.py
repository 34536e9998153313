"""A TLS failure says which one it is: the `Cause:` line names an expired
certificate (with its date), one not valid yet, one for other names (listed),
a self-signed one or one of an unknown CA (and only then the advice to trust
its CA), a client certificate the server wants, no TLS version in common.
The same for the probe, the token request, an ordinary request, the monitor
stream and object-storage reads; standard output and the exit status stay
as they were.

One table of certificate set-ups (SETUPS) crossed with one of the places a
connection is made (PLACES); each test starts its own TLS server on
loopback with certificates the test made with the openssl command.
"""

import dataclasses
import re
import typing
from pathlib import Path

import pytest

from test_faults import (DONE, FETCH_FAILED_LOGS, FAILED_STREAM_ALL, LIST_RUNS, RUNNING, RUNS,
                         STORED_LOGS_FAILED_OUT, STREAM_ALL, change_run)
from tls_servers import Certificates, TlsFront

NO_PROBE = "FAILED\nCheck your internet connection\n\n"
NO_TOKEN = "FAILED\nInternal Server Error occurred. Try again Later.\n\n"
TRUST_ADVICE = "; set SSL_CERT_FILE or SSL_CERT_DIR to trust its CA"


@dataclasses.dataclass
class Setup:
    id: str
    server: typing.Callable        # certs -> dict of TlsFront's arguments
    trusted: bool                  # the test's CA is trusted
    what: str                      # the cause, before the address
    advice: str                    # after the address


SETUPS = [
    Setup("expired", lambda c: dict(zip(("cert", "key"), c.server(
        "expired", start="20200101000000Z", end="20200102000000Z"))), True,
        "the server's certificate expired on 2020-01-02 00:00:00 UTC",
        "; whoever runs the server must renew it (or this machine's clock is wrong)"),
    Setup("not-yet-valid", lambda c: dict(zip(("cert", "key"), c.server(
        "future", start="20400101000000Z", end="20410101000000Z"))), True,
        "the server's certificate is not valid yet: it is valid from 2040-01-01 00:00:00 UTC",
        "; check this machine's clock"),
    Setup("other-names", lambda c: dict(zip(("cert", "key"), c.server(
        "elsewhere", names="DNS:other.example,IP:10.0.0.7"))), True,
        "the server's certificate is issued for other names: other.example, 10.0.0.7",
        "; use an address the certificate names"),
    Setup("self-signed", lambda c: dict(zip(("cert", "key"), c.server(
        "itself", self_signed=True))), True,
        "the server's certificate is self-signed and not trusted", TRUST_ADVICE),
    Setup("unknown-ca", lambda c: dict(zip(("cert", "key"), c.server("valid"))), False,
        "the server's certificate is signed by a CA that is not trusted", TRUST_ADVICE),
    Setup("client-certificate-required", lambda c: dict(
        zip(("cert", "key"), c.server("valid")), client_ca=c.ca), True,
        "the server asks for a client certificate, which the plugin does not send",
        "; reach the service at an address that does not require one"),
    Setup("tls-1.0-only", lambda c: dict(
        zip(("cert", "key"), c.server("valid")), tls10_only=True), True,
        "the server and the plugin have no TLS version or cipher in common",
        "; the server must offer TLS 1.2 or later with current ciphers"),
]


@dataclasses.dataclass
class Place:
    id: str
    words: tuple
    code: int
    out: str
    before: typing.Any               # stderr before the cause: text or pattern
    arrange: typing.Callable         # (sandbox, front) -> environment
    address: typing.Callable         # (sandbox, front) -> the address the cause names
    relayed: int = 0                 # connections handed on to the sandbox first
    after: str = ""                  # stderr after the cause


def redirected(sandbox, front):
    # The service sends the listing's request on to the TLS server.
    sandbox.fault(RUNS, method="GET", status=302, body="", content_type="text/plain",
                  headers={"Location": front.url() + RUNS}, times=0)
    return {}


def stored_there(sandbox, front):
    ctx = type("Ctx", (), {"sandbox": sandbox})
    change_run(DONE, lambda ctx, c: c.update(endpoint_url=front.url()))(ctx)
    return {}


PLACES = [
    Place("probe", ("list", "training-runs"), 1, "", NO_PROBE,
          lambda sandbox, front: {"ML_PROBE_URL": front.url() + "/probe"},
          lambda sandbox, front: front.url()),
    Place("token", ("list", "training-runs"), 1, "", NO_TOKEN,
          lambda sandbox, front: {"ML_ENV": front.url()},
          lambda sandbox, front: front.url()),
    # A failure after a redirect is named by the request's own address.
    Place("request", ("list", "training-runs"), 1, LIST_RUNS, "", redirected,
          lambda sandbox, front: "https://127.0.0.1:%d" % sandbox.port),
    # The token and the status request reach the sandbox through the
    # server's first connection; the stream opens the second.
    Place("stream", ("monitor", "training-runs", RUNNING), 1, STREAM_ALL, FAILED_STREAM_ALL,
          lambda sandbox, front: {"ML_ENV": front.url()},
          lambda sandbox, front: front.url("wss"), relayed=1),
    Place("object-storage", ("monitor", "training-runs", DONE, "logs"), 0, STORED_LOGS_FAILED_OUT,
          re.compile(r"[^\n]*\n" + re.escape(FETCH_FAILED_LOGS)), stored_there,
          lambda sandbox, front: front.url(),
          after="Training run '%s' ended as completed\n" % DONE),
]


@pytest.fixture(scope="module")
def certificates(tmp_path_factory):
    return Certificates(tmp_path_factory.mktemp("certificates"))


@pytest.mark.parametrize("place", PLACES, ids=[p.id for p in PLACES])
@pytest.mark.parametrize("setup", SETUPS, ids=[s.id for s in SETUPS])
def test_the_cause_names_the_tls_failure(setup, place, certificates, sandbox, ml):
    front = TlsFront(relay_port=sandbox.port, relayed=place.relayed,
                     **setup.server(certificates)).start()
    try:
        trusted = [Path(sandbox.ca_file)] + ([certificates.ca] if setup.trusted else [])
        env = {"SSL_CERT_FILE": str(certificates.trust(*trusted))}
        env.update(place.arrange(sandbox, front))
        code, out, err = ml(*place.words, env=env)
        cause = "Cause: %s (%s)%s.\n" % (setup.what, place.address(sandbox, front), setup.advice)
        cause += place.after
    finally:
        front.stop()
    shown = "exit %d\n--- stdout\n%s--- stderr\n%s" % (code, out, err)
    assert (code, out) == (place.code, place.out), shown
    if isinstance(place.before, re.Pattern):
        assert re.fullmatch(place.before.pattern + re.escape(cause), err), shown
    else:
        assert err == place.before + cause, shown
