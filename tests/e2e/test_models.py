"""Stored models: list, show, delete, and the download of metadata and
content into the current directory."""

import gzip
import os

import pytest
from helpers import service_requests

SEED_MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01"
SEED_FROM_RUN = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a02"

USAGE = """Incorrect usage.
NAME:
   models - Download model from(both metadata and content of the model to the present working directory) Qorix repository
USAGE:
   nb ml models download MODEL-ID
"""


def model(guid, created, name="m", model_type="t", **entity):
    return {"metadata": {"guid": guid, "url": "https://x/" + guid, "created_at": created},
            "entity": dict(entity, name=name, model_type=model_type,
                           model_version={"guid": "v-" + guid})}


@pytest.mark.parametrize("words", [[], ["download"], ["download", "a", "b"], ["get", "x"]])
def test_usage(sandbox, ml, words):
    assert ml("models", *words) == (0, USAGE, "")
    assert sandbox.requests() == []


def test_list_sorts_by_creation_keeping_ties_in_reply_order(sandbox, ml):
    sandbox.put_resources("models", [
        model("m3", "2020-03", name="third"), model("m1", "2020-01", name="first"),
        model("m2b", "2020-02", name="tie-a"), model("m2a", "2020-02", name="tie-b")])
    code, out, err = ml("list", "models")
    assert code == 0, err
    lines = out.splitlines()
    assert lines[0] == "Fetching the list of models ..."
    assert lines[1].split() == ["SI", "No", "Model", "Id", "Model", "Type", "Model", "Name",
                                "created_at"]
    assert [l.split()[:2] for l in lines[2:6]] == [["1", "m1"], ["2", "m2b"], ["3", "m2a"],
                                                    ["4", "m3"]]
    assert lines[6:] == ["", "4 records found.", "OK", "List models successful"]
    path = service_requests(sandbox, "GET")[-1]["path"]
    assert path == "/v3/qorix_instances/%s/published_models" % sandbox.env["ML_INSTANCE"]


def test_list_of_none(sandbox, ml):
    sandbox.put_resources("models", [])
    code, out, _ = ml("list", "models")
    assert out.splitlines()[2:] == ["", "0 records found.", "OK", "List models successful"]


@pytest.mark.parametrize("extra, rows", [
    ({"runtime_environment": "python-3.5", "runtime": {"url": "https://rt"}},
     [["Runtime", "python-3.5"], ["runtime_url", "https://rt"]]),
    ({"runtime": "not an object"}, []),
    ({}, []),
])
def test_show_adds_optional_rows(sandbox, ml, extra, rows):
    sandbox.put_resources("models", [model("m1", "2020-01", name="digits", **extra)])
    code, out, err = ml("show", "models", "m1")
    assert code == 0, err
    lines = [l.split() for l in out.splitlines()]
    assert out.splitlines()[0] == "Fetching the model details with MODEL-ID 'm1' ..."
    assert lines[1:] == [["ModelId", "m1"], ["url", "https://x/m1"], ["Name", "digits"],
                         ["Type", "t"]] + rows + [["Created", "at", "2020-01"], ["OK"],
                                                  ["Show", "model", "details", "successful"]]


def test_delete(sandbox, ml):
    code, out, err = ml("delete", "models", SEED_MODEL)
    assert (code, err) == (0, "")
    assert out == "Deleting the model '%s' ...\nOK\nDelete model successful\n" % SEED_MODEL
    assert all(m["metadata"]["guid"] != SEED_MODEL for m in sandbox.resources("models"))


def test_delete_unknown_is_reported(sandbox, ml):
    code, out, err = ml("delete", "models", "a/b")
    assert code == 0
    assert err.startswith("FAILED\n")
    assert service_requests(sandbox, "DELETE")[0]["path"].endswith("/published_models/a%2Fb")


