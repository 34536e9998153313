"""The train command against the sandbox: the three requests of the content
form, the stored-definition form, usage texts and the failure paths."""

import json
import os

import pytest
from helpers import TD, pairs, service_requests

SEED_DEF = "8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d01"
SEED_VER = "8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5df1"
SEED_DEFS = {"8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d0%d" % i for i in range(1, 5)}

USAGE = ("Incorrect usage.\n"
         "NAME:\n"
         "   train - Start training\n"
         "USAGE:\n"
         "   nb ml train <path to content for upload> <path to json/yml>\n"
         "   nb ml train training-definitions <training-definition-ID> "
         "<training-definition-version-ID> <path to json/yaml>\n")

MANIFEST_YML = """\
model_definition:
  name: mnist-run
  framework:
    name: tensorflow
    version: 1
    runtimes:
      name: python
      version: "3.5"
  execution:
    command: python3 train.py --epochs 2
    compute_configuration:
      name: k80
training_data_reference:
  name: training-data
  connection:
    endpoint_url: https://s3.example
    access_key_id: key
    secret_access_key: secret
  source:
    bucket: mnist-in
  type: s3
training_results_reference:
  name: results
  connection:
    endpoint_url: https://s3.example
    access_key_id: key
    secret_access_key: secret
  target:
    bucket: mnist-out
  type: s3
"""

DATA_CONNECTION = {"access_key_id": "key", "endpoint_url": "https://s3.example",
                   "secret_access_key": "secret"}

# The same manifest as data, for JSON files.
MANIFEST = {
    "model_definition": {
        "name": "mnist-run",
        "framework": {"name": "tensorflow", "version": 1,
                      "runtimes": {"name": "python", "version": "3.5"}},
        "execution": {"command": "python3 train.py --epochs 2",
                      "compute_configuration": {"name": "k80"}},
    },
    "training_data_reference": {"name": "training-data", "connection": DATA_CONNECTION,
                                "source": {"bucket": "mnist-in"}, "type": "s3"},
    "training_results_reference": {"name": "results", "connection": DATA_CONNECTION,
                                   "target": {"bucket": "mnist-out"}, "type": "s3"},
}

REFUSAL = '{"errors":[{"code":"refused","message":"Refused <here> & now"}],"trace":"trace-7"}'
REFUSAL_OUTPUT = ("FAILED\nRefused <here> & now\n\n", "TraceId: trace-7\n")


def keys(members):
    return [k for k, _ in members]


@pytest.fixture
def files(tmp_path):
    """An archive with bytes of every value, and the YAML manifest."""
    archive = tmp_path / "model.zip"
    archive.write_bytes(b"PK\x03\x04" + bytes(range(256)) * 1200 + os.urandom(4096))
    (tmp_path / "manifest.yml").write_text(MANIFEST_YML)
    return archive


def write_manifest(path, **model_definition):
    manifest = json.loads(json.dumps(MANIFEST))
    manifest["model_definition"].update(model_definition)
    path.write_text(json.dumps(manifest, indent=2))
    return path


def new_run_ids(sandbox):
    seeded = {"training-mnist0001", "training-mnist0002", "training-cifar0003",
              "training-broken004", "training-stopped05"}
    return [r["metadata"]["guid"] for r in sandbox.resources("training_runs")
            if r["metadata"]["guid"] not in seeded]


def test_content_form_creates_uploads_and_starts(sandbox, ml, files):
    code, out, err = ml("train", "model.zip", "manifest.yml", "ignored-word")
    (run_id,) = new_run_ids(sandbox)
    assert (code, out, err) == (0, "Starting to train ...\nOK\nModel-ID is '%s'\n" % run_id, "")

    create, upload, start = service_requests(sandbox)
    assert (create["method"], create["path"], create["status"]) == ("POST", TD, 201)
    for request in (create, upload, start):
        assert request.header("ML-Instance-ID") == sandbox.env["ML_INSTANCE"]
        assert request.header("X-Qorix-User-Client") == "CLI"

    # The definition: members in their fixed order, the data reference with
    # source.type added, the numeric version as text, the runtime as a list.
    body = pairs(create["body"])
    assert keys(body) == ["name", "description", "framework", "training_data_reference"]
    assert keys(body[2][1]) == ["name", "version", "runtimes"]
    assert create.json() == {
        "name": "mnist-run",
        "description": "Simple DL experiment",
        "framework": {"name": "tensorflow", "version": "1.0",
                      "runtimes": [{"name": "python", "version": "3.5"}]},
        "training_data_reference": [{"name": "training-data", "connection": DATA_CONNECTION,
                                     "source": {"bucket": "mnist-in", "type": "s3"}, "type": "s3"}],
    }
    (created,) = [d for d in sandbox.resources("training_definitions")
                  if d["metadata"]["guid"] not in SEED_DEFS]
    def_id = created["metadata"]["guid"]
    ver_id = created["entity"]["training_definition_version"]["guid"]

    # The upload: the archive's exact bytes, with the create request's token.
    assert upload["method"] == "PUT"
    assert upload["path"] == "%s/%s/versions/%s/content" % (TD, def_id, ver_id)
    assert upload.header("Content-Type") == "application/octet-stream"
    assert upload.header("Authorization") == create.header("Authorization")
    assert upload.raw_body == files.read_bytes()
    assert sandbox.content("training_definitions", "%s/%s" % (def_id, ver_id)) == files.read_bytes()

    # The run: the manifest with the definition's address, source untouched.
    assert (start["method"], start["path"], start["status"]) == ("POST", "/v3/models", 202)
    assert start.header("Content-Type") == "application/json"
    run = start.json()
    md = run["model_definition"]
    assert md["definition_href"] == "%s%s/%s/versions/%s" % (sandbox.base_url, TD, def_id, ver_id)
    assert md["framework"] == {"name": "tensorflow", "version": "1.0",
                               "runtimes": [{"name": "python", "version": "3.5"}]}
    assert md["execution"] == {"command": "python3 train.py --epochs 2",
                               "compute_configuration": {"name": "k80"}}
    assert run["training_data_reference"]["source"] == {"bucket": "mnist-in"}
    assert run["training_results_reference"]["target"] == {"bucket": "mnist-out"}


