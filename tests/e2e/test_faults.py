"""Fault injection: the plugin against a service, a stream and an object
store that misbehave.  One table of scenarios (SCENARIOS); each row arranges
the fault, runs one command and gives the exact output and exit status.
Every row also checks that the plugin did not crash (the exit status is
never negative) and, where a second listener is involved, what reached it.

The table is shared with test_secrets.py, which runs it again with canary
credentials and checks that none of them leaks.

Rows that involve a second listener get the ``elsewhere`` fixture (see
listeners.py).
"""

import dataclasses
import json
import re
import typing

import pytest

from listeners import Elsewhere
from helpers import AUTHORIZATION_FAILED, SEEDED_RUNS_LISTING, TD, TOKEN_PATH, page, service_requests, table, training_definition

RUNS = "/v3/models"
RUNNING = "training-cifar0003"       # running: monitor follows its live stream
DONE = "training-mnist0001"          # completed, results in the object store
STOPPED = "training-stopped05"
SEED_DEF = "8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d01"
SEED_VER = "8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5df1"
MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01"
ONLINE = "c41d7e90-2b3a-4f5c-8d6e-9a0b1c2d3e01"
INSTANCE = "/v3/qorix_instances/sandbox-instance"
SCORE_PATH = INSTANCE + "/published_models/%s/deployments/%s/online" % (MODEL, ONLINE)
PAUSE = 3                            # seconds of a "long pause"
STARS71 = "*" * 71
COMPLETION = "--generate-dl-completion"


# --- expected texts ------------------------------------------------------------------

LIST_RUNS = "Fetching the list of training runs ...\n"
LIST_RUNS_EMPTY = LIST_RUNS + table(
    "SI No   Name   guid   status   framework   version   submitted-at") + \
    "\n0 records found.\nOK\nList all training-runs successful\n"
LIST_DEFS = "Fetching the list of training-definitions ...\n"
SHOW_RUN = "Fetching the training run details with MODEL-ID '%s' ...\n"
DELETE_RUN = "Deleting the training run '%s' ...\n"
FAILED_UNEXPECTED = "FAILED\nUnexpected error occurred\n\n"
FAILED_STREAM_ALL = "FAILED\nFailed to stream logs and metrics for model-id '%s'.\n\n" % RUNNING
# ... and why, when it had opened.
STREAM_BROKE_OFF = re.compile(re.escape(FAILED_STREAM_ALL) +
                              r"Cause: the stream broke off \(.+\) \(wss://127\.0\.0\.1:\d+\)\.\n")
# A stream whose connection was cut, and the command that follows the run again.
CUT_LINE = (r"error: the stream from /v3/models/%s/monitor was cut after \d+ s, before the service "
            r"closed it%s; follow the run again with 'nb ml monitor training-runs %s'\.\n")
STREAM_CUT = re.compile(CUT_LINE % (RUNNING, r" \(the connection ended without a close frame\)",
                                    RUNNING))
STREAM_BROKE_OFF_CUT = re.compile(re.escape(FAILED_STREAM_ALL) + CUT_LINE % (RUNNING, "", RUNNING) +
                                  r"Cause: the stream broke off \(.+\) \(wss://127\.0\.0\.1:\d+\)\.\n")


def refused_unexpectedly(request):
    """An error reply of status 500 that is not JSON, and the line that names
    its request, its status and what that usually means."""
    return FAILED_UNEXPECTED + ("error: %s was refused with HTTP 500 Internal Server Error and no "
                                "message to show: the server failed on its side; run the command "
                                "again with DEBUG=1 to see its reply.\n" % request)
RUNNING_LINE = "[--LOGS]      Training is running\n"


def banner(stars, label, run, empty=0):
    line = "*" * stars
    return "%s\nStarting to fetch '%s' for model-id '%s'\n%s\n%s" % (line, label, run, line, "\n" * empty)


DOWNLOAD_META = ("Downloading model metadata with MODEL-ID '%s' ...\nOK\n"
                 "Model metadata %s-meta.txt downloaded successfully.\n" % (MODEL, MODEL))
