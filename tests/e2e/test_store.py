"""The store command: its forms and usage text, a model from files with its
content upload and content-status polling, a model from a training run, and
the documents it reads."""

import json

import pytest
from helpers import service_requests

MODELS = "/v3/ml_assets/models"
SEED_RUN = "training-mnist0001"

USAGE = """Incorrect usage.
NAME:
   store - Store a model/training-definition/experiment/training-runs/libraries/runtimes to Qorix repository
USAGE:
  nb ml store <path to content for upload> <path to json/yml>
  nb ml store training-runs TRAINING-RUN-ID
  nb ml store training-runs TRAINING-RUN-ID <path to json/yml>
  nb ml store training-definitions <path-to-content> <path to json/yaml>
  nb ml store libraries <path to library content> <path to json/yaml>
  nb ml store runtimes <path to json/yaml>
  nb ml store experiments <path to json/yaml>
"""


MODEL_JSON = '{ "name": "digits",\n  "framework": {"name": "tensorflow", "version": "1.5"} }\n'
CONTENT = b"\x1f\x8b\x08\x00model bytes \x00\xff"


@pytest.fixture
def files(tmp_path):
    (tmp_path / "model.tgz").write_bytes(CONTENT)
    (tmp_path / "meta.json").write_text(MODEL_JSON)
    return tmp_path


def methods_and_paths(sandbox):
    """(method, path) of each service request."""
    return [(r["method"], r["path"]) for r in service_requests(sandbox)]


@pytest.mark.parametrize("words", [
    [],
    ["a", "b", "c", "d"],
    ["model.tgz"],
    ["model.tgz", "meta.json", "extra"],
    ["experiments"],
    ["experiments", "a", "b"],
    ["training-runs"],
    ["libraries", "model.tgz"],     # a keyword selects only its own form
    ["runtimes", "a", "b"],
    ["training-definitions", "x"],
])
def test_usage_forms_print_the_usage_and_send_nothing(sandbox, ml, files, words):
    code, out, err = ml("store", *words)
    assert (code, out, err) == (0, USAGE, "")
    assert sandbox.requests() == []


def test_model_from_files_uploads_streams_content_and_reports_the_id(sandbox, ml, files):
    sandbox.config(content_seconds=0)
    code, out, err = ml("store", "model.tgz", "meta.json")
    assert code == 0, err
    created = sandbox.requests("POST", MODELS)[0]
    model_id = sandbox.resources("models")[-1]["metadata"]["guid"]
    assert out == ("Starting to store ...\nOK\n"
                   "Model store successful. Model-ID is '%s'.\n" % model_id)
    # The document is decoded and re-encoded, members in byte order.
    assert created["body"] == '{"framework":{"name":"tensorflow","version":"1.5"},"name":"digits"}'
    assert created.header("ML-Instance-ID") == sandbox.env["ML_INSTANCE"]
    put = [r for r in sandbox.requests("PUT") if r["path"].startswith(MODELS)][0]
    assert put.raw_body == CONTENT
    assert put.header("Content-Type") == "application/octet-stream"
    # The upload reuses the create's authorization value.
    assert put.header("Authorization") == created.header("Authorization")
    assert put.header("ML-Instance-ID") == sandbox.env["ML_INSTANCE"]
    assert sandbox.content("models", model_id) == CONTENT
    assert methods_and_paths(sandbox) == [
        ("POST", MODELS), ("PUT", put["path"]), ("GET", MODELS + "/" + model_id)]


def test_polling_goes_on_through_uploading_states(sandbox, ml, files):
    sandbox.config(content_seconds=12)  # queries at 5 and 10 s see "uploading"
    code, out, err = ml("store", "model.tgz", "meta.json")
    assert code == 0, err
    assert out.count("Checking if content upload is complete ...\n") == 2
    assert out.endswith("OK\nModel store successful. Model-ID is '%s'.\n"
                        % sandbox.resources("models")[-1]["metadata"]["guid"])


def test_failed_content_removes_the_model_record(sandbox, ml, files):
    sandbox.config(content_seconds=0, content_final_state="failed")
    code, out, err = ml("store", "model.tgz", "meta.json")
    assert code == 0
    assert out == "Starting to store ...\n"
    assert err == "FAILED\nSave model failed. Try again later.\n\n"
    post, _put, _get, delete = methods_and_paths(sandbox)
    model_id = _get[1].rsplit("/", 1)[1]
    assert delete == ("DELETE", "/v3/qorix_instances/%s/published_models/%s"
                      % (sandbox.env["ML_INSTANCE"], model_id))
    assert all(m["metadata"]["guid"] != model_id for m in sandbox.resources("models"))