def test_download_writes_metadata_and_content(sandbox, ml, tmp_path):
    code, out, err = ml("models", "download", SEED_MODEL)
    assert (code, err) == (0, "")
    assert out == (
        "Downloading model metadata with MODEL-ID '{0}' ...\nOK\n"
        "Model metadata {0}-meta.txt downloaded successfully.\n"
        "Downloading model files content with MODEL-ID '{0}' ...\nOK\n"
        "Model content {0}-content.gzip downloaded successfully.\n").format(SEED_MODEL)
    meta = (tmp_path / (SEED_MODEL + "-meta.txt")).read_text()
    assert meta == ('{"author":{"name":"sandbox"},"description":"Handwritten digit classifier",'
                    '"framework":{"name":"tensorflow","runtimes":[{"name":"python","version":'
                    '"3.5"}],"version":"1.5"},"model_type":"tensorflow-1.5",'
                    '"name":"mnist-classifier","tags":[{"description":"sample","value":"mnist"}]}')
    content = (tmp_path / (SEED_MODEL + "-content.gzip")).read_bytes()
    assert content == sandbox.content("models", SEED_MODEL)
    assert gzip.decompress(content) == b"saved_model.pb\n"
    mask = os.umask(0)
    os.umask(mask)
    # the metadata can hold the object store's keys: the user's alone
    assert (tmp_path / (SEED_MODEL + "-meta.txt")).stat().st_mode & 0o777 == 0o600 & ~mask
    assert (tmp_path / (SEED_MODEL + "-content.gzip")).stat().st_mode & 0o777 == 0o666 & ~mask
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        [SEED_MODEL + "-meta.txt", SEED_MODEL + "-content.gzip"])
    meta_get, content_get = service_requests(sandbox, "GET")[-2:]
    assert meta_get.header("Accept") == "application/json"
    assert content_get.header("Accept") == "application/gzip"
    assert content_get.header("Content-Type") == "application/gzip"


def test_download_metadata_has_only_the_listed_members(sandbox, ml, tmp_path):
    sandbox.put_resources("models", [{
        "metadata": {"guid": "m1", "url": "u", "created_at": "c"},
        "entity": {"name": "n", "content_location": {"type": "s3"}, "model_version": {},
                   "other": 1}}])
    sandbox.set_content("models", "m1", b"raw", "application/gzip")
    code, _, err = ml("models", "download", "m1")
    assert code == 0, err
    assert (tmp_path / "m1-meta.txt").read_bytes() == b'{"content_location":{"type":"s3"},"name":"n"}'
    assert (tmp_path / "m1-content.gzip").read_bytes() == b"raw"


def test_download_member_of_another_kind_stops_before_writing(sandbox, ml, tmp_path):
    sandbox.put_resources("models", [{
        "metadata": {"guid": "m1", "url": "u", "created_at": "c"},
        "entity": {"name": "n", "size": 12}}])
    code, _, _ = ml("models", "download", "m1")
    assert code == 1
    assert list(tmp_path.iterdir()) == []


def test_failed_content_download_leaves_an_existing_file_intact(sandbox, ml, tmp_path):
    target = tmp_path / (SEED_MODEL + "-content.gzip")
    target.write_bytes(b"previous good download")
    sandbox.fault(path="/v3/ml_assets/models/%s/content" % SEED_MODEL, method="GET",
                  action="short_body", status=200, body="partial", content_type="application/gzip",
                  times=0)
    code, out, _ = ml("models", "download", SEED_MODEL)
    assert code == 1
    assert target.read_bytes() == b"previous good download"
    # The metadata file written before stays; no temporary file is left.
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        [SEED_MODEL + "-meta.txt", SEED_MODEL + "-content.gzip"])


def test_refused_metadata_is_followed_by_the_content_download(sandbox, ml, tmp_path):
    sandbox.fault(path="/v3/ml_assets/models/" + SEED_MODEL, method="GET", status=404)
    code, out, err = ml("models", "download", SEED_MODEL)
    assert code == 0
    assert err.startswith("FAILED\n")
    assert out.endswith("Model content %s-content.gzip downloaded successfully.\n" % SEED_MODEL)
    assert [p.name for p in tmp_path.iterdir()] == [SEED_MODEL + "-content.gzip"]
