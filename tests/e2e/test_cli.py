"""The plugin's shell: the metadata handshake, the command table, the parser's
messages, routing of the generic verbs, version, host configuration."""

import json

import pytest

from conftest import run_ml
from helpers import AUTHORIZATION_FAILED, WRONG_CREDENTIALS, pairs

COMMANDS = ["show", "train", "experiments", "libraries", "runtimes", "models", "delete",
            "generate-manifest", "cancel", "list", "monitor", "version", "deploy", "score",
            "store"]

LIST_USAGE = """Incorrect usage.
NAME:
   list - List the models/deployments/training-runs/experiments/training-definitions/experiment-runs/libraries/runtimes
USAGE:
   nb ml list models
   nb ml list deployments MODEL-ID
   nb ml list deployments
   nb ml list training-runs
   nb ml list training-runs EXPERIMENT-ID EXPERIMENT-RUN-ID
   nb ml list training-definitions
   nb ml list experiments
   nb ml list libraries
   nb ml list runtimes
   nb ml list experiment-runs EXPERIMENT-ID
"""

SHOW_USAGE = """Incorrect usage.
NAME:
   show - Get detailed information about models/deployments/training-runs/training-definitions/experiments/experiment-runs/libraries/runtimes
USAGE:
   nb ml show models MODEL-ID
   nb ml show deployments MODEL-ID DEPLOYMENT-ID
   nb ml show training-runs TRAINING-RUN-ID
   nb ml show experiments EXPERIMENT-ID
   nb ml show experiment-runs EXPERIMENT-ID EXPERIMENT-RUN-ID
   nb ml show libraries LIBRARY-ID
   nb ml show runtimes RUNTIME-ID
   nb ml show training-definitions TRAINING-DEFINITION-ID
"""

DELETE_USAGE = """Incorrect usage.
NAME:
   delete - Delete a model/deployment/training-run/training-definitions/experiments/experiment-runs/libraries/runtimes
USAGE:
   nb ml delete models MODEL-ID
   nb ml delete deployments MODEL-ID DEPLOYMENT-ID
   nb ml delete training-runs TRAINING-RUN-ID
   nb ml delete training-definitions TRAINING-DEFINITION-ID
   nb ml delete experiments EXPERIMENT-ID
   nb ml delete libraries LIBRARY-ID
   nb ml delete runtimes RUNTIME-ID
   nb ml delete experiment-runs EXPERIMENT-ID EXPERIMENT-RUN-ID
"""

NOT_SET = "'ML_USERNAME' is not set\n"

# The help lines of the options --output and --wait.
OUTPUT_OPTION = ("   --output value, -o value\tjson or text: json prints the result as one JSON "
                 "document on standard output (the lines for people go to standard error); "
                 "text is the default\n")
WAIT_OPTION = ("   --wait\tfollow what the command created (or shows) until it is ready or has "
               "failed, and end with status 1 when it failed\n")


def test_handshake_is_one_json_record_in_field_order(tmp_path):
    (tmp_path / ".nimbrel").mkdir()
    (tmp_path / ".nimbrel" / "config.json").write_text("{not json")
    code, out, err = run_ml("SendMetadata", env={"NIMBREL_HOME": tmp_path})
    assert (code, err) == (0, "")
    assert not out.endswith("\n")
    assert "<" not in out and ">" not in out and "&" not in out
    record = pairs(out)
    assert [k for k, _ in record] == ["Name", "Aliases", "Version", "MinCliVersion",
                                      "Namespaces", "Commands", "SDKVersion",
                                      "DelegateBashCompletion"]
    meta = json.loads(out)
    assert meta["Name"] == "machine-learning" and meta["Aliases"] is None
    assert meta["Version"] == {"Major": 2, "Minor": 1, "Build": 7}
    assert meta["MinCliVersion"] == {"Major": 0, "Minor": 4, "Build": 0}
    assert meta["SDKVersion"] == {"Major": 0, "Minor": 3, "Build": 0}
    assert meta["Namespaces"] == [{"ParentName": "", "Name": "ml", "Aliases": None,
                                   "Description": "Manage machine learning lifecycle on Vorlane Cloud",
                                   "Stage": ""}]
    assert [c["Name"] for c in meta["Commands"]] == COMMANDS
    for command in pairs(out)[5][1]:
        assert [k for k, _ in command] == ["Namespace", "Name", "Alias", "Aliases", "Description",
                                           "Usage", "Flags", "Hidden", "Stage"]
    version = meta["Commands"][11]
    assert out.count('{"Namespace":"ml","Name":"version","Alias":"","Aliases":null,'
                     '"Description":"show git hash and build time of cli","Usage":"nb ml version",'
                     '"Flags":[],"Hidden":false,"Stage":""}') == 1
    assert version["Flags"] == [] and version["Aliases"] is None


