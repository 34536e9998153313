"""Settings that are set but cannot be used are named before any request.

ML_ENV holding a user name or password would carry the password into
`definition_href` (stored with every run) and break paging; ML_ENV with
blanks around it, or one that is not an http/https address, got "Internal
Server Error occurred. Try again Later."; an ML_INSTANCE holding a line
break stopped with exit status 1 and no word.  Each is now refused with a
message on standard output that names the variable (the same place as
"'%s' is not set"), exit status 1, and no request at all: no token request,
nothing of the command.  An unset variable is still reported first, with
its exit status 0."""

import pytest

from test_content_sources import MANIFEST

USERINFO = ("'ML_ENV' must not hold a user name or password; set 'ML_USERNAME' and "
            "'ML_PASSWORD' instead.\n")
BLANKS = "'%s' has blanks or line breaks around the address; remove them.\n"
NOT_SERVICE_URL = ("'ML_ENV' is not an http or https address of the form "
                   "https://host[:port][/path].\n")
NOT_PROBE_URL = "'ML_PROBE_URL' is not an http or https address.\n"
INSTANCE = "'ML_INSTANCE' must not hold a line break or another control character.\n"
USER_COLON = "'ML_USERNAME' must not hold a colon: basic authentication cannot carry it.\n"
CONNECT_TIMEOUT = "'ML_CONNECT_TIMEOUT' must be a whole number of seconds from 1 to 3600.\n"


def with_userinfo(base, userinfo):
    scheme, rest = base.split("://", 1)
    return "%s://%s@%s" % (scheme, userinfo, rest)


# name -> (variable, value made from the sandbox's ML_ENV, expected output)
CASES = {
    "user and password in ML_ENV": ("ML_ENV", lambda b: with_userinfo(b, "user:password"), USERINFO),
    "user name alone in ML_ENV": ("ML_ENV", lambda b: with_userinfo(b, "user"), USERINFO),
    "password alone in ML_ENV": ("ML_ENV", lambda b: with_userinfo(b, ":password"), USERINFO),
    "escaped @ in the user part": ("ML_ENV", lambda b: with_userinfo(b, "us%40er:pw"), USERINFO),
    "user part and another scheme": ("ML_ENV", lambda b: "ftp://user:pw@" + b.split("://")[1],
                                     USERINFO),
    "a blank before ML_ENV": ("ML_ENV", lambda b: " " + b, BLANKS % "ML_ENV"),
    "a blank after ML_ENV": ("ML_ENV", lambda b: b + " ", BLANKS % "ML_ENV"),
    "a line break after ML_ENV": ("ML_ENV", lambda b: b + "\n", BLANKS % "ML_ENV"),
    "a tab before ML_ENV": ("ML_ENV", lambda b: "\t" + b, BLANKS % "ML_ENV"),
    "no scheme": ("ML_ENV", lambda b: b.split("://")[1], NOT_SERVICE_URL),
    "another scheme": ("ML_ENV", lambda b: "ftp://" + b.split("://")[1], NOT_SERVICE_URL),
    "a WebSocket scheme": ("ML_ENV", lambda b: "wss://" + b.split("://")[1], NOT_SERVICE_URL),
    "no host": ("ML_ENV", lambda b: "https://", NOT_SERVICE_URL),
    "a port that is not a number": ("ML_ENV", lambda b: b + "x", NOT_SERVICE_URL),
    "a blank inside": ("ML_ENV", lambda b: b + "/a b", NOT_SERVICE_URL),
    "a line break inside": ("ML_ENV", lambda b: b + "/a\nb", NOT_SERVICE_URL),
    "a query": ("ML_ENV", lambda b: b + "/?x=1", NOT_SERVICE_URL),
    "a fragment": ("ML_ENV", lambda b: b + "#top", NOT_SERVICE_URL),
    "a line break in ML_INSTANCE": ("ML_INSTANCE", lambda b: "inst\nX-Other: 1", INSTANCE),
    "a carriage return after ML_INSTANCE": ("ML_INSTANCE", lambda b: "inst\r", INSTANCE),
    "an escape in ML_INSTANCE": ("ML_INSTANCE", lambda b: "inst\x1b[2J", INSTANCE),
    "a colon in ML_USERNAME": ("ML_USERNAME", lambda b: "user:name", USER_COLON),
    "a blank before ML_PROBE_URL": ("ML_PROBE_URL", lambda b: " " + b + "/_sandbox/probe",
                                    BLANKS % "ML_PROBE_URL"),
    "ML_PROBE_URL without a scheme": ("ML_PROBE_URL", lambda b: "www.example.org",
                                      NOT_PROBE_URL),
    "ML_CONNECT_TIMEOUT of 0": ("ML_CONNECT_TIMEOUT", lambda b: "0", CONNECT_TIMEOUT),
    "ML_CONNECT_TIMEOUT in words": ("ML_CONNECT_TIMEOUT", lambda b: "ten", CONNECT_TIMEOUT),
    "ML_CONNECT_TIMEOUT with a fraction": ("ML_CONNECT_TIMEOUT", lambda b: "2.5", CONNECT_TIMEOUT),
    "ML_CONNECT_TIMEOUT over an hour": ("ML_CONNECT_TIMEOUT", lambda b: "3601", CONNECT_TIMEOUT),
}

