"""Documents read strictly: the YAML reader refuses what is not one YAML
document, names the key that is not a string, and a JSON text (an input
file, a service reply, an error body) is valid only if all of its bytes are.

One table per class of fault; each row runs the real binary against the
sandbox and checks the exact standard output, standard error and exit
status, and that nothing was sent that should not be.  Before the change,
the malformed YAML rows were sent with exit status 0 (yaml-cpp read them as
something else), the key rows stopped with status 1 and no word at all, and
the NUL rows read the text before the NUL as the whole document.

A last table checks that documents yaml-cpp read well are still sent byte
for byte as before (the bodies recorded from the reader it replaced)."""

import re

import pytest

from conftest import ARCHIVE, INPUT_COMMANDS

# The commands that read a YAML or JSON input document.
DOCUMENT_COMMANDS = {name: words for name, words in INPUT_COMMANDS.items() if name != "score"}

INVALID_YAML = "Please check if the input yml file is valid.\n"
INVALID_JSON = "Please check if the input json file is valid.\n"
NOT_JSON = "Cannot unmarshal the json\n"      # `score` reads JSON only


# --- YAML that is not one YAML document ----------------------------------------------
# name -> file content.  yaml-cpp read each as noted.

MALFORMED_YAML = {
    # ["a"]: the mapping after the list was dropped.
    "a list, then a mapping": b"- a\nb: c\n",
    # {"a": 1, "b": null}
    "a mapping, then a line without a colon": b"a: 1\nb\n",
    # {"a": "x b: 2 c: 3 "}: the quote took in the lines after it.
    "a double quote left open": b'a: "x\nb: 2\nc: 3\n',
    "a single quote left open": b"a: 'x\nb: 2\n",
    # {"framework": null, "name": null}; libfyaml alone would read
    # {"framework": "name", "name": "m"}.
    "a value not indented": b"name: m\nframework:\nname\n",
    # {"name": "m"}: the second document was dropped.
    "two documents": b"name: m\n---\nname: n\n",
    # {"\fframework": "x", "name": "m"}: the NUL and the "f" became a form feed.
    "a NUL byte": b"name: m\n\x00framework: x\n",
    "an alias of no anchor": b"name: *m\n",
    "a tab as indentation": b"framework:\n\tname: x\n",
    "a flow list left open": b"name: [m, n\n",
    "text after a quoted value": b'name: "m"n\n',
    "a mapping on the line of a key": b"name: a: b\n",
    "an unknown escape": b'name: "\\q"\n',
    # {"n": null}
    "UTF-16 cut short": b"\xff\xfen\x00:\x00 \x00m",
}


@pytest.fixture
def workdir(tmp_path):
    (tmp_path / ARCHIVE).write_bytes(b"PK\x03\x04 archive bytes")
    return tmp_path


@pytest.mark.parametrize("command", list(DOCUMENT_COMMANDS))
@pytest.mark.parametrize("case", list(MALFORMED_YAML))
def test_malformed_yaml_is_refused(ml, sandbox, workdir, command, case):
    (workdir / "doc.yml").write_bytes(MALFORMED_YAML[case])
    code, out, err = ml(*DOCUMENT_COMMANDS[command]("doc.yml"), cwd=workdir)
    assert (code, out) == (1, INVALID_YAML)
    assert re.fullmatch(r"doc\.yml(:\d+){0,2}: [^\n]+\n", err), err
    assert sandbox.requests() == []


# --- keys that are not strings ---------------------------------------------------------
# name -> (file content, standard error).  Before: status 1 and nothing at all.

def quote_it(key, line, kind):
    return ("The key '%s' on line %d of 'doc.yml' is read as %s, not a string: "
            "quote it to make it one.\n" % (key, line, kind))


KEYS_NOT_STRINGS = {
    "on (a YAML 1.1 boolean)": (b"name: m\non: push\n", quote_it("on", 2, "a boolean")),
    "yes": (b"yes: 1\n", quote_it("yes", 1, "a boolean")),
    "a number, nested": (b"name: m\nframework:\n  versions:\n    1.5: x\n",
                         quote_it("1.5", 4, "a number")),
    "null": (b"name: m\nnull: x\n", quote_it("null", 2, "null")),
    "empty": (b"name: m\n: x\n", "The key on line 2 of 'doc.yml' is empty, not a string.\n"),
    "a list": (b"name: m\n[a, b]: x\n",
               "The key on line 2 of 'doc.yml' is a list, not a string.\n"),
    "an alias of a number": (b"size: &s 3\n*s : x\n",
                             "The key '*s' on line 2 of 'doc.yml' is read as a number, "
                             "not a string.\n"),
}


@pytest.mark.parametrize("command", list(DOCUMENT_COMMANDS))
@pytest.mark.parametrize("case", list(KEYS_NOT_STRINGS))
def test_key_that_is_not_a_string_is_named(ml, sandbox, workdir, command, case):
    content, message = KEYS_NOT_STRINGS[case]
    (workdir / "doc.yml").write_bytes(content)
    code, out, err = ml(*DOCUMENT_COMMANDS[command]("doc.yml"), cwd=workdir)
    assert (code, out, err) == (1, "", message)
    assert sandbox.requests() == []


# --- JSON input files with a NUL byte ----------------------------------------------------
# name -> file content.  Before: the document before the NUL was sent.