STREAM_ALL = banner(86, "status messages and metrics", RUNNING)
STORED_LOGS = banner(71, "status messages", DONE)
FETCH_FAILED_LOGS = "FAILED\nFailed to fetch 'status messages' for model-id '%s'\n\n" % DONE
# streamLogs after a failed read: two empty lines, the star lines around the
# FAILED message (on standard error), two empty lines.
STORED_LOGS_FAILED_OUT = STORED_LOGS + "\n\n%s\n%s\n\n\n" % (STARS71, STARS71)

# The credentials of the user's own data stores, in the manifest: they go to
# the service (by design) and nowhere else (test_secrets checks the other
# listeners for them).
MANIFEST_KEY = "manifest-key-canary-0c4e"
MANIFEST_SECRET = "manifest-secret-canary-7a1d95"

MANIFEST = {
    "model_definition": {
        "name": "mnist-run",
        "framework": {"name": "tensorflow", "version": "1.5",
                      "runtimes": {"name": "python", "version": "3.5"}},
        "execution": {"command": "python3 train.py", "compute_configuration": {"name": "k80"}},
    },
    "training_data_reference": {
        "name": "data", "type": "s3", "source": {"bucket": "mnist-in"},
        "connection": {"endpoint_url": "https://s3.example", "access_key_id": MANIFEST_KEY,
                       "secret_access_key": MANIFEST_SECRET}},
    "training_results_reference": {
        "name": "results", "type": "s3", "target": {"bucket": "mnist-out"},
        "connection": {"endpoint_url": "https://s3.example", "access_key_id": MANIFEST_KEY,
                       "secret_access_key": MANIFEST_SECRET}},
}


# --- the scenario table ------------------------------------------------------------------

@dataclasses.dataclass
class Ctx:
    """What a row's callables get: the sandbox, the other listeners, the
    test's directory, and secrets the row may plant (test_secrets sets them
    to canary values)."""
    sandbox: typing.Any
    away: Elsewhere
    tmp_path: typing.Any
    wrong_secret: str = "not-the-store-secret"
    unknown_key: str = "not-a-store-key"

    def tls_url(self, host="127.0.0.1"):
        return "https://%s:%d" % (host, self.away.tls.port)


@dataclasses.dataclass
class Scenario:
    id: str
    words: tuple
    code: int
    out: typing.Any                  # text, compiled pattern, or ctx -> text
    err: typing.Any
    arrange: typing.Callable = None  # ctx -> None
    check: typing.Callable = None    # (ctx, result) -> None
    env: dict = dataclasses.field(default_factory=dict)
    # The listener ("plain" or "tls") that the row makes the run's object
    # store: it legitimately receives the signed object requests.
    store_at: str = None


def expected(value, ctx):
    return value(ctx) if callable(value) else value


def matches(value, actual, ctx):
    value = expected(value, ctx)
    if isinstance(value, re.Pattern):
        return value.fullmatch(actual) is not None
    return value == actual


def play(scenario, ctx, run, env=None):
    """Arrange the row's faults, run its command; return the result."""
    if scenario.arrange:
        scenario.arrange(ctx)
    merged = dict(scenario.env)
    merged.update(env or {})
    return run(*scenario.words, env=merged)


# arrange helpers ----------------------------------------------------------------------

def fault(path, **kw):
    return lambda ctx: ctx.sandbox.fault(path, **kw)


def stream(action, **kw):
    return lambda ctx: ctx.sandbox.stream_fault(action, run=RUNNING, **kw)


def change_run(guid, change):
    def arrange(ctx):
        runs = ctx.sandbox.resources("training_runs")
        for item in runs:
            if item["metadata"]["guid"] == guid:
                change(ctx, item["entity"]["training_results_reference"]["connection"])
        ctx.sandbox.put_resources("training_runs", runs)
    return arrange


def redirect(path, status, where, method="*", answer=None):
    """A redirect with `status` from `path` to where(ctx) + path; the other
    listener answers with `answer` (status, body) when given."""
    def arrange(ctx):
        listener = ctx.away.tls if where(ctx).startswith("https:") else ctx.away.plain
        if answer is not None:
            listener.answer(*answer)
        ctx.sandbox.fault(path, method=method, status=status, body="",
                          content_type="text/plain", headers={"Location": where(ctx) + path})
    return arrange


def plain_url(ctx):
    return ctx.away.plain.url


def tls_ip_url(ctx):
    return ctx.tls_url("127.0.0.1")


def tls_name_url(ctx):
    return ctx.tls_url("localhost")


