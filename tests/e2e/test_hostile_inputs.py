"""Hostile files in place of every file the plugin reads: the manifest of
`train`, the document of `store`, the update of `experiments update`, the
batch input of `deploy -b` and the scoring file of `score`.

Each one ends the command with exit status 1 (never a signal), with the
message the reader gives for it or none, before any request reaches the
service.  The subprocess time-out of each run is only a guard against a
hang, not a measurement.  Two more cases: an endless device (`/dev/zero`) is
refused after 1 GiB, and invalid UTF-8 inside a YAML document reaches the
service as U+FFFD."""

import json

import pytest

from conftest import ARCHIVE, INPUT_COMMANDS

MB = 1024 * 1024
DEPTH = 100_000

UNREADABLE = "Could not read the following file '%s'."
INVALID_JSON = "Please check if the input json file is valid."
INVALID_YAML = "Please check if the input yml file is valid."
TOO_DEEP = "The document in '%s' is nested more than 512 levels deep."
TOO_LARGE = "The document in '%s' is too large once its aliases are expanded."
TOO_BIG_FOR_YAML = "The document in '%s' is larger than 8 MiB, too large to read as YAML."
NOT_JSON = "Cannot unmarshal the json"       # the scoring file is JSON only


def alias_bomb():
    """Nine levels of nine aliases each: 9^9 scalars once expanded."""
    lines = ['a0: &a0 ["lol", "lol", "lol", "lol", "lol", "lol", "lol", "lol", "lol"]']
    for level in range(1, 10):
        ref = "*a%d" % (level - 1)
        lines.append("a%d: &a%d [%s]" % (level, level, ", ".join([ref] * 9)))
    return ("\n".join(lines) + "\n").encode()


def indented_mappings(depth):
    return "".join(" " * level + "a:\n" for level in range(depth)).encode() + b" " * depth + b"x\n"