JSON_FILES_WITH_NUL = {
    "a second document after a NUL": b'{"name": "m"}\x00{"name": "n"}',
    "a NUL at the end": b'{"name": "m"}\n\x00',
    "text after a NUL": b'{"name": "m"}\x00 not JSON at all',
}


@pytest.mark.parametrize("command", list(DOCUMENT_COMMANDS) + ["score"])
@pytest.mark.parametrize("case", list(JSON_FILES_WITH_NUL))
def test_json_file_with_a_nul_is_refused(ml, sandbox, workdir, command, case):
    (workdir / "doc.json").write_bytes(JSON_FILES_WITH_NUL[case])
    code, out, err = ml(*INPUT_COMMANDS[command]("doc.json"), cwd=workdir)
    assert (code, out) == (1, NOT_JSON if command == "score" else INVALID_JSON)
    assert re.fullmatch(r"(doc\.json:\d+:\d+: |error: [^\n]*doc\.json)[^\n]*\n", err), err
    assert sandbox.requests() == []


# --- replies of the service with a NUL byte ----------------------------------------------
# name -> (words, fault, standard output, standard error).  Every row ends
# with exit status 1.  Before: the reply before the NUL was used (an empty
# listing with OK, a run's details, the service's own error text).

RUNS = "/v3/models"
LIST_RUNS = "Fetching the list of training runs ...\n"
SHOW_RUN = "Fetching the training run details with MODEL-ID 'training-mnist0001' ...\n"
FAILED_UNEXPECTED = "FAILED\nUnexpected error occurred\n\n"
NUL_REPLIES = {
    "list reply, a second document after a NUL": (
        ["list", "training-runs"],
        dict(path=RUNS, method="GET", status=200,
             body='{"resources": []}\x00{"resources": [{"metadata": {"guid": "x"}}]}'),
        LIST_RUNS, ""),
    "list reply, a NUL at the end": (
        ["list", "training-runs"],
        dict(path=RUNS, method="GET", status=200, body='{"resources": []}\x00'),
        LIST_RUNS, ""),
    "detail reply, text after a NUL": (
        ["show", "training-runs", "training-mnist0001"],
        dict(path=RUNS + "/training-mnist0001", method="GET", status=200,
             body='{"metadata": {"guid": "training-mnist0001"}}\x00 more'),
        SHOW_RUN, ""),
    "error body, text after a NUL": (
        ["show", "training-runs", "training-mnist0001"],
        dict(path=RUNS + "/training-mnist0001", method="GET", status=404,
             body='{"errors": [{"message": "No such run."}]}\x00 more'),
        SHOW_RUN, FAILED_UNEXPECTED),
}


@pytest.mark.parametrize("case", list(NUL_REPLIES))
def test_reply_with_a_nul_is_refused(ml, sandbox, case):
    words, fault, expected_out, expected_err = NUL_REPLIES[case]
    sandbox.fault(times=1, **fault)
    code, out, err = ml(*words)
    assert (code, out) == (1, expected_out)
    # What was printed before, then the line that names the reply.
    request = "GET " + fault["path"]
    line = ("error: %s was refused with HTTP %d Not Found and no message to show"
            % (request, fault["status"]) if expected_err else
            "error: the reply to %s is not JSON" % request)
    assert err.startswith(expected_err + line), err
    assert sandbox.faults() == []


# --- documents still read as before ------------------------------------------------------
# name -> (file content, the body `store` sends), the bodies as yaml-cpp's
# reader made them.

STILL_READ = {
    "block mapping, typed scalars": (
        b"name: m\nframework:\n  name: tensorflow\n  version: '1.5'\n"
        b"size: 12\nratio: 0.5\npublic: yes\nnote: ~\n",
        b'{"framework":{"name":"tensorflow","version":"1.5"},"name":"m","note":null,'
        b'"public":true,"ratio":0.5,"size":12}'),
    "flow collections, quoted texts, a block text": (
        b'name: "m"\ntags: [a, "1", 2]\nmeta: {b: 1, a: x}\ndescription: |\n  two\n  lines\n',
        b'{"description":"two\\nlines\\n","meta":{"a":"x","b":1},"name":"m",'
        b'"tags":["a","1",2]}'),
    "anchors and aliases": (
        b"base: &b {name: m, v: 1}\ncopy: *b\nname: m\n",
        b'{"base":{"name":"m","v":1},"copy":{"name":"m","v":1},"name":"m"}'),
    "UTF-16 with a byte order mark": (
        "name: caf\u00e9\n".encode("utf-16"),
        b'{"name":"caf\xc3\xa9"}'),
    # The reader writes "\ufffd" for the byte; `store` reads that document
    # again and sends the character itself.
    "bytes that are not UTF-8": (
        b"name: caf\xe9\n",
        b'{"name":"caf\xef\xbf\xbd"}'),
    "a closing document marker, then an empty document": (
        b"name: m\n...\n---\n",
        b'{"name":"m"}'),
}


@pytest.mark.parametrize("case", list(STILL_READ))
def test_well_formed_yaml_is_sent_as_before(ml, sandbox, workdir, case):
    content, body = STILL_READ[case]
    sandbox.config(content_seconds=0)
    (workdir / "doc.yml").write_bytes(content)
    code, out, err = ml("store", ARCHIVE, "doc.yml", cwd=workdir)
    assert (code, err) == (0, "")
    [create] = sandbox.requests("POST", "/v3/ml_assets/models")
    assert create.raw_body == body
