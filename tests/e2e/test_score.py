"""Scoring: the score command sends the payload of its input file to an
online deployment and prints the answer as it comes."""

import json

import pytest

MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01"
ONLINE = "c41d7e90-2b3a-4f5c-8d6e-9a0b1c2d3e01"
SCORE_PATH = ("/v3/qorix_instances/sandbox-instance/published_models/%s/deployments/%s/online"
              % (MODEL, ONLINE))

SCORE_USAGE = """Incorrect usage.
NAME:
   score - Score the deployed model
USAGE:
   nb ml score <path to score json>
Sample json: {"modelId": "sample", "deploymentId": "sample","payload": {"fields": [],"values": []}}
"""

SCORE_FILE = """{
  "deploymentId": "%s",
  "modelId": "%s",
  "note": "ignored",
  "payload": {
    "values": [[1, 2.5], [30, 40]],
    "fields": ["a <x>", "b"]
  }
}
""" % (ONLINE, MODEL)


def test_score_prints_the_answer_as_sent(ml, sandbox, tmp_path):
    (tmp_path / "score.json").write_text(SCORE_FILE)
    code, out, err = ml("score", "score.json")
    assert (code, err) == (0, "")

    [post] = sandbox.requests("POST")
    assert post["path"] == SCORE_PATH
    assert post["body"] == '{"fields":["a \\u003cx\\u003e","b"],"values":[[1,2.5],[30,40]]}'
    assert post.header("ML-Instance-ID") is None
    assert post.header("Authorization").startswith("Bearer ")

    # The same request again, straight to the sandbox: the plugin printed
    # exactly that body on one line, between the progress line and OK.
    answer = sandbox.api("POST", SCORE_PATH, body=post["body"],
                         headers={"Content-Type": "application/json"})
    assert answer.status == 200
    assert out == ("Fetching scoring results for the deployment '%s' ...\n%s\n"
                   "OK\nScore request successful\n" % (ONLINE, answer.text))
    assert json.loads(answer.text)["fields"] == ["a <x>", "b", "prediction", "probability"]


@pytest.mark.parametrize("words", [[], ["a.json", "b.json"]])
def test_score_usage_reads_nothing(ml, sandbox, words):
    assert ml("score", *words) == (0, SCORE_USAGE, "")
    assert sandbox.requests() == []


@pytest.mark.parametrize("content, out", [
    (None, "Could not read the following file 'score.json'.\n"),
    ("modelId: m\ndeploymentId: d\npayload: {}\n", "Cannot unmarshal the json\n"),
    ("[1, 2]", "Cannot unmarshal the json\n"),
    ('{"modelId": "m", "deploymentId": "d", "payload": [1]}', ""),
    ('{"modelId": "m", "payload": {}}', ""),
    ('{"modelId": 5, "deploymentId": "d", "payload": {}}', ""),
], ids=["unreadable", "yaml", "not-object", "payload-list", "no-deployment", "id-number"])
def test_score_input_refused_before_any_request(ml, sandbox, tmp_path, content, out):
    if content is not None:
        (tmp_path / "score.json").write_text(content)
    code, got, err = ml("score", "score.json")
    assert (code, got) == (1, out)
    assert err.strip()
    assert sandbox.requests() == []


def test_score_refused_by_the_service(ml, sandbox, tmp_path):
    (tmp_path / "score.json").write_text(SCORE_FILE)
    sandbox.fault(SCORE_PATH, method="POST", status=400, body=json.dumps(
        {"errors": [{"code": "bad_payload", "message": "The payload has no rows."}],
         "trace": "trace-1"}), content_type="application/json")
    code, out, err = ml("score", "score.json")
    assert code == 0
    assert err == "FAILED\nThe payload has no rows.\n\n"
    assert out == ("Fetching scoring results for the deployment '%s' ...\nTraceId: trace-1\n"
                   % ONLINE)