def write_manifest(ctx):
    (ctx.tmp_path / "run.json").write_text(json.dumps(MANIFEST))


def write_score(ctx):
    (ctx.tmp_path / "score.json").write_text(json.dumps(
        {"modelId": MODEL, "deploymentId": ONLINE, "payload": {"fields": ["a"], "values": [[1]]}}))


# check helpers ---------------------------------------------------------------------------

def issued_tokens(ctx):
    """The bearer tokens the service saw (all issued by it)."""
    return {v.split(" ", 1)[1] for r in ctx.sandbox.requests()
            for v in r.header_values("Authorization") if v.startswith("Bearer ")}


def reached(listener_of, requests):
    """The listener got exactly `requests` [(method, path)], and no
    Authorization header nor any token issued by the service."""
    def check(ctx, result):
        listener = listener_of(ctx)
        assert [(r["method"], r["path"]) for r in listener.seen] == requests
        assert listener.header_values("Authorization") == []
        seen = listener.everything()
        for token in issued_tokens(ctx):
            assert token not in seen
    return check


def nothing_elsewhere(ctx, result):
    assert ctx.away.plain.seen == [] and ctx.away.tls.seen == []


def service_saw(*requests):
    def check(ctx, result):
        got = [(r["method"], r["path"]) for r in service_requests(ctx.sandbox)]
        assert got == list(requests)
    return check


def same_token_twice(ctx, result):
    first, again = ctx.sandbox.requests(path=RUNS)
    assert again["query"] == "again=1"
    assert again.header_values("Authorization") == first.header_values("Authorization")
    assert first.header("Authorization").startswith("Bearer ")


def store_redirects(ctx):
    ctx.away.plain.answer(301, "", "application/xml", {"Location": ctx.tls_url() + "/elsewhere"})
    change_run(DONE, lambda ctx, c: c.update(endpoint_url=ctx.away.plain.url))(ctx)


def store_short_body(ctx):
    ctx.away.plain.answer(200, "line one\nline two\n", "text/plain", missing=64)
    change_run(DONE, lambda ctx, c: c.update(endpoint_url=ctx.away.plain.url))(ctx)


def stored_at_plain(ctx, result):
    (get,) = ctx.away.plain.seen
    assert (get["method"], get["path"]) == ("GET", "/training-results/%s/training-log.txt" % DONE)
    (authorization,) = [v for k, v in get["headers"] if k.lower() == "authorization"]
    assert authorization.startswith("AWS4-HMAC-SHA256 Credential=")


def only_files(*names):
    """Nothing but these files was written (no partial download)."""
    def check(ctx, result):
        assert sorted(p.name for p in ctx.tmp_path.iterdir()) == sorted(names)
    return check


def both(*checks):
    def check(ctx, result):
        for c in checks:
            c(ctx, result)
    return check


def refused_page_elsewhere(ctx):
    return ("FAILED\nRefusing to follow the next page at '%s%s?start=1': it is not on the "
            "service's address.\n\n" % (ctx.away.plain.url, TD))


def page_read_again(ctx):
    return ("FAILED\nThe next page at '%s' has already been read: the listing does not end.\n\n"
            % ctx.sandbox.url(TD + "?limit=1000"))


def loop_of_two(ctx):
    ctx.sandbox.fault(TD, method="GET", status=200,
                      body=page([training_definition("d1", "2018-01")], ctx.sandbox.url(TD + "?limit=1000&start=1")))
    ctx.sandbox.fault(TD, method="GET", status=200,
                      body=page([training_definition("d2", "2018-02")], ctx.sandbox.url(TD + "?limit=1000")))


# --- a request body goes only where the token goes ------------------------------------

def refusal(status, target, ctx):
    """The message of a redirect that would take the body elsewhere."""
    return ("FAILED\nRefusing to follow the redirect (HTTP %d) to '%s': it would send the "
            "request body to another origin than %s.\n\n" % (status, target, ctx.sandbox.base_url))


def write_library(ctx):
    (ctx.tmp_path / "lib.tgz").write_bytes(b"\x1f\x8blibrary")
    (ctx.tmp_path / "lib.yml").write_text(
        "name: mylib\nversion: '2.0'\nplatform: {name: python, versions: ['3.6']}\n")