def test_rejected_upload_is_reported_and_leaves_the_record(sandbox, ml, files):
    sandbox.fault(path_prefix=MODELS + "/", method="PUT", status=413,
                  body='{"errors":[{"code":"too_large","message":"Content too large"}],"trace":"t-1"}')
    count = len(sandbox.resources("models"))
    code, out, err = ml("store", "model.tgz", "meta.json")
    assert code == 0
    assert out == "Starting to store ...\nTraceId: t-1\n"
    assert len(sandbox.resources("models")) == count + 1
    # The record left behind is named after the error report.
    model_id = sandbox.resources("models")[-1]["metadata"]["guid"]
    assert err == ("FAILED\nContent too large\n\n"
                   "The model '%s' was created, but its content was not stored. Delete it with "
                   "'nb ml delete models %s'.\n" % (model_id, model_id))
    assert [m for m, _ in methods_and_paths(sandbox)] == ["POST", "PUT"]


@pytest.mark.parametrize("order", ["content", "document"])
def test_unreadable_files_stop_before_any_request(sandbox, ml, files, order):
    words = ["missing.tgz", "missing.json"] if order == "content" else ["model.tgz", "missing.json"]
    code, out, err = ml("store", *words)
    assert code == 1
    assert out == "Could not read the following file '%s'.\n" % words[0 if order == "content" else 1]
    assert sandbox.requests() == []


def test_document_that_is_not_an_object_stops_after_the_progress_line(sandbox, ml, files):
    (files / "list.yml").write_text("- 1\n- 2\n")
    code, out, _ = ml("store", "model.tgz", "list.yml")
    assert (code, out) == (1, "Starting to store ...\n")
    assert sandbox.requests("POST") == []


def test_store_from_run_builds_the_content_location(sandbox, ml):
    code, out, err = ml("store", "training-runs", SEED_RUN)
    assert code == 0, err
    post = sandbox.requests("POST", MODELS)[0]
    body = post.json()
    run = [r for r in sandbox.resources("training_runs") if r["metadata"]["guid"] == SEED_RUN][0]
    ref = run["entity"]["training_results_reference"]
    assert body == {
        "name": SEED_RUN, "description": "saved from CLI",
        "framework": run["entity"]["model_definition"]["framework"],
        "content_location": {"connection": ref["connection"], "type": ref["type"],
                             "source": {"bucket": ref["location"]["bucket"], "path": SEED_RUN}}}
    assert post["body"] == json.dumps(body, sort_keys=True, separators=(",", ":"))
    model_id = sandbox.resources("models")[-1]["metadata"]["guid"]
    assert out == ("Starting to store the training-run '%s' ...\nOK\n"
                   "Model store successful. Model-ID is '%s'.\n" % (SEED_RUN, model_id))
    assert post.header("ML-Instance-ID") is None
    assert [m for m, _ in methods_and_paths(sandbox)] == ["GET", "POST"]


def test_store_from_run_with_document_keeps_its_members(sandbox, ml, tmp_path):
    run = {"metadata": {"guid": "run-target", "url": "u", "created_at": "2020"},
           "entity": {"model_definition": {"name": "n"},
                      "training_results_reference": {
                          "type": "s3", "connection": {"endpoint_url": "e"},
                          "location": "not an object", "target": {"bucket": "from-target"}}}}
    sandbox.add_resources("training_runs", [run])
    (tmp_path / "meta.yml").write_text(
        "name: mine\ndescription: my model\ncontent_location: {type: old}\n")
    code, out, err = ml("store", "training-runs", "run-target", "meta.yml")
    assert code == 0, err
    assert sandbox.requests("POST", MODELS)[0].json() == {
        "name": "mine", "description": "my model",
        "content_location": {"connection": {"endpoint_url": "e"}, "type": "s3",
                             "source": {"bucket": "from-target", "path": "run-target"}}}


def test_store_from_unknown_run_reports_and_still_sends_the_store(sandbox, ml):
    code, out, err = ml("store", "training-runs", "no-such-run")
    assert code == 0
    assert err.startswith("FAILED\n")
    post = sandbox.requests("POST", MODELS)[0]
    assert post.json() == {"name": "no-such-run", "description": "saved from CLI",
                           "content_location": {}}
    # The sandbox refuses an empty content location: a second report.
    assert err.count("FAILED") == 2


