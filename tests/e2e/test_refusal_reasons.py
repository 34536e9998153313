"""A refusal without a message of the service's says what happened: after
the specified lines (unchanged, as are standard output and the exit status)
comes one line on standard error with the status, its reason phrase and who
most likely answered (the token request) or what such a status usually
means (every request).

Two tables: the token request's refusals (TOKEN_REFUSALS) and the refusals
of ordinary requests (REFUSALS), each made by the sandbox's fault injection
as a front end (nginx, a load balancer) would send them.
"""

import re

import pytest

from helpers import AUTHORIZATION_FAILED, TOKEN_PATH, service_requests

FAILED_AUTH = "FAILED\nAuthorization failed\n\n"
FAILED_UNEXPECTED = "FAILED\nUnexpected error occurred\n\n"
NGINX = {"Server": "nginx/1.22.1"}
HTML = "<html><head><title>%s</title></head><body><center><h1>%s</h1></center>" \
       "<hr><center>nginx/1.22.1</center></body></html>"
FRONT = "by a proxy or load balancer in front of the service (Server: nginx/1.22.1), not by the " \
        "service itself: it could not reach the service; try again later, or tell whoever runs " \
        "that server.\n"


def front_page(status, phrase):
    """A front end's own error page, as nginx sends it."""
    title = "%d %s" % (status, phrase)
    return dict(status=status, body=HTML % (title, title), content_type="text/html",
                headers=NGINX, times=0)


TOKEN_REFUSALS = {
    "502 from a front end": (
        front_page(502, "Bad Gateway"), {},
        FAILED_AUTH + "error: GET %s was answered with HTTP 502 Bad Gateway " % TOKEN_PATH + FRONT),
    "503 from a front end": (
        front_page(503, "Service Temporarily Unavailable"), {},
        FAILED_AUTH + "error: GET %s was answered with HTTP 503 Service Unavailable " % TOKEN_PATH
        + FRONT),
    "404 from a front end": (
        front_page(404, "Not Found"), {},
        FAILED_AUTH + "error: GET %s was answered with HTTP 404 Not Found by a server that does not "
        "answer as the service does (Server: nginx/1.22.1): no token is issued at this address; "
        "check that ML_ENV is the service's base URL.\n" % TOKEN_PATH),
    "401 from the service": (
        None, {"ML_PASSWORD": "wrong"}, AUTHORIZATION_FAILED),
    "500 from the service": (
        dict(status=500), {},
        "FAILED\nInternal Server Error occurred while authorizing. Try again later.\n\n"
        "error: GET %s was answered with HTTP 500 Internal Server Error by the service: the server "
        "failed on its side.\n" % TOKEN_PATH),
}


@pytest.mark.parametrize("case", list(TOKEN_REFUSALS))
def test_a_refused_token_request_says_who_answered(sandbox, ml, case):
    fault, env, err = TOKEN_REFUSALS[case]
    if fault is not None:
        sandbox.fault(TOKEN_PATH, **fault)
    assert ml("list", "training-runs", env=env) == (0, "", err)
    assert service_requests(sandbox) == []


def test_a_base_url_ending_in_a_slash_is_named_when_it_led_to_a_404(sandbox, ml):
    code, out, err = ml("list", "training-runs", env={"ML_ENV": sandbox.base_url + "/"})
    assert (code, out) == (0, "")
    assert re.fullmatch(re.escape(FAILED_AUTH + "error: GET /%s was answered with HTTP 404 Not Found "
                                  "by " % TOKEN_PATH) + r"[^\n]*" +
                        re.escape(": ML_ENV ends in '/', so the token path begins with '//'; remove "
                                  "the '/' at the end of ML_ENV.\n"), err), err


def refused(request, status, meaning):
    return FAILED_UNEXPECTED + ("error: %s was refused with HTTP %s and no message to show: %s; run "
                                "the command again with DEBUG=1 to see its reply.\n"
                                % (request, status, meaning))


SPEC = b"name: x\npackages: [numpy]\n" * 1000   # 27000 bytes
RT = "0f3e2d1c-7b6a-4958-8a7b-6c5d4e3f2a01"

REFUSALS = {
    "413, the body's size": (
        ("runtimes", "upload", RT, "spec.yml"),
        dict(method="PUT", path_prefix="/v3/", **front_page(413, "Request Entity Too Large")), "",
        refused("PUT /v3/runtimes/%s/content" % RT, "413 Content Too Large",
                "the body of %d bytes is larger than a server on the way accepts" % len(SPEC))),
    "429 with Retry-After": (
        ("list", "training-runs"),
        dict(method="GET", path="/v3/models", status=429, body="Too many requests",
             content_type="text/plain", headers={"Retry-After": "7"}, times=0),
        "Fetching the list of training runs ...\n",
        refused("GET /v3/models", "429 Too Many Requests",
                "too many requests were sent; the server asks to wait 7 seconds (Retry-After) "
                "before the next")),
    "502 on an ordinary request": (
        ("list", "training-runs"),
        dict(method="GET", path="/v3/models", **front_page(502, "Bad Gateway")),
        "Fetching the list of training runs ...\n",
        refused("GET /v3/models", "502 Bad Gateway",
                "a front end (a proxy or load balancer in front of the service) could not reach "
                "the service")),
}


@pytest.mark.parametrize("case", list(REFUSALS))
def test_a_refusal_without_a_message_says_what_it_usually_means(sandbox, ml, tmp_path, case):
    words, fault, out, err = REFUSALS[case]
    (tmp_path / "spec.yml").write_bytes(SPEC)
    sandbox.fault(fault.pop("path", None), **fault)
    # One attempt: reads refused with 429 or 502 are otherwise tried again.
    assert ml(*words, env={"ML_MAX_ATTEMPTS": "1"}) == (1, out, err)