def test_stored_definition_form_starts_the_run_only(sandbox, ml, tmp_path):
    framework = {"name": "tensorflow", "version": "1"}
    write_manifest(tmp_path / "run.json", framework=framework, description="kept")
    code, out, err = ml("train", "training-definitions", SEED_DEF, SEED_VER, "run.json")
    (run_id,) = new_run_ids(sandbox)
    assert (code, out, err) == (0, "OK\nModel-ID is '%s'\n" % run_id, "")
    (start,) = service_requests(sandbox)
    md = start.json()["model_definition"]
    assert md["definition_href"] == "%s%s/%s/versions/%s" % (sandbox.base_url, TD, SEED_DEF, SEED_VER)
    assert md["framework"] == framework and md["description"] == "kept"
    assert not sandbox.requests(path=TD)


def test_run_answered_with_200_succeeds_like_202(sandbox, ml, tmp_path):
    write_manifest(tmp_path / "run.json")
    sandbox.fault("/v3/models", method="POST", status=200,
                  body='{"metadata":{"guid":"training-from200"},"entity":{}}')
    assert ml("train", "training-definitions", SEED_DEF, SEED_VER, "run.json") == \
        (0, "OK\nModel-ID is 'training-from200'\n", "")


def test_typed_ids_stay_one_path_segment(sandbox, ml, tmp_path):
    write_manifest(tmp_path / "run.json")
    code, out, err = ml("train", "training-definitions", "a/../b", "v?x=1", "run.json")
    (start,) = service_requests(sandbox)
    href = start.json()["model_definition"]["definition_href"]
    assert href == "%s%s/a%%2F..%%2Fb/versions/v%%3Fx%%3D1" % (sandbox.base_url, TD)
    assert code == 0 and out.startswith("TraceId: ")
    assert err.startswith("FAILED\nThe training definition version '%s' does not exist." % href)


@pytest.mark.parametrize("args", [
    [], ["model.zip"], ["a", "b", "c", "d", "e"],
    ["training-definitions", "abc", "def"],
    ["training-definitions", "manifest.yml"],
])
def test_malformed_command_lines_print_the_usage(sandbox, ml, files, args):
    assert ml("train", *args) == (0, USAGE, "")
    assert sandbox.requests() == []


@pytest.mark.parametrize("fault, sent, left_behind", [
    ({"path": TD, "method": "POST"}, ["POST " + TD], 0),
    ({"path_prefix": TD + "/", "method": "PUT"}, ["POST " + TD, "PUT"], 1),
    ({"path": "/v3/models", "method": "POST"}, ["POST " + TD, "PUT", "POST /v3/models"], 1),
], ids=["create-refused", "upload-refused", "run-refused"])
def test_a_refused_request_ends_the_command(sandbox, ml, files, fault, sent, left_behind):
    sandbox.fault(status=400, body=REFUSAL, **fault)
    code, out, err = ml("train", "model.zip", "manifest.yml")
    assert (code, out) == (0, "Starting to train ...\n" + REFUSAL_OUTPUT[1])
    requests = ["%s %s" % (r["method"], r["path"]) for r in service_requests(sandbox)]
    assert [r if r.startswith("POST") else "PUT" for r in requests] == sent
    assert new_run_ids(sandbox) == []
    # A definition created before a failed step stays on the service, and
    # a line after the error report names it.
    created = [d for d in sandbox.resources("training_definitions")
               if d["metadata"]["guid"] not in SEED_DEFS]
    assert len(created) == left_behind
    assert err.startswith(REFUSAL_OUTPUT[0])
    note = err[len(REFUSAL_OUTPUT[0]):]
    if not created:
        assert note == ""
    else:
        def_id = created[0]["metadata"]["guid"]
        assert note.startswith("The training definition '%s' " % def_id)
        assert note.endswith("'nb ml delete training-definitions %s'.\n" % def_id)


def test_invalid_manifest_is_reported_and_nothing_sent(sandbox, ml, files, tmp_path):
    manifest = json.loads(json.dumps(MANIFEST))
    manifest["model_definition"]["execution"]["compute_configuration"]["name"] = "K80"
    (tmp_path / "bad.json").write_text(json.dumps(manifest))
    for args in (["model.zip", "bad.json"], ["training-definitions", SEED_DEF, SEED_VER, "bad.json"]):
        assert ml("train", *args) == (
            0, "", "FAILED\nManifest Error: The value of compute_configuration name should be "
                   "either k80, k80x2, k80x4, p100, p100x2, v100, v100x2\n\n")
    assert sandbox.requests() == []


def test_unreadable_archive_stops_before_any_request(sandbox, ml, files, tmp_path):
    (tmp_path / "folder.zip").mkdir()
    for archive in ("missing.zip", "folder.zip"):
        reason = "No such file or directory" if archive == "missing.zip" else "Is a directory"
        assert ml("train", archive, "manifest.yml") == (
            1, "Could not read the following file '%s'.\n" % archive,
            "%s: %s\n" % (archive, reason))
    assert sandbox.requests() == []
