"""Nothing leaked: canary values for the password, the token, the object-store
keys and the training-service password never appear in the plugin's output
(with DEBUG=1 or without), and each goes only where it belongs:

- the token only to the service (the base URL's origin);
- the password only to the service's token endpoint, as basic authentication;
- the object-store secret nowhere at all (it only signs), and the access key
  id only to the object store, inside a Signature Version 4 Authorization;
- the training-service password only to the training service's model list;
- the credentials of the user's data stores in a manifest (a request body)
  only to the service: never to another host, even when the service
  redirects the request there.

The scenarios are the fault table of test_faults.py, run again against a
sandbox of this module's own that was started with the canary values (the
sandbox issues the canary token), plus a few ordinary commands.  The
connectivity probe is pointed at a listener of its own, so that what the
probe carries is seen too.
"""

import base64
import json

import pytest

from conftest import running_sandbox
from helpers import TOKEN_PATH
from listeners import Listener
from test_faults import (COMPLETION, DONE, MANIFEST_KEY, MANIFEST_SECRET, RUNNING, SCENARIOS, Ctx,
                         Scenario, describe, play)

USER = "sandbox-user"
HARBEX_USER = "harbex-user"
PASSWORD = "canary-password-4e1f8a2c"
TOKEN = "canary-token-9b3d7e51f0a4"
S3_KEY = "CANARYKEY7F2D91A3"
S3_SECRET = "canary-s3-secret-c6a05f3e"
HARBEX_PASSWORD = "canary-harbex-2a7c4b90"
# Secrets a row plants where it needs another value than the right one.
WRONG_SECRET = "canary-wrong-s3-secret-81d2e6f4"
WRONG_PASSWORD = "canary-wrong-password-5d3a"
WRONG_HARBEX_PASSWORD = "canary-wrong-harbex-7b19"


def basic(user, password):
    return base64.b64encode(("%s:%s" % (user, password)).encode()).decode()


SECRETS = (PASSWORD, TOKEN, S3_SECRET, HARBEX_PASSWORD, WRONG_SECRET, WRONG_PASSWORD,
           WRONG_HARBEX_PASSWORD)
# The forms in which a secret travels, as well as the secret itself.
SECRET_FORMS = SECRETS + (basic(USER, PASSWORD), basic(USER, WRONG_PASSWORD),
                          basic(HARBEX_USER, HARBEX_PASSWORD), basic(HARBEX_USER, WRONG_HARBEX_PASSWORD))


@pytest.fixture(scope="module")
def sandbox_server(tmp_path_factory):
    """This module's sandbox, started with the canary values."""
    with running_sandbox(tmp_path_factory.mktemp("canary-sandbox"), extra_args=[
            "--username", USER, "--password", PASSWORD, "--token", TOKEN,
            "--s3-access-key-id", S3_KEY, "--s3-secret-access-key", S3_SECRET,
            "--harbex-username", HARBEX_USER, "--harbex-password", HARBEX_PASSWORD]) as process:
        yield process


@pytest.fixture
def probe():
    listener = Listener("127.0.0.1")
    listener.answer(200, "ok", "text/plain")
    try:
        yield listener
    finally:
        listener.stop()


# Ordinary commands that use every secret, besides the fault table.
EXTRA = [
    Scenario("plain-listing", ("list", "training-runs"), 0, None, None),
    Scenario("stored-results", ("monitor", "training-runs", DONE), 0, None, None),
    Scenario("live-stream", ("monitor", "training-runs", RUNNING, "logs"), 0, None, None,
             lambda ctx: ctx.sandbox.stream_fault("script", run=RUNNING, code=1000, messages=[
                 {"status": {"state": "running", "message": "hello"}}])),
    Scenario("completion", ("show", COMPLETION), 0, None, None),
    Scenario("wrong-password", ("list", "training-runs"), 0, None, None,
             env={"ML_PASSWORD": WRONG_PASSWORD}),
    Scenario("wrong-harbex-password", ("show", COMPLETION), 0, None, None,
             env={"HARBEX_PASSWORD": WRONG_HARBEX_PASSWORD}),
    Scenario("refused-with-debug", ("show", "training-runs", "nothing-here"), 0, None, None),
]


def entry_text(entry):
    return json.dumps(entry)


def listeners(ctx, probe):
    return (("plain", ctx.away.plain), ("tls", ctx.away.tls), ("probe", probe))


def check_store_request(authorization, text, where):
    """An object request: a Signature Version 4 Authorization, the access
    key id only inside it, no secret anywhere."""
    assert authorization.startswith("AWS4-HMAC-SHA256 Credential="), where
    for secret in SECRET_FORMS:
        assert secret not in authorization, (secret, where)
    for secret in SECRET_FORMS + (S3_KEY,):
        assert secret not in text, (secret, where)


