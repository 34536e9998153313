"""Text from the service cannot drive the terminal.

Names, messages, stream messages, stored logs, scoring replies and error
bodies of the service are printed with every control character other than
tab and line feed in a visible escaped form: C0 and DEL as \\x1b, \\x7f, C1
controls (U+0080 to U+009F) as \\u009b.  A carriage return directly before
a line feed stays (a CRLF line end).  Ordinary text (UTF-8 of any width,
tabs) is unchanged, tables stay aligned on what is printed, and the
program's own colours still work.  File names taken from the service also
refuse C1 controls and the bidirectional overrides."""

import json
import os
import unicodedata

import pytest

DONE = "training-mnist0001"
RUNNING = "training-cifar0003"
BUCKET = "training-results"
LIB = "46dc9cf1-252f-424b-b52d-5cdd98149801"

# Clear the screen, retitle the window (OSC ended by BEL), DEL, an 8-bit CSI
# (C1), a lone carriage return, a NUL and an escape with nothing after it.
HOSTILE = "a\x1b[2Jb\x1b]0;owned\x07c\x7fd\u009b31me\rf\x00g\x1b"
SHOWN = "a\\x1b[2Jb\\x1b]0;owned\\x07c\\x7fd\\u009b31me\\x0df\\x00g\\x1b"
ORDINARY = "Zürich 東京 — ok"


def no_controls(text):
    """True when the output holds no control character but tab and line feed."""
    return not any((ord(c) < 0x20 and c not in "\t\n") or 0x7f <= ord(c) <= 0x9f for c in text)


def library(guid, created, name, description="desc", version="1.0"):
    return {"metadata": {"guid": guid, "url": "https://x/" + guid, "created_at": created},
            "entity": {"name": name, "description": description, "version": version,
                       "platform": {"name": "python", "versions": ["3.6"]}}}


def column(line, text):
    """The terminal column at which `text` starts in `line` (wide East-Asian
    characters take two)."""
    prefix = line[:line.index(text)]
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in prefix)


# --- the table of places ---------------------------------------------------------

def plant_library_names(sandbox):
    sandbox.put_resources("libraries", [library("l1", "2020-01", HOSTILE),
                                        library("l2", "2020-02", ORDINARY)])


def plant_library_description(sandbox):
    sandbox.put_resources("libraries", [library("l1", "2020-01", "lib", description=HOSTILE)])


def plant_error(sandbox):
    sandbox.fault("/v3/libraries", status=400,
                  body=json.dumps({"errors": [{"code": "x", "message": HOSTILE}], "trace": HOSTILE}))


def plant_description_error(sandbox):
    sandbox.fault("/v3/libraries", status=404, body=json.dumps({"description": HOSTILE}))


def plant_debug_body(sandbox):
    sandbox.fault("/v3/libraries", status=502, content_type="text/html",
                  body="<html>" + HOSTILE + "</html>")


def plant_stored_log(sandbox):
    sandbox.set_results(DONE, BUCKET, DONE, {"training-log.txt": "one " + HOSTILE + "\ntwo\r\n"})


def plant_stream(sandbox):
    sandbox.stream_fault("script", run=RUNNING, code=1000, messages=[
        json.dumps({"status": {"message": HOSTILE, "metrics": []}})])


def plant_score(sandbox):
    sandbox.fault(path_prefix="/v3/qorix_instances/", method="POST", status=200,
                  body='{"values": [[1]]}' + HOSTILE)


def write_score_file(tmp_path):
    (tmp_path / "score.json").write_text('{"modelId": "m", "deploymentId": "d", "payload": {}}')


# name -> (plant, words, env, expected exit, text expected in stdout, in stderr)
PLACES = {
    "names in a listing": (plant_library_names, ["list", "libraries"], {}, 0,
                           "   " + SHOWN + "   ", ""),
    "a value in a detail view": (plant_library_description, ["show", "libraries", "l1"], {}, 0,
                                 "Description   " + SHOWN + "   \n", ""),
    "an error message and its trace": (plant_error, ["list", "libraries"], {}, 0,
                                       "TraceId: " + SHOWN + "\n",
                                       "FAILED\n" + SHOWN + "\n\n"),
    "an error description": (plant_description_error, ["list", "libraries"], {}, 0,
                             "", "FAILED\n" + SHOWN + "\n\n"),
    # One try, so that the planted 502 is the reply reported, not retried.
    "a raw error body under DEBUG=1": (plant_debug_body, ["list", "libraries"],
                                       {"DEBUG": "1", "ML_MAX_ATTEMPTS": "1"}, 1,
                                       "<html>" + SHOWN + "</html>\n",
                                       "FAILED\nUnexpected error occurred\n\n"),
    "a stored log": (plant_stored_log, ["monitor", "training-runs", DONE, "logs"], {}, 0,
                     "[--LOGS]      one " + SHOWN + "\n[--LOGS]      two\r\n", ""),
    "the last lines of a stored log": (plant_stored_log,
                                       ["monitor", "training-runs", DONE, "logs", "last", "5"],
                                       {}, 0, "[--LOGS]      one " + SHOWN + "\n", ""),
    "a live stream message": (plant_stream, ["monitor", "training-runs", RUNNING], {}, 0,
                              "[--LOGS]      " + SHOWN + "\n", ""),
    "a raw stream message": (plant_stream, ["monitor", "training-runs", RUNNING, "logs"], {}, 0,
                             "[--LOGS]      " + SHOWN + "\n", ""),
    "a scoring reply": (plant_score, ["score", "score.json"], {}, 0,
                        '{"values": [[1]]}' + SHOWN + "\nOK\n", ""),
}