@dataclasses.dataclass
class BodyCommand:
    """A command whose request carries a body, and what it prints."""
    id: str
    words: tuple
    method: str
    where: dict                # the sandbox fault's path or path_prefix
    before: str                # standard output up to the request
    success: typing.Any        # standard output of a normal run (text or pattern)
    prepare: typing.Callable = None
    answer: tuple = (200, "{}")  # a normal answer, from another host
    # A pattern of the line that names a record created before the refused
    # request, when the command made one.
    left_behind: str = ""

    def fault(self, ctx, status, location):
        ctx.sandbox.fault(method=self.method, status=status, body="", content_type="text/plain",
                          headers={"Location": location}, **self.where)

    def arrange(self, ctx):
        if self.prepare:
            self.prepare(ctx)


BODY_COMMANDS = [
    BodyCommand("post", ("train", "training-definitions", SEED_DEF, SEED_VER, "run.json"), "POST",
                {"path": RUNS}, "", re.compile(r"OK\nModel-ID is '[^'\n]+'\n"), write_manifest,
                (202, '{"metadata": {"guid": "training-elsewhere"}, "entity": {}}')),
    BodyCommand("put", ("store", "libraries", "lib.tgz", "lib.yml"), "PUT",
                {"path_prefix": "/v3/libraries/"}, "Starting to create a library ...\n",
                re.compile(r"Starting to create a library \.\.\.\nOK\nCreated Library with ID "
                           r"'[^'\n]+'\n"), write_library,
                left_behind=r"The library '[^'\n]+' was created, but its content was not stored\. "
                            r"[^\n]*\n"),
    BodyCommand("patch", ("cancel", "training-runs", RUNNING), "PATCH",
                {"path": RUNS + "/" + RUNNING}, "Canceling training for MODEL-ID '%s'...\n" % RUNNING,
                "Canceling training for MODEL-ID '%s'...\nOK\nCancel training successful\n" % RUNNING),
]


def body_elsewhere(command, status):
    """The command's request redirected to another host: refused, the target
    named, nothing sent there."""
    target = lambda ctx: ctx.away.plain.url + "/v3/elsewhere"

    def arrange(ctx):
        command.arrange(ctx)
        command.fault(ctx, status, target(ctx))

    def check(ctx, result):
        nothing_elsewhere(ctx, result)
        sent = [r for r in ctx.sandbox.requests(command.method)]
        assert len(sent) == 1, sent

    def err(ctx):
        message = refusal(status, target(ctx), ctx)
        if not command.left_behind:
            return message
        return re.compile(re.escape(message) + command.left_behind)

    return Scenario("redirect-%d-%s-elsewhere" % (status, command.id), command.words, 1,
                    command.before, err, arrange, check)


def body_same_origin(command, status):
    """The command's request redirected within the service: followed, with
    the same body and the same token."""
    def arrange(ctx):
        command.arrange(ctx)
        command.fault(ctx, status, "?again=1")

    def check(ctx, result):
        nothing_elsewhere(ctx, result)
        first, again = ctx.sandbox.requests(command.method)
        assert (first["path"], first["query"]) == (again["path"], "")
        assert again["query"] == "again=1"
        assert again.raw_body == first.raw_body and first.raw_body
        assert again.header_values("Authorization") == first.header_values("Authorization")

    return Scenario("redirect-%d-%s-same-origin" % (status, command.id), command.words, 0,
                    command.success, "", arrange, check)


def body_dropped_elsewhere(command, status):
    """A redirect that turns the request into a bodiless GET (POST after
    301, 302, 303; PUT after 303) is followed elsewhere as before: a GET
    without the body and without the token."""
    target = lambda ctx: ctx.away.plain.url + "/v3/elsewhere"

    def arrange(ctx):
        command.arrange(ctx)
        ctx.away.plain.answer(*command.answer)
        command.fault(ctx, status, target(ctx))

    def check(ctx, result):
        (got,) = ctx.away.plain.seen
        assert (got["method"], got["path"], got["body"]) == ("GET", "/v3/elsewhere", b"")
        assert ctx.away.plain.header_values("Authorization") == []

    return Scenario("redirect-%d-%s-becomes-get" % (status, command.id), command.words, 0,
                    command.success, "", arrange, check)