# Commands of each shape: a listing (progress after the token), train and
# store (their own line before the credential check), and a download.
COMMANDS = {
    "list models": (["list", "models"], ""),
    "train": (["train", "model.zip", "manifest.json"], "Starting to train ...\n"),
    "store": (["store", "model.zip", "meta.json"], "Starting to store ...\n"),
    "libraries download": (["libraries", "download", "lib-1"], ""),
}



@pytest.fixture
def files(tmp_path):
    (tmp_path / "model.zip").write_bytes(b"PK\x03\x04 model")
    (tmp_path / "manifest.json").write_text(MANIFEST)
    (tmp_path / "meta.json").write_text('{"name": "digits"}')
    return tmp_path


@pytest.mark.parametrize("command", COMMANDS)
@pytest.mark.parametrize("case", CASES)
def test_unusable_settings_are_named_before_any_request(sandbox, ml, files, case, command):
    variable, make, message = CASES[case]
    words, before = COMMANDS[command]
    code, out, err = ml(*words, env={variable: make(sandbox.base_url)})
    assert (code, out, err) == (1, before + message,
                                "error: a setting cannot be used: " + message)
    assert sandbox.requests() == []


def test_an_unset_variable_is_still_reported_first(sandbox, ml):
    code, out, err = ml("list", "models",
                        env={"ML_USERNAME": None, "ML_ENV": "https://u:p@host.test"})
    assert (code, out, err) == (0, "'ML_USERNAME' is not set\n", "")
    assert sandbox.requests() == []


def test_the_sandbox_address_itself_still_works(sandbox, ml):
    code, out, err = ml("list", "frameworks", env={"ML_ENV": sandbox.base_url})
    assert (code, err) == (0, ""), out
    assert sandbox.requests(path="/v3/identity/token")


def test_an_upper_case_scheme_is_an_https_address(sandbox, ml):
    scheme, rest = sandbox.base_url.split("://", 1)
    code, out, err = ml("list", "frameworks", env={"ML_ENV": scheme.upper() + "://" + rest})
    assert code == 0, (out, err)
    assert err == ""


def test_colours_highlight_the_variable(sandbox, ml):
    code, out, _ = ml("list", "models",
                      env={"ML_ENV": with_userinfo(sandbox.base_url, "u:p"), "NIMBREL_COLOR": "true"})
    assert code == 1
    assert out.startswith("'\x1b[36;1mML_ENV\x1b[0m' must not hold a user name or password")
