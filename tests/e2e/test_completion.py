"""Shell completion: files for train, and model identifiers from the training
service for show, delete and monitor with the service up, refusing, down and
slow."""

import base64
import os
import socket
import time

import pytest

from conftest import run_ml

SWITCH = "--generate-dl-completion"
MODELS = [{"model_id": "model-b"}, {"model_id": "model-a", "name": "second"},
          {"name": "no identifier"}]
MODEL_LINES = "model-b\nmodel-a\n\n"


@pytest.fixture
def tree(tmp_path):
    for d in ("m", "x.yml", "B"):
        (tmp_path / d).mkdir()
    for f in ("a.yml", "a-b.yml", "b.yaml", "c.json", "gzip", "m.yml", "m/model.zip",
              "m/t.yml", "B/z.yml"):
        (tmp_path / f).write_text("x")
    os.symlink(".", tmp_path / "loop.yml")
    return tmp_path


@pytest.mark.parametrize("words,expected", [
    ([], "B/z.yml\na-b.yml\na.yml\nb.yaml\nloop.yml\nm/t.yml\nm.yml\n"),
    (["a.yml"], ".\nB\ngzip\nm\nm/model.zip\nx.yml\n"),
    (["a.yml", "m/model.zip"], ""),
])
def test_train_offers_files_of_the_current_tree(tree, words, expected):
    assert run_ml("train", *words, SWITCH, cwd=tree) == (0, expected, "")


@pytest.fixture
def harbex(sandbox):
    sandbox.put_resources("harbex_models", MODELS)
    sandbox.clear_requests()
    return sandbox


def harbex_requests(sandbox):
    return sandbox.requests(path="/v1/models")


@pytest.mark.parametrize("words,expected", [
    (["show"], MODEL_LINES),
    (["show", "models"], MODEL_LINES),
    (["delete", "models"], MODEL_LINES),
    (["monitor"], MODEL_LINES + "--follow\n"),
    (["show", "models", "m1"], ""),
    (["monitor", "training-runs"], "--follow\n"),
    (["list"], ""),
])
def test_model_identifiers_from_the_training_service(harbex, ml, words, expected):
    assert ml(*words, SWITCH) == (0, expected, "")
    asked = harbex_requests(harbex)
    assert len(asked) == (1 if MODEL_LINES in expected else 0)
    if asked:
        env = harbex.env
        assert asked[0]["method"] == "GET" and asked[0]["query"] == "version=2017-02-13"
        assert asked[0].header("Authorization") == "Basic " + base64.b64encode(
            ("%s:%s" % (env["HARBEX_USERNAME"], env["HARBEX_PASSWORD"])).encode()).decode()
        assert asked[0].header("X-Kelvane-Userinfo") == "nimbrel-instance-id=" + env["HARBEX_USERNAME"]
        assert asked[0].header("Accept") == "application/json"


def test_credentials_in_the_address_win(harbex, ml):
    url = harbex.env["HARBEX_URL"].replace(
        "https://", "https://%s:%s@" % (harbex.env["HARBEX_USERNAME"],
                                       harbex.env["HARBEX_PASSWORD"]))
    env = {"HARBEX_URL": url, "HARBEX_USERNAME": "wrong", "HARBEX_PASSWORD": "wrong"}
    assert ml("show", SWITCH, env=env) == (0, MODEL_LINES, "")


@pytest.mark.parametrize("env,sent", [
    ({"HARBEX_PASSWORD": "wrong"}, 1),        # refused login (401)
    ({"HARBEX_PASSWORD": ""}, 0),             # no credentials: nothing sent
    ({"HARBEX_URL": "127.0.0.1/v1"}, 0),      # no scheme: a path, no host
], ids=["refused", "no-credentials", "no-host"])
def test_nothing_offered_when_the_listing_cannot_be_had(harbex, ml, env, sent):
    assert ml("monitor", SWITCH, env=env) == (0, "--follow\n", "")
    assert len(harbex_requests(harbex)) == sent


@pytest.mark.parametrize("fault", [
    {"status": 500},
    {"status": 200, "body": '{"models":[{"model_id":7}]}', "content_type": "application/json"},
    {"status": 200, "body": "[" * 100000, "content_type": "application/json"},
    {"action": "drop"},
], ids=["status-500", "wrong-kind", "deep-nesting", "dropped"])
def test_nothing_offered_for_a_bad_reply(harbex, ml, fault):
    harbex.fault("/v1/models", **fault)
    assert ml("show", SWITCH) == (0, "", "")


def test_an_unreadable_address_stops_the_command(harbex, ml):
    assert ml("monitor", SWITCH, env={"HARBEX_URL": "https://[::1"}) == \
        (1, "", "error: HARBEX_URL is not an address that can be used.\n")


def test_nothing_offered_when_the_service_is_down(tmp_path):
    # A bound socket that does not listen refuses connections to its port.
    with socket.socket() as closed:
        closed.bind(("127.0.0.1", 0))
        env = {"HARBEX_URL": "http://127.0.0.1:%d" % closed.getsockname()[1],
               "HARBEX_USERNAME": "u", "HARBEX_PASSWORD": "p"}
        assert run_ml("monitor", SWITCH, env=env, cwd=tmp_path) == (0, "--follow\n", "")


def test_a_slow_service_is_given_up_after_ten_seconds(harbex, ml):
    harbex.fault("/v1/models", action="delay", delay=11)
    started = time.monotonic()
    result = ml("monitor", SWITCH)
    elapsed = time.monotonic() - started
    assert result == (0, "--follow\n", "")
    assert 9.5 <= elapsed < 10.9, elapsed