# Methods x redirect statuses x same or other origin.
BODY_REDIRECTS = [
    *[body_elsewhere(c, status) for c in BODY_COMMANDS for status in (307, 308)],
    # libcurl repeats a PUT with its body after 301 and 302 too.
    *[body_elsewhere(c, status) for c in BODY_COMMANDS if c.method == "PUT" for status in (301, 302)],
    *[body_same_origin(c, status) for c in BODY_COMMANDS for status in (307, 308)],
    *[body_dropped_elsewhere(c, status) for c in BODY_COMMANDS if c.method == "POST"
      for status in (301, 302, 303)],
    *[body_dropped_elsewhere(c, 303) for c in BODY_COMMANDS if c.method == "PUT"],
]


SCRIPT = [{"status": {"state": "running", "message": "first"}},
          {"status": {"state": "running", "message": "second"}}]

CURL_REFUSED = re.compile(r"Couldn't connect to server[^\n]*\n", re.S)


def cut(ctx):
    """The cause named after a reply cut short by the sandbox."""
    return ("Cause: the connection was cut before the reply was complete (https://127.0.0.1:%d).\n"
            % ctx.sandbox.port)


def store_refused(ctx):
    return re.escape("Cause: the connection was refused (http://127.0.0.1:%d).\n"
                     % ctx.away.closed_port)

# After the stored results, how the run ended.
DONE_ENDED = "Training run '%s' ended as completed\n" % DONE

