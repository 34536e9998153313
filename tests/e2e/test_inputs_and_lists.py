"""Inputs from anywhere and mistakes recognised (a payload on standard input,
downloads into a directory, train's two files swapped, a misspelt manifest
key, JSON that does not parse), lists under finer control (--filter's three
tests, how many a limit left out, letter case, -o JSON) and stored results
that are missing. Standard output and exit status of every case the plugin
always had stay as they were; what is new goes to standard error."""

import json
import os
import zipfile

import pytest

from helpers import SEEDED_RUNS_LISTING, service_requests, table
from test_libraries import library
from test_models import SEED_MODEL
from test_score import SCORE_FILE, SCORE_PATH
from test_train import MANIFEST_YML
from test_deploy import MODEL as DEPLOY_MODEL, deployment_posts

# --- payloads from standard input ------------------------------------------------


def test_score_reads_the_payload_from_standard_input(ml, sandbox):
    code, out, err = ml("score", "-", input=SCORE_FILE)
    assert (code, err) == (0, "")
    assert out.endswith("OK\nScore request successful\n")
    [post] = [r for r in sandbox.requests("POST") if r["path"] == SCORE_PATH]
    assert json.loads(post["body"]) == json.loads(SCORE_FILE)["payload"]


def test_batch_deploy_reads_its_input_from_standard_input(ml, sandbox, tmp_path):
    (tmp_path / "batch.yml").write_text("input:\n  type: s3\n")
    from_file = ml("deploy", "-b", DEPLOY_MODEL, "nightly", "batch.yml")
    first = deployment_posts(sandbox)[-1]["body"]
    from_stdin = ml("deploy", "-b", DEPLOY_MODEL, "nightly", "-", input="input:\n  type: s3\n")
    assert from_stdin[0] == from_file[0] == 0
    assert deployment_posts(sandbox)[-1]["body"] == first


@pytest.mark.parametrize("payload, out, place", [
    ("", "Cannot unmarshal the json\n", "<stdin>:1:1: "),
    ('{"modelId": "m",\n "payload": x}', "Cannot unmarshal the json\n", "<stdin>:2:13: "),
    ("[1, 2]", "Cannot unmarshal the json\n", None),
], ids=["empty", "broken-json", "not-an-object"])
def test_score_from_standard_input_refused_before_any_request(ml, sandbox, payload, out, place):
    sandbox.clear_requests()
    code, got, err = ml("score", "-", input=payload)
    assert (code, got) == (1, out)
    if place:
        assert err.startswith(place), err
    else:
        assert err.strip()
    assert service_requests(sandbox) == []


@pytest.mark.parametrize("content, place", [
    ('{"modelId": "m",\n  "payload": {"a": 1,}}', "score.json:2:22: "),
    ('{"modelId": "m"', "score.json:1:15: "),
], ids=["trailing-comma", "cut-short"])
def test_broken_json_payload_gets_its_place(ml, sandbox, tmp_path, content, place):
    (tmp_path / "score.json").write_text(content)
    code, out, err = ml("score", "score.json")
    assert (code, out) == (1, "Cannot unmarshal the json\n")
    assert err.startswith(place), err
    assert err.count("\n") == 1


# --- downloads into a directory -----------------------------------------------------


@pytest.mark.parametrize("directory", ["out", "deep/er/out", "out/"])
def test_models_download_into_a_directory(sandbox, ml, tmp_path, directory):
    code, out, err = ml("models", "download", SEED_MODEL, "--dir", directory)
    assert (code, err) == (0, "")
    target = tmp_path / directory
    assert sorted(p.name for p in target.iterdir()) == [
        SEED_MODEL + "-content.gzip", SEED_MODEL + "-meta.txt"]
    shown = os.path.join(directory, "")
    assert ("Model metadata %s%s-meta.txt downloaded successfully.\n" % (shown, SEED_MODEL)) in out
    assert [p.name for p in tmp_path.iterdir()] == [directory.split("/")[0]]


def test_libraries_download_into_a_directory_keeps_the_name_rules(sandbox, ml, tmp_path):
    sandbox.put_resources("libraries", [library("l1", "2020-01", name="mylib", version="1.0"),
                                        library("l2", "2020-01", name="../escape")])
    sandbox.set_content("libraries", "l1", b"gz", "application/gzip")
    sandbox.set_content("libraries", "l2", b"gz", "application/gzip")
    code, out, err = ml("libraries", "download", "l1", "--dir", "libs")
    assert (code, err) == (0, "")
    assert out.endswith("Library content libs/mylib-1.0.gzip downloaded successfully.\n")
    assert (tmp_path / "libs" / "mylib-1.0.gzip").read_bytes() == b"gz"
    # A name from the service still cannot lead out of the directory.
    code, out, err = ml("libraries", "download", "l2", "--dir", "libs")
    assert "FAILED" in err
    assert [p.name for p in (tmp_path / "libs").iterdir()] == ["mylib-1.0.gzip"]
    assert not (tmp_path / "escape.gzip").exists()