@pytest.mark.parametrize("args, err", [
    (["SendMetadata", "extra"], "No help topic for 'SendMetadata'\n"),
    (["sendmetadata"], "No help topic for 'sendmetadata'\n"),
    (["LIST", "models"], "No help topic for 'LIST'\nDid you mean 'list'?\n"),
    (["help", "nothing"], "No help topic for 'nothing'\n"),
])
def test_unknown_command_words(args, err):
    assert run_ml(*args) == (3, "", err)


@pytest.mark.parametrize("args, usage", [
    (["list"], LIST_USAGE),
    (["list", "models", "a", "b", "c"], LIST_USAGE),
    (["list", "training-runs", "e1"], LIST_USAGE),
    (["list", "experiment-runs"], LIST_USAGE),
    (["list", "Models"], LIST_USAGE),
    (["list", "deployments", "a", "b", "c"], LIST_USAGE),
    (["show"], SHOW_USAGE),
    (["show", "models"], SHOW_USAGE),
    (["show", "models", "m", "x"], SHOW_USAGE),
    (["show", "runtimes", "R1", "extra"], SHOW_USAGE),
    (["show", "deployments", "m"], SHOW_USAGE),
    (["show", "a", "b", "c", "d"], SHOW_USAGE),
    (["delete", "models"], DELETE_USAGE),
    (["delete", "models", "a", "b"], DELETE_USAGE),
    (["delete", "experiment-runs", "e"], DELETE_USAGE),
    (["delete", "a", "b", "c", "d"], DELETE_USAGE),
])
def test_malformed_generic_verbs_print_their_usage(args, usage):
    # A kind word in other letter case is named on standard error.
    hint = "Did you mean 'models'?\n" if args == ["list", "Models"] else ""
    assert run_ml(*args) == (0, usage, hint)


@pytest.mark.parametrize("args", [
    ["list", "models", "x", "y"], ["list", "deployments"], ["list", "deployments", "m", "x"],
    ["list", "frameworks"], ["list", "training-runs"], ["list", "training-runs", "e1", "r1"],
    ["list", "experiments"], ["list", "experiment-runs", "e"], ["list", "training-definitions"],
    ["list", "libraries"], ["list", "runtimes"],
    ["show", "models", "m"], ["show", "deployments", "m", "d"], ["show", "training-runs", "t", "x"],
    ["show", "experiments", "e"], ["show", "experiment-runs", "e", "r"],
    ["show", "training-definitions", "t"], ["show", "libraries", "L1", "extra"],
    ["show", "runtimes", "r"],
    ["delete", "models", "m"], ["delete", "deployments", "m", "d"], ["delete", "training-runs", "t"],
    ["delete", "experiments", "e"], ["delete", "experiment-runs", "e", "r"],
    ["delete", "training-definitions", "t"], ["delete", "libraries", "l"],
    ["delete", "runtimes", "r"],
])
def test_routed_operations_check_credentials_first(args):
    assert run_ml(*args) == (0, NOT_SET, "")


def test_version_ignores_its_arguments():
    code, out, err = run_ml("version", "a", "b")
    lines = out.splitlines()
    assert (code, err, len(lines)) == (0, "", 3)
    assert lines[0].startswith("Git Commit Hash: ") and len(lines[0]) == len("Git Commit Hash: ") + 40
    assert lines[1:] == ["UTC Build Time : 20190419.023634", "Plugin Version : 2.1.7"]


def test_option_errors_print_the_command_help():
    code, out, err = run_ml("list", "-x")
    assert (code, err) == (0, "")
    assert out.startswith("Incorrect Usage: flag provided but not defined: -x\n\nNAME:\n   list - List the ")
    assert out.endswith(
        "nb ml list experiment-runs EXPERIMENT-ID\n\nOPTIONS:\n"
        "%s"
        "   --sort value\tsort the rows by the column (its header or member name); a leading - "
        "sorts them in descending order\n"
        "   --limit value\tshow only the first N rows, after sorting\n"
        "   --filter value\tshow only the rows whose COLUMN is exactly VALUE (COLUMN=VALUE), is "
        "not VALUE (COLUMN!=VALUE) or contains TEXT in any letter case (COLUMN~TEXT); "
        "repeatable, all must hold\n\n" % OUTPUT_OPTION)