# name -> (file name, content: bytes, "dir", or None when absent,
#          message of the document readers, message of `score`)
# A message of None: the command stops without printing anything.
CASES = {
    "empty file": ("empty.yml", b"", None, NOT_JSON),
    "missing file": ("missing.yml", None, UNREADABLE, UNREADABLE),
    "directory": ("folder.yml", "dir", UNREADABLE, UNREADABLE),
    "binary (an archive)": ("archive.bin", b"PK\x03\x04" + bytes(range(256)) * 64, INVALID_YAML,
                            NOT_JSON),
    "binary after a brace": ("binary.json", b"{" + bytes(range(256)) * 64, INVALID_JSON, NOT_JSON),
    "invalid UTF-8 in JSON": ("utf8.json", b'{"name": "caf\xe9 \xff\xfe"}', INVALID_JSON, NOT_JSON),
    "NUL inside JSON": ("nul.json", b'{"name": "a\x00b"}', INVALID_JSON, NOT_JSON),
    "50 MB JSON line": ("long.json", b'{"name": "' + b"x" * (50 * MB), INVALID_JSON, NOT_JSON),
    "50 MB YAML line": ("long.yml", b"name: " + b"x" * (50 * MB) + b"\nmore: [\n",
                        TOO_BIG_FOR_YAML, NOT_JSON),
    "9 MB YAML flow list": ("flow.yml", b"[" + b"a," * (9 * MB // 2) + b"a]",
                            TOO_BIG_FOR_YAML, NOT_JSON),
    "JSON objects 100,000 deep": ("deep-objects.json",
                                  b'{"a":' * DEPTH + b"1" + b"}" * DEPTH, TOO_DEEP, NOT_JSON),
    "JSON lists 100,000 deep": ("deep-lists.json",
                                b'{"a":' + b"[" * DEPTH + b"]" * DEPTH + b"}", TOO_DEEP, NOT_JSON),
    "YAML flow 100,000 deep": ("deep-flow.yml", b"[" * DEPTH + b"]" * DEPTH, TOO_DEEP, NOT_JSON),
    "YAML unclosed flow 100,000 deep": ("deep-open.yml", b"[a, " * DEPTH, TOO_DEEP, NOT_JSON),
    "YAML block lists 100,000 deep": ("deep-block.yml", b"- " * DEPTH + b"x\n", TOO_DEEP, NOT_JSON),
    "YAML mappings 3,000 deep": ("deep-indent.yml", indented_mappings(3000), TOO_DEEP, NOT_JSON),
    "YAML mappings 600 deep": ("deeper-than-allowed.yml", indented_mappings(600), TOO_DEEP,
                               NOT_JSON),
    "YAML aliases 100,000 deep": ("deep-alias.yml",
                                  b"- &a x\n" + b"- &a [*a]\n" * DEPTH, TOO_DEEP, NOT_JSON),
    "YAML alias bomb": ("bomb.yml", alias_bomb(), TOO_LARGE, NOT_JSON),
    "YAML key that is not a text": ("number-key.yml", b"1: a\n", None, NOT_JSON),
}

# What the document readers say on standard error, where they say anything
# (more in test_strict_documents.py).
STDERR = {
    "YAML key that is not a text": "The key '1' on line 1 of '%s' is read as a number, "
                                   "not a string: quote it to make it one.\n",
}


@pytest.fixture(scope="module")
def hostile_dir(tmp_path_factory):
    folder = tmp_path_factory.mktemp("hostile")
    (folder / ARCHIVE).write_bytes(b"PK\x03\x04 archive bytes")
    for name, content, _, _ in CASES.values():
        if content == "dir":
            (folder / name).mkdir()
        elif content is not None:
            (folder / name).write_bytes(content)
    return folder


@pytest.mark.parametrize("command", list(INPUT_COMMANDS))
@pytest.mark.parametrize("case", list(CASES))
def test_hostile_file_ends_with_status_1_and_a_clear_message(ml, sandbox, hostile_dir,
                                                             command, case):
    name, _, document_message, score_message = CASES[case]
    message = score_message if command == "score" else document_message
    code, out, err = ml(*INPUT_COMMANDS[command](name), cwd=hostile_dir, timeout=300)
    expected = "" if message is None else (message.replace("%s", name) + "\n")
    expected_err = "" if command == "score" else STDERR.get(case, "").replace("%s", name)
    assert (code, out) == (1, expected)
    # What the reader says on standard error, or else the line of the stop:
    # every failure says why there.
    assert err.startswith(expected_err) and err.strip(), err
    assert sandbox.requests() == []


@pytest.mark.parametrize("command", ["train", "score"])
def test_endless_device_is_refused_after_1_gib(ml, sandbox, tmp_path, command):
    (tmp_path / ARCHIVE).write_bytes(b"PK\x03\x04 archive bytes")
    code, out, err = ml(*INPUT_COMMANDS[command]("/dev/zero"), timeout=300)
    assert (code, out) == (1, UNREADABLE % "/dev/zero" + "\n")
    assert err.strip()
    assert sandbox.requests() == []


def test_invalid_utf8_in_yaml_is_sent_as_replacement_characters(ml, sandbox, tmp_path):
    sandbox.config(content_seconds=0)
    (tmp_path / ARCHIVE).write_bytes(b"PK\x03\x04 archive bytes")
    (tmp_path / "meta.yml").write_bytes(
        b"name: caf\xe9 \xff\xfe\nframework:\n  name: tensorflow\n  version: '1.5'\n")
    code, out, err = ml("store", ARCHIVE, "meta.yml")
    assert (code, err) == (0, "")
    [create] = sandbox.requests("POST", "/v3/ml_assets/models")
    sent = create.raw_body.decode("utf-8")            # strict: valid UTF-8 only
    assert json.loads(sent) == {"framework": {"name": "tensorflow", "version": "1.5"},
                                "name": "caf\ufffd \ufffd\ufffd"}