def test_a_planted_link_in_the_directory_is_replaced_not_followed(sandbox, ml, tmp_path):
    (tmp_path / "out").mkdir()
    victim = tmp_path / "victim"
    victim.write_text("keep")
    os.symlink(victim, tmp_path / "out" / (SEED_MODEL + "-content.gzip"))
    code, _, err = ml("models", "download", SEED_MODEL, "--dir", "out")
    assert (code, err) == (0, "")
    assert victim.read_text() == "keep"
    assert not (tmp_path / "out" / (SEED_MODEL + "-content.gzip")).is_symlink()


@pytest.mark.parametrize("words, reason", [
    (["models", "download", SEED_MODEL, "--dir", "afile"], "Not a directory"),
    (["models", "download", SEED_MODEL, "--dir", "afile/sub"], "Not a directory"),
    (["runtimes", "download", "r1", "--dir", ""], "--dir takes a directory"),
])
def test_a_directory_that_cannot_be_used_stops_before_any_request(sandbox, ml, tmp_path, words,
                                                                  reason):
    (tmp_path / "afile").write_text("x")
    sandbox.clear_requests()
    code, out, err = ml(*words)
    assert (code, out) == (1, "")
    assert err.startswith("FAILED\n") and reason in err, err
    assert service_requests(sandbox) == []


# --- train's two files swapped, a misspelt manifest key ----------------------------


def write_archives(tmp_path):
    with zipfile.ZipFile(tmp_path / "model.zip", "w") as archive:
        archive.writestr("train.py", "print('training')\n")
    (tmp_path / "manifest.yml").write_text(MANIFEST_YML)
    (tmp_path / "my manifest.yml").write_text(MANIFEST_YML)
    (tmp_path / "other.zip").write_bytes((tmp_path / "model.zip").read_bytes())


@pytest.mark.parametrize("words, note", [
    (["manifest.yml", "model.zip"],
     "model.zip: a zip archive, not a YAML or JSON document; the two files are the wrong way "
     "round, did you mean: nb ml train model.zip manifest.yml\n"),
    (["my manifest.yml", "model.zip"],
     "model.zip: a zip archive, not a YAML or JSON document; the two files are the wrong way "
     "round, did you mean: nb ml train model.zip 'my manifest.yml'\n"),
    (["other.zip", "model.zip"], "model.zip: a zip archive, not a YAML or JSON document\n"),
], ids=["swapped", "swapped-with-blank", "two-archives"])
def test_an_archive_where_the_manifest_goes_stops_before_any_request(sandbox, ml, tmp_path,
                                                                     words, note):
    write_archives(tmp_path)
    sandbox.clear_requests()
    code, out, err = ml("train", *words)
    assert (code, out) == (1, "Please check if the input yml file is valid.\n")
    assert err == note
    assert service_requests(sandbox) == []


@pytest.mark.parametrize("manifest, line", [
    (MANIFEST_YML.replace("  framework:", "  framwork:"), "manifest.yml:3:3: unknown key "
     "'framwork'. Did you mean 'framework'?\n"),
    (MANIFEST_YML.replace("model_definition:", "model_defintion:"), "manifest.yml:1:1: unknown "
     "key 'model_defintion'. Did you mean 'model_definition'?\n"),
], ids=["framework", "model_definition"])
def test_a_misspelt_manifest_key_is_named_at_its_place(sandbox, ml, tmp_path, manifest, line):
    write_archives(tmp_path)
    (tmp_path / "manifest.yml").write_text(manifest)
    code, out, err = ml("train", "model.zip", "manifest.yml")
    assert (code, out) == (0, "")
    assert err.startswith("FAILED\nManifest Error: ")
    assert err.endswith("\n\n" + line)
    assert service_requests(sandbox, "POST") == []


def test_a_misspelt_key_in_a_json_manifest_is_named_at_its_place(sandbox, ml, tmp_path):
    write_archives(tmp_path)
    doc = json.dumps({"model_definition": {"name": "m", "framwork": {}}}, indent=1)
    (tmp_path / "manifest.json").write_text(doc)
    code, out, err = ml("train", "model.zip", "manifest.json")
    assert code == 0
    assert "manifest.json:4:4: unknown key 'framwork'. Did you mean 'framework'?\n" in err


def test_an_unknown_key_far_from_any_known_gets_no_line(sandbox, ml, tmp_path):
    write_archives(tmp_path)
    (tmp_path / "manifest.yml").write_text(MANIFEST_YML + "notes: free text\n")
    sandbox.clear_requests()
    code, out, err = ml("train", "model.zip", "manifest.yml")
    assert code == 0
    assert "unknown key" not in err


