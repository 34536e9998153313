"""The service access every operation shares: the credential check, the
connectivity probe, the token, the standard headers and the error report."""

import re

import pytest
from helpers import AUTHORIZATION_FAILED, TOKEN_PATH, service_requests

PROBE_PATH = "/_sandbox/probe"
VARIABLES = ("ML_USERNAME", "ML_PASSWORD", "ML_INSTANCE", "ML_ENV")


def cut(sandbox):
    """The cause named after a reply the sandbox dropped."""
    return ("Cause: the connection was cut before the reply was complete (https://127.0.0.1:%d).\n"
            % sandbox.port)


@pytest.mark.parametrize("unset, reported", [
    (VARIABLES, "ML_USERNAME"),
    (("ML_USERNAME", "ML_ENV"), "ML_USERNAME"),
    (("ML_PASSWORD", "ML_INSTANCE", "ML_ENV"), "ML_PASSWORD"),
    (("ML_INSTANCE", "ML_ENV"), "ML_INSTANCE"),
    (("ML_ENV",), "ML_ENV"),
])
def test_the_first_unset_variable_is_reported_and_nothing_is_sent(sandbox, ml, unset, reported):
    # Set to the empty text counts as not set, like absent.
    env = {name: ("" if i % 2 else None) for i, name in enumerate(unset)}
    code, out, err = ml("list", "training-runs", env=env)
    assert (code, out, err) == (0, "'%s' is not set\n" % reported, "")
    assert sandbox.requests() == []


@pytest.mark.parametrize("fault, code, err", [
    # every attempt of the read dropped (a single drop is tried again)
    (dict(action="drop", times=0), 1,
     lambda sandbox: "FAILED\nInternal Server Error occurred. Try again Later.\n\n" + cut(sandbox)),
    (dict(status=500), 0,
     "FAILED\nInternal Server Error occurred while authorizing. Try again later.\n\n"
     "error: GET %s was answered with HTTP 500 Internal Server Error by the service: the "
     "server failed on its side.\n" % TOKEN_PATH),
    (dict(status=401), 0, AUTHORIZATION_FAILED),
    (dict(status=201, body='{"token":"t"}'), 0,
     "FAILED\nAuthorization failed\n\nerror: GET %s was answered with HTTP 201 Created by the "
     "service: only a reply of status 200 carries the token.\n" % TOKEN_PATH),
    (dict(status=200, body='{"access_token":"t"}'), 1,
     "error: the reply to GET %s has no member 'token'; run the command again with "
     "DEBUG=1 to see it.\n" % TOKEN_PATH),
    (dict(status=200, body='{"token":42}'), 1,
     "error: the reply to GET %s has a number at 'token' where a text is needed; run the "
     "command again with DEBUG=1 to see it.\n" % TOKEN_PATH),
    (dict(status=200, body='["token"]'), 1,
     "error: the reply to GET %s is a list, not an object of members; run the command "
     "again with DEBUG=1 to see it.\n" % TOKEN_PATH),
])
def test_token_failures_end_the_operation_before_its_request(sandbox, ml, fault, code, err):
    sandbox.fault(TOKEN_PATH, **fault)
    result = ml("list", "training-runs")
    assert result == (code, "", err(sandbox) if callable(err) else err)
    assert service_requests(sandbox) == []


def test_wrong_password_is_an_authorization_failure(sandbox, ml):
    assert ml("list", "frameworks", env={"ML_PASSWORD": "nope"}) == \
        (0, "", AUTHORIZATION_FAILED)
    assert service_requests(sandbox) == []


def test_failed_probe_stops_before_the_token(sandbox, ml):
    sandbox.fault(PROBE_PATH, action="drop", times=0)  # every attempt
    assert ml("list", "training-runs") == \
        (1, "", "FAILED\nCheck your internet connection\n\n" + cut(sandbox))
    assert sandbox.requests() == []


def test_operation_request_without_response_stops_with_only_its_cause(sandbox, ml):
    sandbox.fault("/v3/models", action="drop", times=0)  # every attempt
    assert ml("list", "training-runs") == \
        (1, "Fetching the list of training runs ...\n", cut(sandbox))


