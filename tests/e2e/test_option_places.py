"""Words that are options: after an option written before the positional
words, an option written after them is read as a word. Such a word is never
sent to the service: the command stops before any request, or prints its
usage text, and says on standard error how the line was meant."""

import pytest

from test_cli import SHOW_USAGE
from test_deploy import DEPLOY_USAGE, MODEL
from test_monitor import USAGE as MONITOR_USAGE

RUN = "training-mnist0001"

MEANT = ("' stands among the words, where it is read as a word: after an option written "
         "before the words, every option goes before them too; did you mean: ")


def stopped(word, meant):
    return "error: '%s%snb ml %s\n" % (word, MEANT, meant)


def usage_because(word, meant):
    return "The usage text was printed because '%s%snb ml %s\n" % (word, MEANT, meant)


# words, exit status, standard output, standard error.
CASES = {
    "list option read as an experiment id": (
        ["list", "-o", "json", "training-runs", "--limit", "2"], 1, "",
        stopped("--limit", "list -o json --limit 2 training-runs")),
    "show with a word that looks like an option": (
        ["show", "-o", "json", "training-runs", "--no-such"], 1, "",
        stopped("--no-such", "show -o json --no-such training-runs")),
    "monitor's usage text, because of --chart": (
        ["monitor", "--exit-status", "training-runs", RUN, "logs", "--chart"], 1, MONITOR_USAGE,
        usage_because("--chart", "monitor --exit-status --chart training-runs %s logs" % RUN)),
    "a value with a blank is quoted": (
        ["list", "-o", "json", "models", "--filter", "Model Name=x"], 1, "",
        stopped("--filter", "list -o json --filter 'Model Name=x' models")),
    "deploy's usage text, because of --wait": (
        ["deploy", "-b", MODEL, "nightly", "batch.yml", "--wait"], 1, DEPLOY_USAGE,
        usage_because("--wait", "deploy -b --wait %s nightly batch.yml" % MODEL)),
    "deploy's usage text, because of -b (the parser's own status)": (
        ["deploy", "-b", MODEL, "nightly", "batch.yml", "-b"], 0, DEPLOY_USAGE,
        usage_because("-b", "deploy -b -b %s nightly batch.yml" % MODEL)),
    "show's usage text": (
        ["show", "-o", "json", "runtimes", "r1", "--wait"], 1, "",
        None),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_options_among_the_words(sandbox, ml, case):
    words, code, out, err = case
    result = ml(*words)
    assert (result.code, result.out) == (code, out)
    if err is not None:
        assert result.err == err
    assert sandbox.requests() == []


def test_usage_text_in_json_mode_goes_to_standard_error(sandbox, ml):
    result = ml("show", "-o", "json", "runtimes", "r1", "--wait")
    assert result.code == 1 and result.out == ""
    assert result.err.startswith(SHOW_USAGE)
    assert result.err.endswith(usage_because("--wait", "show -o json --wait runtimes r1"))


def test_a_file_named_like_an_option_is_said_after_its_failure(sandbox, ml):
    code, out, err = ml("deploy", "-b", MODEL, "nightly", "--wait")
    assert code == 1
    assert err.endswith(stopped("--wait", "deploy -b --wait %s nightly" % MODEL))
    assert sandbox.requests() == []


def test_words_after_a_double_dash_are_the_users(sandbox, ml):
    code, out, err = ml("show", "-o", "json", "--", "training-runs", "--odd-id")
    assert code == 1
    assert "does not exist" in err or "FAILED" in err
    assert [r["path"] for r in sandbox.requests("GET")][-1] == "/v3/models/--odd-id"


def test_options_before_or_after_all_the_words_are_read_as_before(sandbox, ml):
    before = ml("list", "-o", "json", "--limit", "2", "training-runs")
    after = ml("list", "training-runs", "-o", "json", "--limit", "2")
    assert before.code == after.code == 0
    assert before.out == after.out
