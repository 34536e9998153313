"""The layout of `monitor ... metrics --chart` as a person sees it: what the
pseudo-terminal received is replayed through a terminal model (pyte) of the
same size, and the screen is checked as a picture: every chart whole on the
screen while live, nothing drawn twice, the final charts standing alone
where the live frame was, side by side when the terminal is wide."""

import json
import re

import pytest

from test_metric_charts import BUCKET, DONE, RUNNING, run_on_terminal

pyte = pytest.importorskip("pyte", reason="scripts/install-deps installs python3-pyte")

NAMES = ["loss", "accuracy", "lr", "precision", "recall", "f1", "auc", "kappa", "mse"]
STEPS = 12
# How monitor tells the run's end, on standard error.
ENDED = "Training run '%s' ended as completed\n"


def stored_metrics_file(names):
    """A stored metrics file with `names`, train and test phases."""
    lines = []
    for step in range(1, STEPS + 1):
        for phase in ("train", "test"):
            values = {name: {"value": "%.4f" % ((i + 1) / (step + i + (phase == "test")))}
                      for i, name in enumerate(names)}
            lines.append(json.dumps({
                "values": values, "grouplabel": phase,
                "etimes": {"iteration": {"value": str(step * 100)},
                           "timestamp": {"value": "2026-01-01T00:00:%02dZ" % step}}}))
    return ("\n".join(lines) + "\n").encode()


def live_messages(names):
    return [json.dumps({"status": {"metrics": [
        {"values": [{"name": name, "value": (i + 1) / (step + i)} for i, name in enumerate(names)],
         "iteration": step * 100, "phase": "train", "timestamp": "T%d" % step}]}})
        for step in range(1, STEPS + 1)]


def replay(received, columns, rows, upto=None):
    """The screen's lines, with what scrolled off above first, once the
    terminal has received `received` (or its first `upto` characters)."""
    screen = pyte.HistoryScreen(columns, rows, history=100000)
    stream = pyte.Stream(screen)
    stream.feed(received[:upto].replace("\n", "\r\n") if upto else
                received.replace("\n", "\r\n"))
    above = ["".join(line[x].data for x in range(columns)).rstrip()
             for line in screen.history.top]
    return above, [line.rstrip() for line in screen.display]


def legends(lines, names):
    """(line, column) of every chart's legend: its title at the start of a
    chart cell, followed by two blanks and the first series' mark."""
    found = []
    for row, line in enumerate(lines):
        for name in names:
            for match in re.finditer(r"(?:^|   )(%s)  \S" % re.escape(name), line):
                found.append((name, row, match.start(1)))
    return found


def whole_chart_below(lines, row, column):
    """Whether the chart whose legend is at (row, column) has its x axis
    below it in the same column band (nothing of it cut off)."""
    for below in lines[row + 1:]:
        cell = below[column:]
        if cell.lstrip().startswith(("└", "+-")):
            return True
        if not cell.strip():
            return False
    return False


def charts_per_row(columns):
    return 3 if columns >= 240 else 2 if columns >= 160 else 1


SIZES = [(100, 40), (200, 60), (300, 80)]


@pytest.mark.parametrize("columns, rows", SIZES, ids=["100x40", "200x60", "300x80"])
@pytest.mark.parametrize("metrics", [1, 4, 9])
def test_stored_charts_fit_and_are_drawn_once(sandbox, tmp_path, columns, rows, metrics):
    names = NAMES[:metrics]
    sandbox.put_object(BUCKET, "%s/evaluation-metrics.txt" % DONE, stored_metrics_file(names))
    code, received, err = run_on_terminal(sandbox, ["monitor", "training-runs", DONE, "metrics",
                                                    "--chart"], tmp_path, columns, rows)
    assert (code, err) == (0, ENDED % DONE)
    above, shown = replay(received, columns, rows)
    every = above + shown
    found = legends(every, names)
    assert sorted(name for name, _, _ in found) == sorted(names), every
    for name, row, column in found:
        assert whole_chart_below(every, row, column), (name, every)
    # Side by side as the width allows: the charts of one grid row share
    # their legend line.
    by_row = {}
    for name, row, column in found:
        by_row.setdefault(row, []).append(column)
    assert max(len(cols) for cols in by_row.values()) == min(metrics, charts_per_row(columns))
    # When the charts can fit the screen at their smallest size, they do.
    if metrics <= charts_per_row(columns) * 3:
        first = min(row for _, row, _ in found)
        assert len(every) - first <= rows, every


@pytest.mark.parametrize("columns, rows", SIZES, ids=["100x40", "200x60", "300x80"])
@pytest.mark.parametrize("metrics", [1, 4, 9])
def test_live_frames_fit_and_the_final_charts_replace_them(sandbox, tmp_path, columns, rows,
                                                          metrics):
    names = NAMES[:metrics]
    sandbox.stream_fault("script", run=RUNNING, messages=live_messages(names), code=1000)
    code, received, err = run_on_terminal(sandbox, ["monitor", "training-runs", RUNNING, "metrics",
                                                    "--chart"], tmp_path, columns, rows)
    # (The scripted stream names no final state: no line tells the end.)
    assert (code, err) == (0, "")
    # Every frame, once drawn, is whole on the screen: each legend it shows
    # has its axis below it, and nothing of a frame scrolled away.
    ends = [m.end() for m in re.finditer(re.escape("\x1b[J"), received)]
    assert ends, received
    for end in ends[:-1]:
        above, shown = replay(received, columns, rows, end)
        for name, row, column in legends(shown, names):
            assert whole_chart_below(shown, row, column), (name, shown)
        assert not legends(above, names), above
    # At the end: each chart once, in the place of the live frame, and the
    # cursor shown again.
    assert received.rstrip("\n").endswith("\x1b[?25h")
    above, shown = replay(received, columns, rows)
    every = above + shown
    found = legends(every, names)
    assert sorted(name for name, _, _ in found) == sorted(names), every
    # The final charts follow the opening banner with nothing in between.
    banner_end = [i for i, line in enumerate(every) if line.startswith("*" * 20)][1]
    first = min(row for _, row, _ in found)
    assert not any(line.strip() for line in every[banner_end + 1:first]), every