def test_command_help_shows_the_options_of_commands_that_have_some():
    code, out, _ = run_ml("deploy", "--help")
    assert code == 0
    assert out == ("NAME:\n   deploy - Deploy a model for scoring\nUSAGE:\n"
                   "   nb ml deploy MODEL_ID DEPLOYMENT_NAME\n"
                   "\t\tnb ml deploy -b MODEL-ID DEPLOYMENT-NAME <path to batch json> "
                   "(-b - enable batch deployment mode)\n\nOPTIONS:\n   --batch, -b\t\n"
                   + WAIT_OPTION + OUTPUT_OPTION + "\n")
    assert run_ml("help", "version").out == (
        "NAME:\n   version - show git hash and build time of cli\nUSAGE:\n   nb ml version\n\n")


@pytest.mark.parametrize("args", [[], ["help"], ["h"], ["--help"]])
def test_application_help(args):
    code, out, err = run_ml(*args)
    assert (code, err) == (0, "")
    assert out.startswith("NAME:\n   nimbrel ml - ")
    for name in COMMANDS:
        assert "\n     " + name + " " in out


def test_completion_without_command_lists_the_commands():
    code, out, err = run_ml("--generate-dl-completion")
    assert (code, err) == (0, "")
    assert out.splitlines() == COMMANDS + ["help", "h"]
    assert run_ml("nothing", "--generate-dl-completion").out.splitlines() == COMMANDS + ["help", "h"]


@pytest.mark.parametrize("content", ["{not json", "[1, 2]", None])
def test_unreadable_configuration_ends_before_any_command(tmp_path, content):
    folder = tmp_path / ".nimbrel"
    folder.mkdir()
    if content is None:
        (folder / "config.json").mkdir()  # a directory cannot be read as a file
    else:
        (folder / "config.json").write_text(content)
    code, out, err = run_ml("version", env={"NIMBREL_HOME": tmp_path})
    assert (code, out) == (2, "")
    assert err.startswith("configuration error: ") and err.endswith("\n")


@pytest.mark.parametrize("locale, failed", [
    ("", "FAILED"), ("en_US", "FAILED"), ("de_DE", "FEHLGESCHLAGEN"), ("fr-FR", "ECHEC"),
    ("ja_JP", "失敗"), ("ko_KR", "실패"), ("pt_BR", "COM FALHA"), ("zh-cn", "失败"),
    ("zh-TW", "失敗"), ("xx_YY", "FAILED"),
])
def test_failed_word_follows_the_host_locale(sandbox, tmp_path, locale, failed):
    folder = tmp_path / ".nimbrel"
    folder.mkdir()
    (folder / "config.json").write_text(json.dumps({"Locale": locale}))
    env = dict(sandbox.env, ML_PASSWORD="wrong", NIMBREL_HOME=tmp_path)
    code, out, err = run_ml("list", "training-runs", env=env)
    assert (code, out) == (0, "")
    assert err == failed + "\nAuthorization failed\n\n" + WRONG_CREDENTIALS


def test_colours_follow_the_settings(sandbox):
    env = dict(sandbox.env, ML_PASSWORD="wrong", NIMBREL_COLOR="true")
    err = run_ml("list", "training-runs", env=env).err
    assert err == "\x1b[31;1mFAILED\x1b[0m\nAuthorization failed\n\n" + WRONG_CREDENTIALS
    env["VORLANECLOUD_COLOR"] = "false"
    assert run_ml("list", "training-runs", env=env).err == AUTHORIZATION_FAILED


def test_pipes_get_no_progress_bar_and_no_colours(sandbox, tmp_path):
    """A slow upload draws a progress bar only on a terminal: through pipes
    standard error and standard output stay exactly as specified."""
    from test_train import MANIFEST_YML
    archive = tmp_path / "model.zip"
    archive.write_bytes(b"\0" * (4 << 20))
    manifest = tmp_path / "manifest.yml"
    manifest.write_text(MANIFEST_YML)
    sandbox.fault(path_prefix="/v3/ml_assets/training_definitions/", method="PUT",
                  action="delay", delay=1.5)
    code, out, err = run_ml("train", archive, manifest, env=sandbox.env, cwd=tmp_path)
    assert (code, err) == (0, "")
    assert "Model-ID is '" in out
    assert "\r" not in out and "\x1b" not in out