EXPERIMENT_JSON = (
    '{"settings": {"name": "exp", "description": "a<b"},\n'
    ' "training_references": [{"name": "m1", "training_definition_url": "https://d/1"}],\n'
    ' "training_results_reference": {"target": {"bucket": "out"}}}\n')


def test_store_experiment_json_is_sent_byte_for_byte(sandbox, ml, tmp_path):
    text = EXPERIMENT_JSON
    (tmp_path / "exp.json").write_text(text)
    code, out, err = ml("store", "experiments", "exp.json")
    assert code == 0, err
    post = sandbox.requests("POST", "/v3/experiments")[0]
    assert post["body"] == text
    assert post.header("ML-Instance-ID") == sandbox.env["ML_INSTANCE"]
    new_id = sandbox.resources("experiments")[-1]["metadata"]["guid"]
    assert out == "Creating experiment ...\nOK\nExperiment created with ID '%s'\n" % new_id


def test_store_experiment_with_leading_blank_is_read_as_yaml(sandbox, ml, tmp_path):
    (tmp_path / "exp.json").write_text(" " + EXPERIMENT_JSON)
    code, _, err = ml("store", "experiments", "exp.json")
    assert code == 0, err
    assert sandbox.requests("POST", "/v3/experiments")[0]["body"] == (
        '{"settings":{"description":"a\\u003cb","name":"exp"},"training_references":'
        '[{"name":"m1","training_definition_url":"https://d/1"}],'
        '"training_results_reference":{"target":{"bucket":"out"}}}')


def test_store_training_definition_uploads_the_archive(sandbox, ml, tmp_path):
    (tmp_path / "def.zip").write_bytes(b"PK\x03\x04 archive \xff")
    (tmp_path / "def.yml").write_text(
        "name: d1\ndescription: x\nframework:\n  name: tensorflow\n  version: '1.5'\n"
        "  runtimes: {name: python, version: '3.5'}\n")
    code, out, err = ml("store", "training-definitions", "def.zip", "def.yml")
    assert code == 0, err
    definition = sandbox.resources("training_definitions")[-1]
    def_id = definition["metadata"]["guid"]
    ver_id = definition["entity"]["training_definition_version"]["guid"]
    assert out == ("Creating training-definition ...\nOK\n"
                   "training-definition ID is '%s' and version ID is '%s'\n" % (def_id, ver_id))
    assert sandbox.content("training_definitions", "%s/%s" % (def_id, ver_id)) == \
        b"PK\x03\x04 archive \xff"


def test_store_library_creates_then_uploads(sandbox, ml, tmp_path):
    (tmp_path / "lib.tgz").write_bytes(b"\x1f\x8blibrary")
    (tmp_path / "lib.yml").write_text(
        "name: mylib\nversion: '2.0'\nplatform: {name: python, versions: ['3.6']}\n")
    code, out, err = ml("store", "libraries", "lib.tgz", "lib.yml")
    assert code == 0, err
    lib_id = sandbox.resources("libraries")[-1]["metadata"]["guid"]
    assert out == "Starting to create a library ...\nOK\nCreated Library with ID '%s'\n" % lib_id
    assert sandbox.requests("POST", "/v3/libraries")[0]["body"] == (
        '{"name":"mylib","platform":{"name":"python","versions":["3.6"]},"version":"2.0"}')
    put = sandbox.requests("PUT", "/v3/libraries/%s/content" % lib_id)[0]
    assert put.header("Content-Type") == "application/gzip"
    assert sandbox.content("libraries", lib_id) == b"\x1f\x8blibrary"


def test_store_runtime_creates_the_record_alone(sandbox, ml, tmp_path):
    (tmp_path / "rt.json").write_text(
        '{"platform": {"version": "3.5", "name": "python"}, "name": "rt1"}')
    code, out, err = ml("store", "runtimes", "rt.json")
    assert code == 0, err
    rt_id = sandbox.resources("runtimes")[-1]["metadata"]["guid"]
    assert out == ("Starting to create a runtime...\nOK\n"
                   "Runtime created with ID '%s'\n" % rt_id)
    assert sandbox.requests("POST", "/v3/runtimes")[0]["body"] == (
        '{"name":"rt1","platform":{"name":"python","version":"3.5"}}')
    assert [r["method"] for r in sandbox.requests() if r["path"].startswith("/v3/runtimes")] == ["POST"]
