"""Runtimes: list, show, update, content upload, download, delete."""

import pytest
from helpers import AUTHORIZATION_FAILED, service_requests

RT = "0f3e2d1c-7b6a-4958-8a7b-6c5d4e3f2a01"

USAGE = """Incorrect usage.
NAME:
   runtimes - Download content from(to the present working directory)/Update a runtime stored in Qorix Repository
USAGE:
   nb ml runtimes download RUNTIME-ID
   nb ml runtimes upload RUNTIME-ID <path to .sbt/.yml file>
   nb ml runtimes update RUNTIME-ID <path to update json/yaml>
"""


def runtime(guid, created, name="rt", libraries=("https://l/1", "https://l/2")):
    return {"metadata": {"guid": guid, "url": "https://x/" + guid, "created_at": created},
            "entity": {"name": name, "description": "desc",
                       "platform": {"name": "python", "version": "3.5"},
                       "content_url": "https://x/%s/content" % guid,
                       "custom_libraries": [{"url": u} for u in libraries]}}


@pytest.mark.parametrize("words", [[], ["download"], ["upload", "a"], ["update", "a", "b", "c"],
                                   ["start", "x"]])
def test_usage(sandbox, ml, words):
    assert ml("runtimes", *words) == (0, USAGE, "")
    assert sandbox.requests() == []


def test_list_and_show(sandbox, ml, tmp_path):
    sandbox.put_resources("runtimes", [runtime("r2", "2020-02", name="two", libraries=[]),
                                       runtime("r1", "2020-01", name="one")])
    code, out, err = ml("list", "runtimes")
    assert code == 0, err
    assert [l.split() for l in out.splitlines()] == [
        ["Fetching", "all", "the", "runtimes", "..."],
        ["SI", "No", "Runtime", "Id", "Name", "platform", "created_at"],
        ["1", "r1", "one", "python-3.5", "2020-01"], ["2", "r2", "two", "python-3.5", "2020-02"],
        [], ["2", "records", "found."], ["OK"], ["List", "all", "runtimes", "successful"]]
    code, out, err = ml("show", "runtimes", "r1")
    assert code == 0, err
    lines = out.splitlines()
    assert lines[0] == "Fetching the runtimes details with RUNTIME-ID 'r1' ..."
    assert [l.rstrip().split(None, 1) for l in lines[1:]] == [
        ["RuntimeId", "r1"], ["url", "https://x/r1"], ["created_at", "2020-01"],
        ["Name", "one"], ["Description", "desc"], ["platform", "python-3.5"],
        ["content_url", "https://x/r1/content"],
        ["custom_libraries", "https://l/1, https://l/2"], ["OK"],
        ["Show", "runtime details successful"]]
    # No custom libraries: show and download stop, the listing above did not.
    sandbox.set_content("runtimes", "r2", b"spec", "text/plain")
    for words in (["show", "runtimes", "r2"], ["runtimes", "download", "r2"]):
        code, out, _ = ml(*words)
        assert code == 1
        assert "OK" not in out.splitlines()
    assert not any(p.name.endswith(".txt") for p in tmp_path.iterdir())


def test_upload_sends_the_file_as_plain_text(sandbox, ml, tmp_path):
    (tmp_path / "spec.yml").write_bytes(b"name: x\npackages: [numpy]\n")
    code, out, err = ml("runtimes", "upload", RT, "spec.yml")
    assert (code, err) == (0, "")
    assert out == "OK\nRuntimes upload content to ID '%s' successful\n" % RT
    put = sandbox.requests("PUT")[0]
    assert put.raw_body == b"name: x\npackages: [numpy]\n"
    assert put.header("Content-Type") == "text/plain"
    assert put.header("ML-Instance-ID") == sandbox.env["ML_INSTANCE"]


def test_upload_without_a_token_sends_no_content(sandbox, ml, tmp_path):
    (tmp_path / "spec.yml").write_text("x")
    code, out, err = ml("runtimes", "upload", RT, "spec.yml", env={"ML_PASSWORD": "wrong"})
    assert (code, err) == (0, AUTHORIZATION_FAILED)
    assert sandbox.requests("PUT") == []


def test_download_writes_name_txt(sandbox, ml, tmp_path):
    code, out, err = ml("runtimes", "download", RT)
    assert (code, err) == (0, "")
    assert out == ("Downloading runtimes content with RUNTIMES-ID '%s' ...\nOK\n"
                   "Runtime content runtime-python-3.5.txt downloaded successfully.\n" % RT)
    assert [p.name for p in tmp_path.iterdir()] == ["runtime-python-3.5.txt"]
    assert (tmp_path / "runtime-python-3.5.txt").read_bytes() == sandbox.content("runtimes", RT)
    content_get = service_requests(sandbox, "GET")[0]
    assert content_get.header("Accept") == "text/plain"
    assert content_get.header("Content-Type") == "text/plain"


@pytest.mark.parametrize("name", ["../up", "sub/dir", "nul\x01"])
def test_download_refuses_unsafe_names(sandbox, ml, tmp_path, name):
    sandbox.put_resources("runtimes", [runtime("r1", "2020-01", name=name)])
    sandbox.set_content("runtimes", "r1", b"spec", "text/plain")
    work = tmp_path / "work"
    work.mkdir()
    code, _, err = ml("runtimes", "download", "r1", cwd=work)
    assert code == 0
    assert err.startswith("FAILED\nThe runtime's name cannot be used as a file name")
    assert list(tmp_path.rglob("*")) == [work]


def test_download_with_failed_metadata_read_writes_nothing(sandbox, ml, tmp_path):
    sandbox.fault(path="/v3/runtimes/" + RT, method="GET", status=500)
    code, out, err = ml("runtimes", "download", RT)
    assert code == 0
    assert err.startswith("FAILED\n")
    assert list(tmp_path.iterdir()) == []


def test_update_and_delete(sandbox, ml, tmp_path):
    text = '[{"op": "replace", "path": "/description", "value": "newer"}]'
    (tmp_path / "patch.json").write_text(text)
    code, out, err = ml("runtimes", "update", RT, "patch.json")
    assert (code, err) == (0, "")
    assert out == ("Updating the runtimes metadata with ID '%s' ...\nOK\n"
                   "Runtime with ID '%s' is updated successfully\n" % (RT, RT))
    # Read as YAML (its first byte is not "{") and re-encoded.
    assert sandbox.requests("PATCH")[0]["body"] == (
        '[{"op":"replace","path":"/description","value":"newer"}]')
    code, out, err = ml("delete", "runtimes", RT)
    assert (code, err) == (0, "")
    assert out == "Deleting the runtimes resource '%s' ...\nOK\nDelete runtime successful\n" % RT
    assert sandbox.resources("runtimes") == []