# --- lists ------------------------------------------------------------------------


def runs(*rows):
    return ("Fetching the list of training runs ...\n" + table(*rows) +
            "\n%d records found.\nOK\nList all training-runs successful\n" % (len(rows) - 1))


@pytest.mark.parametrize("options, guids, err", [
    (["--filter", "status~COMP"], ["training-mnist0001", "training-mnist0002"], ""),
    (["--filter", "status!=completed", "--filter", "framework~torch"],
     ["training-cifar0003", "training-broken004"], ""),
    (["--filter", "name~run-", "--limit", "1"], ["training-mnist0002"], ""),
    (["--limit", "2"], ["training-mnist0001", "training-mnist0002"], "Showing 2 of 5\n"),
    (["--filter", "framework=tensorflow", "--limit", "1"], ["training-mnist0001"],
     "Showing 1 of 3\n"),
    (["--limit", "5"], ["training-mnist0001", "training-mnist0002", "training-cifar0003",
                        "training-broken004", "training-stopped05"], ""),
    (["--filter", "status=Completed"], [],
     "No row matches --filter exactly, but 2 rows do in another letter case: KEY=VALUE "
     "compares exactly; --filter 'status~Completed' ignores letter case.\n"),
    (["--filter", "status=nothing"], [], ""),
])
def test_filters_and_limits(sandbox, ml, options, guids, err):
    code, out, got = ml("list", "training-runs", *options)
    assert (code, got) == (0, err)
    assert [line.split()[2] for line in out.splitlines()[2:2 + len(guids)]] == guids
    assert "\n%d records found.\n" % len(guids) in out
    # The same rows in json mode, the value of -o in any letter case.
    code, out, got = ml("list", "training-runs", "-o", "JSON", *options)
    assert code == 0
    assert [r["metadata"]["guid"] for r in json.loads(out)] == guids
    assert got.endswith(err)


@pytest.mark.parametrize("options, message", [
    (["--sort", "stat"], "No column 'stat' for --sort. Did you mean 'status'?"),
    (["--sort", "framwork"], "No column 'framwork' for --sort. Did you mean 'framework'?"),
    (["--filter", "stat~c"], "No column 'stat' for --filter. Did you mean 'status'?"),
    (["--filter", "stauts!=x"], "No column 'stauts' for --filter. Did you mean 'status'?"),
])
def test_column_hints_name_the_headers_shown(sandbox, ml, options, message):
    code, out, err = ml("list", "training-runs", *options)
    assert (code, out) == (1, "")
    assert err == ("FAILED\n" + message + "\nColumns: Name, guid, status, framework, version, "
                   "submitted-at\n\n")


@pytest.mark.parametrize("option", ["--json", "-json"])
def test_json_flag_points_to_the_output_option(sandbox, ml, option):
    code, out, err = ml("list", "training-runs", option)
    assert code == 0
    assert out.startswith("Incorrect Usage: flag provided but not defined: -json\n")
    assert err == "Did you mean '-o json'?\n"


def test_output_value_in_any_case_and_text_unchanged(sandbox, ml):
    assert ml("list", "training-runs", "-o", "Text") == (0, SEEDED_RUNS_LISTING, "")
    code, out, err = ml("list", "training-runs", "--output=Json")
    assert code == 0 and len(json.loads(out)) == 5


# --- stored results missing ----------------------------------------------------------

DONE = "training-mnist0001"


def test_missing_stored_results_are_explained(sandbox, ml):
    [run] = [r for r in sandbox.resources("training_runs") if r["metadata"]["guid"] == DONE]
    place = run["entity"]["training_results_reference"]["location"]
    bucket, prefix = place["bucket"], place["model_location"]
    sandbox.delete_results(DONE)
    log_note = ("The run's stored log is not in the results bucket '%s' (key "
                "'%s/training-log.txt'): the run may have ended before writing it.\n"
                % (bucket, prefix))
    metrics_note = ("The run's stored metrics are not in the results bucket '%s' (key "
                    "'%s/evaluation-metrics.txt'): the run may have ended before writing "
                    "them.\n" % (bucket, prefix))
    no_key = "NoSuchKey: The specified key does not exist."
    for words, expected in [
        (["logs"], no_key + "\n" + log_note),
        (["logs", "last", "3"], no_key + "\n" + log_note),
        (["metrics"], "FAILED\n" + no_key + "\n\n" + metrics_note),
        ([], "FAILED\n" + no_key + "\n\n" + log_note),
    ]:
        code, _, err = ml("monitor", "training-runs", DONE, *words)
        assert code == 0
        assert err.startswith(expected), (words, err)
    code, _, err = ml("monitor", "training-runs", DONE)
    assert metrics_note in err