@pytest.mark.parametrize("colours", ["false", "true"])
@pytest.mark.parametrize("place", PLACES)
def test_service_text_is_shown_with_its_controls_escaped(sandbox, ml, tmp_path, place, colours):
    plant, words, env, code, in_out, in_err = PLACES[place]
    plant(sandbox)
    write_score_file(tmp_path)
    result = ml(*words, env=dict(env, NIMBREL_COLOR=colours))
    assert result.code == code, result
    plain_out, plain_err = result.out, result.err
    if colours == "true":
        # The program's own colours are still there; take them out to compare.
        for sequence in ("\x1b[1m", "\x1b[36;1m", "\x1b[31;1m", "\x1b[32;1m", "\x1b[0m"):
            plain_out = plain_out.replace(sequence, "")
            plain_err = plain_err.replace(sequence, "")
        assert "\x1b[" in result.out + result.err
    assert in_out in plain_out
    assert in_err in plain_err
    assert no_controls(plain_out.replace("two\r\n", "two\n"))
    assert no_controls(plain_err)


def test_a_listing_stays_aligned_on_the_escaped_text(sandbox, ml):
    plant_library_names(sandbox)
    code, out, err = ml("list", "libraries")
    assert (code, err) == (0, "")
    lines = out.splitlines()
    header, first, second = lines[1], lines[2], lines[3]
    assert SHOWN in first and ORDINARY in second
    # The column after the name starts at the same terminal column on every
    # line, wide characters counted as two.
    assert column(header, "Version") == column(first, "1.0   ") == column(second, "1.0   ")
    assert column(header, "Version") == column(header, "Name") + len(SHOWN) + 3


def test_ordinary_text_is_unchanged(sandbox, ml):
    sandbox.put_resources("libraries", [library("l1", "2020-01", "lib",
                                                description="tab\there " + ORDINARY)])
    code, out, err = ml("show", "libraries", "l1")
    assert (code, err) == (0, "")
    assert "Description   tab\there " + ORDINARY + "   \n" in out


def test_colour_shaped_service_text_is_not_let_through_as_a_colour(sandbox, ml):
    sandbox.put_resources("libraries", [library("l1", "2020-01", "\x1b[36;1mcyan\x1b[0m")])
    code, out, err = ml("list", "libraries", env={"NIMBREL_COLOR": "true"})
    assert (code, err) == (0, "")
    assert "\\x1b[36;1mcyan\\x1b[0m" in out


# --- file names the service supplies --------------------------------------------

UNSAFE_NAMES = [
    "a\u0085b",           # NEL, a C1 control
    "a\u009bb",           # CSI
    "left\u202eright",     # RIGHT-TO-LEFT OVERRIDE
    "a\u202ab",           # LEFT-TO-RIGHT EMBEDDING
    "a\u2066b",           # LEFT-TO-RIGHT ISOLATE
    "a\u2069b",           # POP DIRECTIONAL ISOLATE
    "esc\x1b[31m",        # ASCII controls stay refused
]

# The downloads whose file name is made from the record: the family, the
# member set to the unsafe name, and the start of the refusal.
NAMED_DOWNLOADS = {
    "library name": ("libraries", "name", "The library's name or version"),
    "library version": ("libraries", "version", "The library's name or version"),
    "runtime name": ("runtimes", "name", "The runtime's name"),
}


@pytest.mark.parametrize("name", UNSAFE_NAMES)
@pytest.mark.parametrize("download", NAMED_DOWNLOADS)
def test_names_with_controls_or_overrides_are_not_file_names(sandbox, ml, tmp_path, name,
                                                             download):
    family, member, refusal = NAMED_DOWNLOADS[download]
    records = sandbox.resources(family)
    records[0]["entity"][member] = name
    sandbox.put_resources(family, records)
    guid = records[0]["metadata"]["guid"]
    sandbox.set_content(family, guid, b"content", content_type="application/octet-stream")
    before = set(os.listdir(tmp_path))
    code, out, err = ml(family, "download", guid)
    assert code == 0
    assert err.startswith("FAILED\n%s cannot be used as a file name" % refusal)
    assert set(os.listdir(tmp_path)) == before


def test_other_unicode_names_are_still_file_names(sandbox, ml, tmp_path):
    sandbox.put_resources("libraries", [library(LIB, "2020-01", "Zürich-東京", version="1.0")])
    sandbox.set_content("libraries", LIB, b"\x1f\x8bdata", content_type="application/gzip")
    code, out, err = ml("libraries", "download", LIB)
    assert (code, err) == (0, "")
    assert (tmp_path / "Zürich-東京-1.0.gzip").read_bytes() == b"\x1f\x8bdata"


def test_completion_leaves_out_model_ids_holding_controls(sandbox, ml):
    """A candidate is one word for the shell: an id holding a line break, a
    tab or another control character is not offered (nor printed raw)."""
    sandbox.put_resources("harbex_models", [
        {"model_id": "ok-1"}, {"model_id": "two\nlines"}, {"model_id": "esc\x1b[2J"},
        {"model_id": "c1\u009b"}, {"model_id": "tab\there"}, {"model_id": "東京-ok"}])
    assert ml("show", "--generate-dl-completion") == (0, "ok-1\n東京-ok\n", "")