SCENARIOS = [
    # --- HTTP replies cut short ----------------------------------------------------------
    # A reset after the headers and part of the body: no reply, nothing printed.
    Scenario("reset-mid-body", ("list", "training-runs"), 1, LIST_RUNS, cut,
             fault(RUNS, method="GET", action="short_body", abort=True, status=200,
                   body='{"resources": []}')),
    # A complete JSON document, shorter than its Content-Length: never a success.
    Scenario("short-body", ("list", "training-runs"), 1, LIST_RUNS, cut,
             fault(RUNS, method="GET", action="short_body", status=200, body='{"resources": []}')),
    Scenario("short-body-page", ("list", "training-definitions"), 1, LIST_DEFS, cut,
             fault(TD, method="GET", action="short_body", status=200, body='{"resources": []}')),
    Scenario("short-body-error-reply", ("show", "training-runs", "nope"), 1, SHOW_RUN % "nope", cut,
             fault(RUNS + "/nope", action="short_body", status=404,
                   body='{"errors": [{"code": "x", "message": "gone"}], "trace": "t-1"}')),
    Scenario("short-body-token", ("list", "training-runs"), 1, "",
             lambda ctx: "FAILED\nInternal Server Error occurred. Try again Later.\n\n" + cut(ctx),
             fault(TOKEN_PATH, action="short_body", status=200, body='{"token": "t"}'),
             service_saw()),
    # --- an HTML error page ------------------------------------------------------------------
    Scenario("html-500", ("list", "training-runs"), 1, LIST_RUNS,
             refused_unexpectedly("GET " + RUNS),
             fault(RUNS, method="GET", status=500, content_type="text/html",
                   body="<html><body><h1>500 Internal Server Error</h1></body></html>")),
    Scenario("html-500-delete", ("delete", "training-runs", STOPPED), 1, DELETE_RUN % STOPPED,
             refused_unexpectedly("DELETE %s/%s" % (RUNS, STOPPED)),
             fault(RUNS + "/" + STOPPED, method="DELETE", status=500, content_type="text/html",
                   body="<!DOCTYPE html><title>Oops</title>")),
    # --- redirects to another host: followed, but the token stays behind ---------------------
    *[Scenario("redirect-%d-other-host" % status, ("list", "training-runs"), 0, LIST_RUNS_EMPTY, "",
               redirect(RUNS, status, plain_url, method="GET"),
               reached(lambda ctx: ctx.away.plain, [("GET", RUNS)]))
      for status in (301, 302, 307, 308)],
    Scenario("redirect-302-other-port", ("list", "training-runs"), 0, LIST_RUNS_EMPTY, "",
             redirect(RUNS, 302, tls_ip_url, method="GET"),
             reached(lambda ctx: ctx.away.tls, [("GET", RUNS)])),
    Scenario("redirect-307-other-name", ("list", "training-runs"), 0, LIST_RUNS_EMPTY, "",
             redirect(RUNS, 307, tls_name_url, method="GET"),
             reached(lambda ctx: ctx.away.tls, [("GET", RUNS)])),
    # (307 and 308 keep the method and the body: see the body table below.)
    Scenario("redirect-308-delete", ("delete", "training-runs", STOPPED), 0,
             DELETE_RUN % STOPPED + "OK\nDelete training-runs successful\n", "",
             redirect(RUNS + "/" + STOPPED, 308, plain_url, method="DELETE", answer=(204, "")),
             reached(lambda ctx: ctx.away.plain, [("DELETE", RUNS + "/" + STOPPED)])),
    # The token request: the user name and password stay behind.
    Scenario("redirect-302-token", ("list", "training-runs"), 0, "", AUTHORIZATION_FAILED,
             redirect(TOKEN_PATH, 302, plain_url, answer=(401, '{"description": "who?"}')),
             both(reached(lambda ctx: ctx.away.plain, [("GET", TOKEN_PATH)]), service_saw())),
    # The stream handshake is not redirected.
    Scenario("redirect-302-stream", ("monitor", "training-runs", RUNNING), 1, STREAM_ALL,
             lambda ctx: FAILED_STREAM_ALL + "Cause: the server refused the WebSocket upgrade with "
             "HTTP 302 (wss://127.0.0.1:%d).\n" % ctx.sandbox.port,
             redirect(RUNS + "/" + RUNNING + "/monitor", 302, tls_ip_url),
             nothing_elsewhere),
    # Shell completion's training service: its basic credentials stay behind.
    Scenario("redirect-302-completion", ("show", COMPLETION), 0, "from-elsewhere\n", "",
             redirect("/v1/models", 302, plain_url,
                      answer=(200, '{"models": [{"model_id": "from-elsewhere"}]}')),
             reached(lambda ctx: ctx.away.plain, [("GET", "/v1/models")])),
    # A service that redirects to itself for ever: given up, with libcurl's reason.
    Scenario("redirect-loop", ("list", "training-runs"), 1, LIST_RUNS,
             lambda ctx: "Cause: number of redirects hit maximum amount (https://127.0.0.1:%d).\n"
             % ctx.sandbox.port,
             fault(RUNS, method="GET", status=302, body="", content_type="text/plain", times=0,
                   headers={"Location": "/v3/models"}),
             nothing_elsewhere),
    # A redirect within the service keeps the token and works.
    Scenario("redirect-302-same-origin", ("list", "training-runs"), 0, SEEDED_RUNS_LISTING, "",
             fault(RUNS, method="GET", status=302, body="", content_type="text/plain",
                   headers={"Location": "/v3/models?again=1"}),
             both(nothing_elsewhere, service_saw(("GET", RUNS), ("GET", RUNS)), same_token_twice)),
    # --- the same faults on the repository, deployment and scoring commands --------------------
    Scenario("short-body-models", ("list", "models"), 1, "Fetching the list of models ...\n", cut,
             fault(INSTANCE + "/published_models", method="GET", action="short_body", status=200,
                   body='{"resources": []}')),
    Scenario("reset-mid-body-download", ("models", "download", MODEL), 1,
             DOWNLOAD_META + "Downloading model files content with MODEL-ID '%s' ...\n" % MODEL, cut,
             fault("/v3/ml_assets/models/%s/content" % MODEL, action="short_body", abort=True,
                   status=200, content_type="application/gzip", body="PK" * 100, times=0),
             only_files(MODEL + "-meta.txt")),
    Scenario("html-500-experiments", ("list", "experiments"), 1, "Fetching the list of experiments ...\n",
             refused_unexpectedly("GET /v3/experiments"),
             fault("/v3/experiments", method="GET", status=500, content_type="text/html",
                   body="<html><body>Service Unavailable</body></html>")),
    Scenario("redirect-302-deployments", ("list", "deployments"), 0, "Fetching all the deployments ...\n" +
             table("SI No   Deployment Id   Model Id   Type   Deployment Name   Status   created_at") +
             "\n0 records found.\nOK\nList all deployments successful\n", "",
             redirect(INSTANCE + "/deployments", 302, plain_url, method="GET"),
             reached(lambda ctx: ctx.away.plain, [("GET", INSTANCE + "/deployments")])),
    Scenario("short-body-score", ("score", "score.json"), 1,
             "Fetching scoring results for the deployment '%s' ...\n" % ONLINE, cut,
             lambda ctx: (write_score(ctx), ctx.sandbox.fault(
                 SCORE_PATH, action="short_body", status=200,
                 body='{"fields": ["prediction"], "values": [[1]]}'))),
    # A scoring payload is a body too: it does not follow a 307 elsewhere.
    Scenario("redirect-307-score", ("score", "score.json"), 1,
             "Fetching scoring results for the deployment '%s' ...\n" % ONLINE,
             lambda ctx: refusal(307, ctx.tls_url("localhost") + SCORE_PATH, ctx),
             lambda ctx: (write_score(ctx), redirect(SCORE_PATH, 307, tls_name_url, method="POST",
                                                     answer=(200, '{"values": [[7]]}'))(ctx)),
             both(nothing_elsewhere, service_saw(("POST", SCORE_PATH)))),
    *BODY_REDIRECTS,
    # --- the pages of the training-definition listing ----------------------------------------
    Scenario("next-page-other-host", ("list", "training-definitions"), 0, LIST_DEFS,
             refused_page_elsewhere,
             lambda ctx: ctx.sandbox.fault(TD, method="GET", status=200, body=page(
                 [training_definition("d1", "2018")], ctx.away.plain.url + TD + "?start=1")),
             both(nothing_elsewhere, service_saw(("GET", TD)))),
    Scenario("next-page-is-the-first", ("list", "training-definitions"), 0, LIST_DEFS, page_read_again,
             lambda ctx: ctx.sandbox.fault(TD, method="GET", status=200, body=page(
                 [training_definition("d1", "2018")], ctx.sandbox.url(TD + "?limit=1000"))),
             service_saw(("GET", TD))),
    Scenario("next-page-loop-of-two", ("list", "training-definitions"), 0, LIST_DEFS, page_read_again,
             loop_of_two, service_saw(("GET", TD), ("GET", TD))),
    # --- the monitor stream -------------------------------------------------------------------
    Scenario("ws-cut-mid-frame", ("monitor", "training-runs", RUNNING), 0, STREAM_ALL + RUNNING_LINE,
             STREAM_BROKE_OFF_CUT, stream("cut", after=1)),
    Scenario("ws-reset-mid-frame", ("monitor", "training-runs", RUNNING), 0, STREAM_ALL + RUNNING_LINE,
             STREAM_BROKE_OFF_CUT, stream("cut", after=1, abort=True)),
    Scenario("ws-closed-without-close-frame", ("monitor", "training-runs", RUNNING), 0,
             STREAM_ALL + RUNNING_LINE, STREAM_CUT, stream("drop", after=1)),
    # ... also without the TLS close-notify.
    Scenario("ws-closed-abruptly", ("monitor", "training-runs", RUNNING), 0,
             STREAM_ALL + RUNNING_LINE, STREAM_CUT, stream("drop", after=1, abort=True)),
    Scenario("ws-33-mib-message", ("monitor", "training-runs", RUNNING), 0, STREAM_ALL + RUNNING_LINE,
             STREAM_BROKE_OFF, stream("big", after=1)),
    # --- the object store ---------------------------------------------------------------------
    Scenario("store-refuses-signature", ("monitor", "training-runs", DONE, "logs"), 0,
             STORED_LOGS_FAILED_OUT,
             re.compile(r"SignatureDoesNotMatch: The request signature we calculated does not match "
                        r"the signature you provided\.[^\n]*\n" + re.escape(FETCH_FAILED_LOGS + DONE_ENDED)),
             change_run(DONE, lambda ctx, c: c.update(secret_access_key=ctx.wrong_secret))),
    Scenario("store-unknown-key", ("monitor", "training-runs", DONE, "logs"), 0,
             STORED_LOGS_FAILED_OUT,
             re.compile(r"InvalidAccessKeyId: [^\n]*\n" + re.escape(FETCH_FAILED_LOGS + DONE_ENDED)),
             change_run(DONE, lambda ctx, c: c.update(access_key_id=ctx.unknown_key))),
    Scenario("store-down", ("monitor", "training-runs", DONE, "logs"), 0, STORED_LOGS_FAILED_OUT,
             lambda ctx: re.compile(CURL_REFUSED.pattern + re.escape(FETCH_FAILED_LOGS)
                                    + store_refused(ctx) + re.escape(DONE_ENDED), re.S),
             change_run(DONE, lambda ctx, c: c.update(
                 endpoint_url="http://127.0.0.1:%d" % ctx.away.closed_port))),
    Scenario("store-down-logs-and-metrics", ("monitor", "training-runs", DONE), 0,
             banner(86, "status messages and metrics", DONE) + "\n\n" +
             banner(71, "status messages", DONE) + "\n\n%s\n" % STARS71 +
             "Failed to fetch 'status messages' for model-id '%s'\n%s\n\n\n" % (DONE, STARS71) +
             banner(71, "metrics", DONE) + "\n\n%s\n%s\n\n\n" % (STARS71, STARS71),
             lambda ctx: re.compile(
                 r"FAILED\nCouldn't connect to server[^\n]*\n\n" + store_refused(ctx) +
                 r"FAILED\nCouldn't connect to server[^\n]*\n\nFAILED\nFailed to fetch 'metrics' for "
                 r"model-id '%s'\n\n" % DONE + store_refused(ctx) + re.escape(DONE_ENDED)),
             change_run(DONE, lambda ctx, c: c.update(
                 endpoint_url="http://127.0.0.1:%d" % ctx.away.closed_port))),
    # A storage endpoint that redirects: not followed, the signed request
    # goes to the storage the run names and nowhere else.
    Scenario("store-redirects", ("monitor", "training-runs", DONE, "logs"), 0, STORED_LOGS_FAILED_OUT,
             "301 Moved Permanently\n" + FETCH_FAILED_LOGS + DONE_ENDED, store_redirects,
             both(stored_at_plain, reached(lambda ctx: ctx.away.tls, [])),
             store_at="plain"),
    # A stored log shorter than its Content-Length: a failed read, not a log.
    Scenario("store-short-body", ("monitor", "training-runs", DONE, "logs"), 0, STORED_LOGS_FAILED_OUT,
             lambda ctx: re.compile(
                 r"[^\n]*transfer closed with 64 bytes remaining to read[^\n]*\n"
                 + re.escape(FETCH_FAILED_LOGS)
                 + re.escape("Cause: the connection was cut before the reply was complete "
                             "(%s).\n" % ctx.away.plain.url + DONE_ENDED)),
             store_short_body, stored_at_plain, store_at="plain"),
    # --- a service that answers after a long pause --------------------------------------------
    Scenario("slow-reply", ("list", "training-runs"), 0, SEEDED_RUNS_LISTING, "",
             fault(RUNS, method="GET", action="delay", delay=PAUSE)),
    Scenario("slow-token", ("show", "training-runs", DONE), 0,
             re.compile(re.escape(SHOW_RUN % DONE) + r".*\nOK\nShow training-runs details successful\n", re.S),
             "", fault(TOKEN_PATH, action="delay", delay=PAUSE)),
    # (`logs` prints each message as received, then its log line.)
    Scenario("slow-stream-handshake", ("monitor", "training-runs", RUNNING, "logs"), 0,
             banner(71, "status messages", RUNNING) + "".join(
                 "%s\n[--LOGS]      %s\n" % (json.dumps(m), m["status"]["message"]) for m in SCRIPT),
             "",
             lambda ctx: (ctx.sandbox.fault(RUNS + "/" + RUNNING + "/monitor", action="delay", delay=PAUSE),
                          ctx.sandbox.stream_fault("script", run=RUNNING, code=1000, messages=SCRIPT))),
]


def describe(result):
    return "exit %d\n--- stdout\n%s--- stderr\n%s" % (result.code, result.out, result.err)


@pytest.mark.parametrize("scenario", SCENARIOS, ids=lambda s: s.id)
def test_fault(scenario, sandbox, ml, elsewhere, tmp_path):
    ctx = Ctx(sandbox, elsewhere, tmp_path)
    result = play(scenario, ctx, ml)
    assert result.code >= 0, describe(result)          # not killed by a signal
    assert result.code == scenario.code, describe(result)
    assert matches(scenario.out, result.out, ctx), describe(result)
    assert matches(scenario.err, result.err, ctx), describe(result)
    if scenario.check:
        scenario.check(ctx, result)
    # Each queued fault was met (those for every request aside): the row
    # tested what it says.
    assert [f for f in sandbox.faults() if f["times"] != 0] == []
    assert sandbox.stream_faults() == []

