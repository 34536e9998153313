"""Libraries: list, show, update, content replacement, download, delete."""

import pytest
from helpers import service_requests

LIB = "46dc9cf1-252f-424b-b52d-5cdd98149801"

USAGE = """Incorrect usage.
NAME:
   libraries - Download content from(to the present working directory)/Update a library stored in Qorix Repository
USAGE:
   nb ml libraries download LIBRARY-ID
   nb ml libraries update LIBRARY-ID <path to update json/yaml>
   nb ml libraries update-content LIBRARY-ID <path to content>
"""


def library(guid, created, name="lib", version="1.0", versions=("3.5", "3.6")):
    return {"metadata": {"guid": guid, "url": "https://x/" + guid, "created_at": created},
            "entity": {"name": name, "description": "desc", "version": version,
                       "platform": {"name": "python", "versions": list(versions)}}}


@pytest.mark.parametrize("words", [[], ["download"], ["update", "a"], ["update-content", "a"],
                                   ["update-content", "a", "b", "c"], ["upload", "a", "b"]])
def test_usage(sandbox, ml, words):
    assert ml("libraries", *words) == (0, USAGE, "")
    assert sandbox.requests() == []


def test_list_and_show(sandbox, ml):
    sandbox.put_resources("libraries", [library("l2", "2020-02", name="two", versions=["2.7"]),
                                        library("l1", "2020-01", name="one")])
    code, out, err = ml("list", "libraries")
    assert code == 0, err
    assert [l.split() for l in out.splitlines()] == [
        ["Fetching", "all", "the", "libraries", "..."],
        ["SI", "No", "Library", "Id", "Name", "Version", "platform", "created_at"],
        ["1", "l1", "one", "1.0", "python-3.5,3.6", "2020-01"],
        ["2", "l2", "two", "1.0", "python-2.7", "2020-02"],
        [], ["2", "records", "found."], ["OK"], ["List", "all", "libraries", "successful"]]
    code, out, err = ml("show", "libraries", "l1")
    assert code == 0, err
    assert [l.split() for l in out.splitlines()] == [
        ["Fetching", "the", "library", "details", "with", "LIBRARY-ID", "'l1'", "..."],
        ["LibraryId", "l1"], ["url", "https://x/l1"], ["created_at", "2020-01"],
        ["Name", "one"], ["Description", "desc"], ["version", "1.0"],
        ["platform", "python-3.5,3.6"], ["OK"], ["Show", "library", "details", "successful"]]


@pytest.mark.parametrize("words", [["list", "libraries"], ["show", "libraries", "l1"],
                                   ["libraries", "download", "l1"]])
def test_empty_platform_versions_stop(sandbox, ml, tmp_path, words):
    sandbox.put_resources("libraries", [library("l1", "2020-01", versions=[])])
    sandbox.set_content("libraries", "l1", b"x", "application/gzip")
    code, out, _ = ml(*words)
    assert code == 1
    assert "OK" not in out.splitlines()
    assert list(tmp_path.iterdir()) == []


def test_download_writes_name_version_gzip(sandbox, ml, tmp_path):
    sandbox.put_resources("libraries", [library("l1", "2020-01", name="mylib", version="1.0")])
    sandbox.set_content("libraries", "l1", b"\x1f\x8b gzip \x00 bytes", "application/gzip")
    code, out, err = ml("libraries", "download", "l1")
    assert (code, err) == (0, "")
    assert out == ("Downloading library content with LIBRARY-ID 'l1' ...\nOK\n"
                   "Library content mylib-1.0.gzip downloaded successfully.\n")
    assert [p.name for p in tmp_path.iterdir()] == ["mylib-1.0.gzip"]
    assert (tmp_path / "mylib-1.0.gzip").read_bytes() == b"\x1f\x8b gzip \x00 bytes"
    content_get, meta_get = service_requests(sandbox, "GET")
    assert content_get.header("Accept") == "application/gzip"
    assert content_get.header("Content-Type") == "application/gzip"
    assert meta_get["path"] == "/v3/libraries/l1"


@pytest.mark.parametrize("name, version", [
    ("../escape", "1.0"), ("a/b", "1"), ("lib", "../../x"), ("..", ""), ("bad\x1b[31m", "1"),
    ("back\\slash", "1")])
def test_download_refuses_unsafe_names_and_writes_nothing(sandbox, ml, tmp_path, name, version):
    work = tmp_path / "work"
    work.mkdir()
    sandbox.put_resources("libraries", [library("l1", "2020-01", name=name, version=version)])
    sandbox.set_content("libraries", "l1", b"payload", "application/gzip")
    code, out, err = ml("libraries", "download", "l1", cwd=work)
    assert code == 0
    assert out == "Downloading library content with LIBRARY-ID 'l1' ...\n"
    assert err.startswith("FAILED\nThe library's name or version cannot be used as a file name")
    assert list(tmp_path.rglob("*")) == [work]


def test_download_with_failed_metadata_read_writes_nothing(sandbox, ml, tmp_path):
    sandbox.fault(path="/v3/libraries/" + LIB, method="GET", status=404,
                  body='{"description": "gone"}', content_type="application/json")
    code, out, err = ml("libraries", "download", LIB)
    assert code == 0
    assert out == "Downloading library content with LIBRARY-ID '%s' ...\n" % LIB
    assert err == "FAILED\ngone\n\n"
    assert list(tmp_path.iterdir()) == []


def test_download_refused_content_is_reported(sandbox, ml, tmp_path):
    code, out, err = ml("libraries", "download", "no-such-library")
    assert code == 0
    assert err.startswith("FAILED\n")
    assert len(service_requests(sandbox, "GET")) == 1
    assert list(tmp_path.iterdir()) == []


def test_update_content_uploads_the_file_bytes(sandbox, ml, tmp_path):
    (tmp_path / "lib.tgz").write_bytes(b"\x1f\x8bnew content")
    code, out, err = ml("libraries", "update-content", LIB, "lib.tgz")
    assert (code, err) == (0, "")
    assert out == ("Updating library content for ID '%s'\nOK\n"
                   "Library content for ID '%s' updated successfully\n" % (LIB, LIB))
    put = sandbox.requests("PUT")[0]
    assert put.raw_body == b"\x1f\x8bnew content"
    assert put.header("Content-Type") == "application/gzip"
    assert put.header("ML-Instance-ID") == sandbox.env["ML_INSTANCE"]


def test_update_content_with_missing_file_stops(sandbox, ml):
    code, out, err = ml("libraries", "update-content", LIB, "nope.tgz")
    assert (code, out) == (1, "Could not read the following file 'nope.tgz'.\n")
    assert err.strip()
    assert sandbox.requests() == []


def test_update_metadata_and_delete(sandbox, ml, tmp_path):
    (tmp_path / "patch.yml").write_text("- op: replace\n  path: /description\n  value: newer\n")
    code, out, err = ml("libraries", "update", LIB, "patch.yml")
    assert (code, err) == (0, "")
    assert out == ("Updating the library metadata with ID '%s' ...\nOK\n"
                   "Library with ID '%s' is updated successfully\n" % (LIB, LIB))
    assert sandbox.requests("PATCH")[0]["body"] == (
        '[{"op":"replace","path":"/description","value":"newer"}]')
    assert sandbox.resources("libraries")[0]["entity"]["description"] == "newer"
    code, out, err = ml("delete", "libraries", LIB)
    assert (code, err) == (0, "")
    assert out == "Deleting library '%s' ...\nOK\nDelete library successful\n" % LIB
    assert sandbox.resources("libraries") == []