@pytest.mark.parametrize("words, method, path", [
    (("list", "training-runs"), "GET", "/v3/models"),
    (("show", "training-runs", "training-mnist0001"), "GET", "/v3/models/training-mnist0001"),
    (("cancel", "training-runs", "training-cifar0003"), "PATCH", "/v3/models/training-cifar0003"),
    (("delete", "training-runs", "training-stopped05"), "DELETE", "/v3/models/training-stopped05"),
    (("list", "frameworks"), "GET", "/v3/models/frameworks"),
    (("list", "training-definitions"), "GET", "/v3/ml_assets/training_definitions"),
    (("show", "training-definitions", "8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d01"), "GET",
     "/v3/ml_assets/training_definitions/8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d01"),
    (("delete", "training-definitions", "8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d02"), "DELETE",
     "/v3/ml_assets/training_definitions/8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d02"),
])
def test_headers_sent_with_one_fresh_token(sandbox, ml, words, method, path):
    code, out, err = ml(*words)
    hidden = ("Not shown: 2 training definitions of the frameworks mllib and qorix.\n"
              if words == ("list", "training-definitions") else "")
    assert (code, err) == (0, hidden) and out.endswith(" successful\n")
    log = sandbox.requests()
    assert [(r["method"], r["path"]) for r in log] == [("GET", TOKEN_PATH), (method, path)]
    token_request, request = log
    assert token_request.header("Authorization").startswith("Basic ")
    assert token_request.header("X-Qorix-User-Client") is None
    assert token_request["body"] == ""
    # The sandbox accepted the bearer value: it is the token just issued.
    assert len(request.header_values("Authorization")) == 1
    assert re.fullmatch(r"Bearer \S+", request.header("Authorization"))
    assert request.header_values("Content-Type") == ["application/json"]
    assert request.header_values("X-Qorix-User-Client") == ["CLI"]
    assert request.header("ML-Instance-ID") is None


@pytest.mark.parametrize("shape, body_re", [
    ("list", r'\{"trace": "[0-9a-f]+", "errors": \[\{"code": .*\}\]\}'),
    ("nested", r'\{"trace": "[0-9a-f]+", "errors": \{"errors": \[\{.*\}\]\}\}'),
    ("description", r'\{"trace": "[0-9a-f]+", "code": .*, "description": .*\}'),
])
def test_error_body_shapes(sandbox, ml, shape, body_re):
    sandbox.config(error_shape=shape)
    code, out, err = ml("show", "training-runs", "nothing-here", env={"DEBUG": "1"})
    assert code == 0
    assert err == "FAILED\nTraining run with ID 'nothing-here' does not exist.\n\n"
    progress, body, trace = out.splitlines()
    assert progress == "Fetching the training run details with MODEL-ID 'nothing-here' ..."
    assert re.fullmatch(body_re, body)
    assert re.fullmatch(r"TraceId: [0-9a-f]+", trace) and trace[len("TraceId: "):] in body


@pytest.mark.parametrize("debug, shows_body", [("1", True), ("true", False), ("", False)])
def test_debug_prints_the_raw_body_only_when_exactly_1(sandbox, ml, debug, shows_body):
    body = '{"description": "no runs for you", "trace": "t-1"}'
    sandbox.fault("/v3/models", status=403, body=body)
    code, out, err = ml("list", "training-runs", env={"DEBUG": debug})
    assert (code, err) == (0, "FAILED\nno runs for you\n\n")
    assert out == ("Fetching the list of training runs ...\n" + (body + "\n" if shows_body else "")
                   + "TraceId: t-1\n")


def test_error_body_that_is_not_json_stops(sandbox, ml):
    sandbox.fault("/v3/models/frameworks", status=502, content_type="text/html",
                  body="<html><body>Bad gateway</body></html>", times=0,
                  headers={"Retry-After": "0"})  # every attempt
    assert ml("list", "frameworks") == \
        (1, "Fetching the list of frameworks ...\n", "FAILED\nUnexpected error occurred\n\n"
         "error: GET /v3/models/frameworks was refused with HTTP 502 Bad Gateway and no message "
         "to show: a front end (a proxy or load balancer in front of the service) could not reach "
         "the service; run the command again with DEBUG=1 to see its reply.\n")
