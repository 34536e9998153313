"""Small helpers the end-to-end tests share: the requests a command sent,
the text it printed, and service documents to plant in the sandbox."""

import json

TOKEN_PATH = "/v3/identity/token"
TD = "/v3/ml_assets/training_definitions"

# The token request refused for its user name or password: the specified
# FAILED lines, then what happened.
WRONG_CREDENTIALS = ("error: GET %s was answered with HTTP 401 Unauthorized by the service: the "
                     "user name or password was not accepted; check ML_USERNAME and "
                     "ML_PASSWORD.\n" % TOKEN_PATH)
AUTHORIZATION_FAILED = "FAILED\nAuthorization failed\n\n" + WRONG_CREDENTIALS


def table(*lines):
    """Table lines as printed: every line ends in three blanks."""
    return "".join(line + "   \n" for line in lines)


# `list training-runs` against the freshly reset sandbox.
SEEDED_RUNS_LISTING = "Fetching the list of training runs ...\n" + table(
    "SI No   Name          guid                 status      framework    version   submitted-at",
    "1       mnist-run     training-mnist0001   completed   tensorflow   1.5       2018-01-15T10:00:00.000Z",
    "2       mnist-run-2   training-mnist0002   completed   tensorflow   1.5       2018-01-15T14:00:00.000Z",
    "3       cifar-run     training-cifar0003   running     pytorch      1.1       2018-01-16T11:30:00.000Z",
    "4       broken-run    training-broken004   failed      pytorch      1.1       2018-01-17T08:45:00.000Z",
    "5       stopped-run   training-stopped05   canceled    tensorflow   1.5       2018-01-17T12:15:00.000Z",
) + "\n5 records found.\nOK\nList all training-runs successful\n"


def service_requests(sandbox, method=None):
    """The sandbox's request log without the token requests, optionally only
    those of one method."""
    return [r for r in sandbox.requests(method) if r["path"] != TOKEN_PATH]


def log_lines(text):
    """A training log as monitor prints it: each line behind its prefix."""
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return "".join("[--LOGS]      %s\n" % line for line in lines)


def pairs(text):
    """JSON objects as lists of (key, value), so key order can be checked."""
    return json.loads(text, object_pairs_hook=list)


def page(resources, next_url=None):
    """One page of a service listing, as JSON text."""
    body = {"resources": resources}
    if next_url is not None:
        body["next"] = {"url": next_url}
    return json.dumps(body)


def training_definition(guid, created, framework="tensorflow", name=None):
    """A training definition as the service lists it."""
    return {"metadata": {"guid": guid, "url": "https://x" + TD + "/" + guid, "created_at": created},
            "entity": {"name": name or "n-" + guid,
                       "framework": {"name": framework, "version": "1.0"}}}