def check_nothing_leaked(ctx, probe, result, store_at=None):
    sandbox = ctx.sandbox
    service_log = sandbox.requests()
    store_log = sandbox.object_store_requests()

    # 1. The output: no secret in any form, on either stream.
    for secret in SECRET_FORMS:
        assert secret not in result.out, secret
        assert secret not in result.err, secret

    # 2. The other listeners (redirect targets, the probe): no Authorization,
    #    no secret, no access key id; a listener that a row made the object
    #    store gets only what the object store gets (4.).
    for name, listener in listeners(ctx, probe):
        if name == store_at:
            for entry in listener.seen:
                (authorization,) = [v for k, v in entry["headers"] if k.lower() == "authorization"]
                text = json.dumps([entry["method"], entry["path"], entry["body"].decode("latin-1"),
                                   [h for h in entry["headers"] if h[0].lower() != "authorization"]])
                check_store_request(authorization, text, (name, entry["path"]))
            continue
        assert listener.header_values("Authorization") == [], name
        seen = listener.everything()
        for secret in SECRET_FORMS + (S3_KEY, MANIFEST_KEY, MANIFEST_SECRET):
            assert secret not in seen, (name, secret)

    # 3. The service: the token only as the bearer value, the password only
    #    as basic authentication of the token request, the training-service
    #    password only on its model list; the object-store keys never.
    for entry in service_log:
        authorizations = entry.header_values("Authorization")
        text = entry_text(entry)
        if entry["path"] == TOKEN_PATH:
            assert authorizations in ([], ["Basic " + basic(USER, PASSWORD)],
                                      ["Basic " + basic(USER, WRONG_PASSWORD)]), entry
        elif entry["path"] == "/v1/models":
            assert authorizations in ([], ["Basic " + basic(HARBEX_USER, HARBEX_PASSWORD)],
                                      ["Basic " + basic(HARBEX_USER, WRONG_HARBEX_PASSWORD)]), entry
        else:
            assert authorizations in ([], ["Bearer " + TOKEN]), entry
        rest = text
        for value in authorizations:
            rest = rest.replace(json.dumps(value), '""')
        for secret in SECRET_FORMS + (S3_KEY,):
            assert secret not in rest, (secret, entry)

    # 4. The object store: a Signature Version 4 Authorization on every
    #    request, the access key id only inside it; no other secret at all.
    for entry in store_log:
        (authorization,) = entry.header_values("Authorization")
        check_store_request(authorization, entry_text(entry).replace(json.dumps(authorization), '""'),
                            entry)


@pytest.mark.parametrize("debug", ["1", None], ids=["DEBUG=1", "no-DEBUG"])
@pytest.mark.parametrize("scenario", SCENARIOS + EXTRA, ids=lambda s: s.id)
def test_nothing_leaked(scenario, debug, sandbox, ml, elsewhere, probe, tmp_path):
    assert sandbox.env["ML_PASSWORD"] == PASSWORD
    ctx = Ctx(sandbox, elsewhere, tmp_path, wrong_secret=WRONG_SECRET)
    result = play(scenario, ctx, ml, env={"DEBUG": debug, "ML_PROBE_URL": probe.url + "/probe"})
    assert result.code == scenario.code, describe(result)
    if COMPLETION not in scenario.words:      # completion asks the training service only
        assert probe.seen, "the probe was not made"
    check_nothing_leaked(ctx, probe, result, scenario.store_at)


def test_the_canaries_are_in_use(sandbox, ml, elsewhere, probe, tmp_path):
    """The checks above look for values that really travel: the token, the
    password, the store's keys and the training-service password are the
    ones that were used."""
    env = {"ML_PROBE_URL": probe.url + "/probe"}
    assert ml("list", "training-runs", env=env).code == 0
    assert ml("monitor", "training-runs", DONE, "logs", env=env).code == 0
    assert ml("show", COMPLETION, env=env).out.strip()
    auth = {(r["path"], r.header("Authorization")) for r in sandbox.requests()}
    assert (TOKEN_PATH, "Basic " + basic(USER, PASSWORD)) in auth
    assert ("/v3/models", "Bearer " + TOKEN) in auth
    assert ("/v1/models", "Basic " + basic(HARBEX_USER, HARBEX_PASSWORD)) in auth
    (get,) = sandbox.object_store_requests()
    assert get["error"] is None
    assert get.header("Authorization").startswith("AWS4-HMAC-SHA256 Credential=%s/" % S3_KEY)


def test_the_checks_catch_a_leak(sandbox, ml, elsewhere, probe, tmp_path):
    """A refused reply that quotes the token is printed with DEBUG=1: the
    checks above notice it (so their silence elsewhere means something)."""
    sandbox.fault("/v3/models", status=400, body='{"description": "bad token %s"}' % TOKEN)
    result = ml("list", "training-runs", env={"DEBUG": "1", "ML_PROBE_URL": probe.url + "/probe"})
    assert TOKEN in result.out
    with pytest.raises(AssertionError):
        check_nothing_leaked(Ctx(sandbox, elsewhere, tmp_path), probe, result)
