"""Signed storage requests for every form of the storage endpoint.

The region of the Signature Version 4 credential scope comes from the
endpoint's host alone (the text between its first and second full stop, or
S3's default "us-east-1" for a host without one), and the service is "s3":
neither is ever read out of the host and port by libcurl, which splits at
colons and full stops.  Each row points the finished run DONE at the
sandbox's object store through one endpoint form, makes the store expect
the region that form should give (a real S3 endpoint has exactly one region
and refuses the others), and reads the stored log.

The forms resolve on loopback without touching /etc/hosts: libcurl resolves
"localhost" and every "NAME.localhost" itself, and the store also listens
on [::1] where the machine has IPv6.
"""

import re

import pytest
from helpers import log_lines

DONE = "training-mnist0001"

# After the stored results, how the run ended.
DONE_ENDED = "Training run '%s' ended as completed\n" % DONE
BUCKET = "training-results"
STARS71 = "*" * 71

# (id, endpoint template, region the client must sign for).  The template
# is filled with the store's ports: {http}, {https}, {http6}.
FORMS = [
    ("ipv4", "http://127.0.0.1:{http}", "0"),
    ("ipv4-no-scheme", "127.0.0.1:{http}", "0"),
    ("ipv4-https", "https://127.0.0.1:{https}", "0"),
    ("localhost", "http://localhost:{http}", "us-east-1"),
    ("localhost-https", "https://localhost:{https}", "us-east-1"),
    ("localhost-no-scheme", "localhost:{http}", "us-east-1"),
    # one full stop and a port: the region is "localhost", never "localhost:PORT"
    ("one-dot-and-port", "http://store.localhost:{http}", "localhost"),
    ("one-dot-no-scheme", "store.localhost:{http}", "localhost"),
    ("two-dots-and-port", "http://s3.eu-test.localhost:{http}", "eu-test"),
    ("ipv6", "http://[::1]:{http6}", "us-east-1"),
]


def banner(label, run):
    return "%s\nStarting to fetch '%s' for model-id '%s'\n%s\n" % (STARS71, label, run, STARS71)


def point_run_at(sandbox, endpoint):
    runs = sandbox.resources("training_runs")
    for run in runs:
        if run["metadata"]["guid"] == DONE:
            run["entity"]["training_results_reference"]["connection"]["endpoint_url"] = endpoint
    sandbox.put_resources("training_runs", runs)


def endpoint_of(sandbox, template):
    store = sandbox.object_store()
    http6 = store["http6"]
    if "{http6}" in template and http6 is None:
        pytest.skip("the sandbox has no IPv6 loopback listener on this machine")
    ports = {"http": store["http_port"], "https": int(store["https"].rsplit(":", 1)[1]),
             "http6": int(http6.rsplit(":", 1)[1]) if http6 else 0}
    return template.format(**ports)


def scope_of(request):
    """(region, service) of the credential scope of a logged request."""
    match = re.match(r"AWS4-HMAC-SHA256 Credential=[^/]+/\d{8}/([^/]*)/([^/]*)/aws4_request,",
                     request.header("Authorization") or "")
    assert match, request.header("Authorization")
    return match.groups()


@pytest.mark.parametrize("template,region", [(t, r) for _, t, r in FORMS],
                         ids=[i for i, _, _ in FORMS])
def test_every_endpoint_form_signs_for_its_region(sandbox, ml, template, region):
    endpoint = endpoint_of(sandbox, template)
    point_run_at(sandbox, endpoint)
    sandbox.object_store_region(region)
    log = sandbox.get_object(BUCKET, "%s/training-log.txt" % DONE).decode("utf-8")

    code, out, err = ml("monitor", "training-runs", DONE, "logs")
    assert (code, err) == (0, DONE_ENDED), out + err
    assert out == (banner("status messages", DONE) + "\n\n" + log_lines(log) +
                   "\n\n%s\nSuccessfully fetched 'status messages' for model-id '%s'\n%s\n\n\n"
                   % (STARS71, DONE, STARS71))
    (get,) = sandbox.object_store_requests()
    assert (get["status"], get["error"]) == (200, None)
    assert scope_of(get) == (region, "s3")
    assert get["path"] == "/%s/%s/training-log.txt" % (BUCKET, DONE)


@pytest.mark.parametrize("template,region", [(t, r) for _, t, r in FORMS],
                         ids=[i for i, _, _ in FORMS])
def test_a_store_of_another_region_refuses_every_form(sandbox, ml, template, region):
    """The store checks the scope as S3 does: the same request to a store
    set up for another region is refused, and the client shows S3's error."""
    point_run_at(sandbox, endpoint_of(sandbox, template))
    sandbox.object_store_region("eu-elsewhere")

    code, out, err = ml("monitor", "training-runs", DONE, "logs")
    assert code == 0
    assert out == banner("status messages", DONE) + "\n\n%s\n%s\n\n\n" % (STARS71, STARS71)
    assert err == ("AuthorizationHeaderMalformed: The authorization header is malformed; the "
                   "region '%s' is wrong; expecting 'eu-elsewhere'\n"
                   "FAILED\nFailed to fetch 'status messages' for model-id '%s'\n\n" % (region, DONE)
                   + DONE_ENDED)
    (get,) = sandbox.object_store_requests()
    assert get["error"] == "AuthorizationHeaderMalformed"
    assert scope_of(get) == (region, "s3")


def test_the_store_refuses_another_service(sandbox):
    """A scope naming another service than s3 is refused, as S3 refuses it
    (the request is signed by hand here: the plugin always says s3)."""
    import datetime
    import hashlib
    import http.client

    from botocore.auth import S3SigV4Auth
    from botocore.awsrequest import AWSRequest
    from botocore.credentials import Credentials

    store = sandbox.object_store()
    port = store["http_port"]
    path = "/%s/%s/training-log.txt" % (BUCKET, DONE)
    for service, region, code in (("9000:s3", "0", "AuthorizationHeaderMalformed"),
                                  ("s3", "0", None)):
        request = AWSRequest(method="GET", url="http://127.0.0.1:%d%s" % (port, path))
        request.headers["X-Amz-Content-SHA256"] = hashlib.sha256(b"").hexdigest()
        request.context["timestamp"] = datetime.datetime.utcnow().strftime("%Y%m%dT%H%M%SZ")
        S3SigV4Auth(Credentials(store["access_key_id"], store["secret_access_key"]),
                    service, region).add_auth(request)
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        try:
            conn.request("GET", path, headers=dict(request.headers.items()))
            reply = conn.getresponse()
            body = reply.read().decode("utf-8")
        finally:
            conn.close()
        if code is None:
            assert reply.status == 200, body
        else:
            assert reply.status == 400
            assert "<Code>%s</Code>" % code in body
            assert "incorrect service" in body
