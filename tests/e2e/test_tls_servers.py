"""TLS set-ups that go wrong in practice, served by a real `openssl s_server`
on loopback with certificates the test makes with the openssl CLI: an
expired certificate, one issued for other names, a self-signed one, and a
server that demands a client certificate.  The tests' own CA is trusted
(with the sandbox's), so only the set-up itself is at fault.

Each set-up is hit by the connectivity probe, the token request and an
object-store read; each ends as specified (exit status, standard output, the
FAILED lines) with a `Cause:` line naming the server.  What that line says of
the reason is checked by its own table.
"""

import collections
import re

import pytest

from forward_proxies import CertificateAuthority, TlsServer
from helpers import TOKEN_PATH

DONE = "training-mnist0001"
STARS71 = "*" * 71
EXPIRED_FROM, EXPIRED_UNTIL = "20200101000000Z", "20200201000000Z"
OTHER_NAMES = ("service.example", "other.example")
TRUST_ADVICE = "SSL_CERT_FILE"


@pytest.fixture(scope="module")
def tls_servers(tmp_path_factory):
    """One `openssl s_server` per set-up, by name, and the CA bundle that
    trusts the tests' CA and the sandbox's."""
    base = tmp_path_factory.mktemp("tls-servers")
    ca = CertificateAuthority(base / "ca")
    loopback = ["IP:127.0.0.1", "DNS:localhost"]
    setups = {
        "expired": ca.issue("expired", loopback, EXPIRED_FROM, EXPIRED_UNTIL),
        "other-names": ca.issue("other-names", ["DNS:" + n for n in OTHER_NAMES]),
        "self-signed": ca.self_signed("self-signed", loopback),
        "client-certificate": ca.issue("client-certificate", loopback),
    }
    servers = {}
    try:
        for name, (cert, key) in setups.items():
            client_ca = ca.cert if name == "client-certificate" else None
            servers[name] = TlsServer(base, cert, key, client_ca).start()
        yield servers, ca.cert
    finally:
        for server in servers.values():
            server.stop()


def trusting(sandbox, tmp_path, ca_cert):
    bundle = tmp_path / "bundle.pem"
    bundle.write_bytes(ca_cert.read_bytes() + open(sandbox.ca_file, "rb").read())
    return {"SSL_CERT_FILE": str(bundle)}


def set_store_endpoint(sandbox, guid, url):
    runs = sandbox.resources("training_runs")
    for item in runs:
        if item["metadata"]["guid"] == guid:
            item["entity"]["training_results_reference"]["connection"]["endpoint_url"] = url
    sandbox.put_resources("training_runs", runs)


Hit = collections.namedtuple("Hit", "words code out before arrange")
STORED_FAILED_OUT = ("%s\nStarting to fetch 'status messages' for model-id '%s'\n%s\n\n\n%s\n%s\n\n\n"
                     % (STARS71, DONE, STARS71, STARS71, STARS71))
HITS = {
    # the probe: ML_PROBE_URL at the server
    "probe": Hit(["list", "training-runs"], 1, "", re.escape("FAILED\nCheck your internet connection\n\n"),
                 lambda sandbox, url: {"ML_PROBE_URL": url + "/probe"}),
    # the token request: ML_ENV at the server, the probe at the sandbox
    "token": Hit(["list", "training-runs"], 1, "",
                 re.escape("FAILED\nInternal Server Error occurred. Try again Later.\n\n"),
                 lambda sandbox, url: {"ML_ENV": url}),
    # a stored-results read: the run's object store at the server
    "object-store": Hit(["monitor", "training-runs", DONE, "logs"], 0, STORED_FAILED_OUT,
                        r"[^\n]+\n" + re.escape("FAILED\nFailed to fetch 'status messages' for "
                                                "model-id '%s'\n\n" % DONE),
                        lambda sandbox, url: set_store_endpoint(sandbox, DONE, url)),
}
SETUPS = ["expired", "other-names", "self-signed", "client-certificate"]


def hit(sandbox, ml, tmp_path, tls_servers, setup, where):
    servers, ca_cert = tls_servers
    server = servers[setup]
    env = trusting(sandbox, tmp_path, ca_cert)
    env.update(HITS[where].arrange(sandbox, server.url) or {})
    return server, ml(*HITS[where].words, env=env)


def causes(err):
    return [line for line in err.splitlines() if line.startswith("Cause: ")]


@pytest.mark.parametrize("where", sorted(HITS))
@pytest.mark.parametrize("setup", SETUPS)
def test_a_failed_handshake_ends_as_specified_and_names_the_server(sandbox, ml, tmp_path,
                                                                   tls_servers, setup, where):
    server, (code, out, err) = hit(sandbox, ml, tmp_path, tls_servers, setup, where)
    shown = "exit %d\n--- stdout\n%s--- stderr\n%s" % (code, out, err)
    expected = HITS[where]
    assert (code, out) == (expected.code, expected.out), shown
    assert re.match(expected.before + "Cause: ", err), shown
    assert "(%s)" % server.url in causes(err)[-1], shown
    if where == "token":
        assert not any(r["path"] != TOKEN_PATH for r in sandbox.requests()), shown


def names_expiry(line):
    return re.search(r"expired", line) and re.search(r"2020", line) \
        and TRUST_ADVICE not in line


def names_other_names(line):
    return all(name in line for name in OTHER_NAMES) and TRUST_ADVICE not in line


def names_self_signed(line):
    return re.search(r"self[- ]signed", line) and TRUST_ADVICE in line


def names_client_certificate(line):
    return re.search(r"client certificate", line) and TRUST_ADVICE not in line


REASONS = {
    "expired": names_expiry,                            # with the date it expired
    "other-names": names_other_names,                   # the names it was issued for
    "self-signed": names_self_signed,                   # then, and only then, the advice
    "client-certificate": names_client_certificate,
}


@pytest.mark.parametrize("where", sorted(HITS))
@pytest.mark.parametrize("setup", SETUPS)
def test_the_cause_names_the_real_reason(sandbox, ml, tmp_path, tls_servers, setup, where):
    _, (code, out, err) = hit(sandbox, ml, tmp_path, tls_servers, setup, where)
    assert causes(err) and REASONS[setup](causes(err)[-1]), err
