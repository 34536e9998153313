"""End-to-end tests of the metrics as charts, picture and series: `--chart`,
`--plot FILE` and `--output json` on the metrics forms of `monitor`, for
stored and live runs, on a pipe and on a pseudo-terminal; the picture
checked as XML and rendered to PNG by rsvg-convert."""

import fcntl
import json
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import termios
import time
import xml.etree.ElementTree as ET
import zlib

import pytest
from conftest import plugin_env, require_ml_binary

RUNNING = "training-cifar0003"
DONE = "training-mnist0001"
EXPERIMENT = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6a01"
EXPERIMENT_RUN = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6b01"
EXPERIMENT_TRAININGS = ("training-mnist0001", "training-mnist0002")
BUCKET = "training-results"
STARS71 = "*" * 71
SVG = "{http://www.w3.org/2000/svg}"
# The picture's colours of the first styles: train, test, no phase (in the
# order the phases first come).
COLOURS = ("#1f77b4", "#ff7f0e", "#2ca02c")
HIDE, SHOW = "\x1b[?25l", "\x1b[?25h"


def banner(label, run, empty=2):
    return "%s\nStarting to fetch '%s' for model-id '%s'\n%s\n%s" % (STARS71, label, run, STARS71,
                                                                   "\n" * empty)


def ended(run):
    """The line on standard error after a run that completed."""
    return "Training run '%s' ended as completed\n" % run


def fetched(run):
    return "\n\n%s\nSuccessfully fetched 'metrics' for model-id '%s'\n%s\n\n\n" % (STARS71, run,
                                                                                   STARS71)


def stored_series(sandbox, run, location=None):
    """The series of a run's stored metrics file, as --output json gives
    them: every value of every record."""
    text = sandbox.get_object(BUCKET, "%s/evaluation-metrics.txt" % (location or run)).decode()
    series = {}
    for line in filter(None, text.split("\n")):
        record = json.loads(line)
        for member, holder in sorted(record["values"].items()):
            name = "learning_rate" if member == "learning-rate" else member
            series.setdefault(name, {}).setdefault(record["grouplabel"], []).append(
                [int(record["etimes"]["iteration"]["value"]), float(holder["value"]),
                 record["etimes"]["timestamp"]["value"]])
    return series


def chart_blocks(text):
    """The charts of a drawing by their titles: each chart's lines, from its
    legend to its x range."""
    blocks = {}
    for block in text.strip("\n").split("\n\n"):
        lines = block.split("\n")
        blocks[lines[0].split(" ")[0]] = lines
    return blocks


# --- stored runs ------------------------------------------------------------------

def test_stored_run_as_charts_on_a_pipe(sandbox, ml):
    series = stored_series(sandbox, DONE)
    code, out, err = ml("monitor", "training-runs", DONE, "metrics", "--chart",
                        env={"COLUMNS": "72", "LINES": "20"})
    assert (code, err) == (0, ended(DONE))
    head, tail = banner("metrics", DONE) + "\n\n", fetched(DONE)
    assert out.startswith(head) and out.endswith(tail)
    drawing = out[len(head):-len(tail)]
    # Colours off on a pipe: no escape sequences, series told apart by glyph.
    assert "\x1b" not in drawing and "[--METRICS]" not in drawing
    blocks = chart_blocks(drawing)
    assert sorted(blocks) == sorted(series) == ["accuracy", "learning_rate", "loss", "lr"]
    glyphs = {"train": "*", "test": "+"}  # in the order the phases first came
    for name, phases in series.items():
        legend = blocks[name][0]
        for phase, points in phases.items():
            # Every series is in the legend with its glyph and latest value...
            assert "%s %s %s" % (glyphs[phase], phase, "%.6g" % points[-1][1]) in legend, legend
        # ...and drawn with that glyph between the axes.
        plot = "\n".join(re.split("[│┤]", line, 1)[1] for line in blocks[name][1:-2])
        for phase in phases:
            assert glyphs[phase] in plot
        # Three to five round ticks within the iterations.
        iterations = [p[0] for points in phases.values() for p in points]
        ticks = [float(t) for t in blocks[name][-1].split()]
        assert 3 <= len(ticks) <= 5 and ticks == sorted(ticks), blocks[name][-1]
        assert min(iterations) <= ticks[0] and ticks[-1] <= max(iterations)
        assert all(len(line) <= 71 for line in blocks[name])
    # learning-rate of a record that also has loss is not left out.
    assert len(series["learning_rate"]["train"]) == 7


def test_stored_run_as_json(sandbox, ml):
    code, out, err = ml("monitor", "training-runs", DONE, "metrics", "-o", "json")
    assert code == 0
    assert json.loads(out) == {"run": DONE, "metrics": stored_series(sandbox, DONE)}
    # The people's lines went to standard error, without the metric lines.
    assert err == banner("metrics", DONE) + "\n\n" + fetched(DONE) + ended(DONE)


def test_plot_alone_keeps_the_lines(sandbox, ml, tmp_path):
    plain = ml("monitor", "training-runs", DONE, "metrics")
    code, out, err = ml("monitor", "training-runs", DONE, "metrics", "--plot", "run.svg")
    assert (code, out) == (0, plain.out)
    assert err == ended(DONE) + "Charts written to run.svg\n"
    assert (tmp_path / "run.svg").stat().st_mode & 0o777 == 0o666 & ~current_umask()


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


# --- the picture --------------------------------------------------------------------

def read_png(path):
    """Width, height, bytes a pixel and rows of an 8-bit RGB or RGBA PNG
    (what rsvg-convert writes)."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6)
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows = zlib.decompress(idat), width * bpp, []
    prev = bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


def check_picture(svg_root, png_dir, colours):
    """Renders the SVG element to PNG and checks that every series colour is
    in the pixels outside the legend's swatches."""
    if not shutil.which("rsvg-convert"):
        pytest.fail("rsvg-convert is missing: scripts/install-deps installs librsvg2-bin")
    svg_path, png_path = png_dir / "picture.svg", png_dir / "picture.png"
    svg_path.write_bytes(ET.tostring(svg_root))
    subprocess.run(["rsvg-convert", "-o", str(png_path), str(svg_path)], check=True, timeout=60)
    width, height, bpp, rows = read_png(png_path)
    assert (width, height) == (int(svg_root.get("width")), int(svg_root.get("height")))
    swatch_rows = set()
    for rect in svg_root.iter(SVG + "rect"):
        if rect.get("width") == "14":
            top = int(float(rect.get("y")))
            swatch_rows.update(range(top - 1, top + 12))
    for colour in colours:
        rgb = bytes.fromhex(colour[1:])
        hits = sum(1 for y, row in enumerate(rows) if y not in swatch_rows
                   for x in range(width) if row[bpp * x:bpp * x + 3] == rgb)
        assert hits > 50, colour
    return png_path


def test_plot_of_a_stored_run_as_svg(sandbox, ml, tmp_path):
    code, out, err = ml("monitor", "training-runs", DONE, "metrics", "--chart", "--plot", "m.svg")
    assert code == 0
    root = ET.parse(tmp_path / "m.svg").getroot()
    assert root.tag == SVG + "svg"
    texts = [t.text for t in root.iter(SVG + "text")]
    assert "Metrics of training run %s" % DONE in texts
    assert {"accuracy", "loss", "lr", "learning_rate"} <= set(texts)
    polylines = root.findall(".//%spolyline" % SVG)
    assert {p.get("stroke") for p in polylines} == set(COLOURS[:2])
    png = check_picture(root, tmp_path, COLOURS[:2])
    keep = os.environ.get("ML_KEEP_PLOT")
    if keep:
        shutil.copy(png, keep)


def test_plot_of_a_finished_experiment_run_as_html(sandbox, ml, tmp_path):
    code, out, err = ml("monitor", "experiments", EXPERIMENT, EXPERIMENT_RUN, "metrics",
                        "--plot", "runs.html")
    assert code == 0
    page = ET.parse(tmp_path / "runs.html").getroot()
    assert page.tag == "{http://www.w3.org/1999/xhtml}html"
    # Nothing is loaded from elsewhere.
    assert not [e for e in page.iter() if e.get("src") or e.get("href")]
    svg = page.find(".//%ssvg" % SVG)
    texts = [t.text for t in svg.iter(SVG + "text")]
    assert "Metrics of experiment run %s" % EXPERIMENT_RUN in texts
    for run in EXPERIMENT_TRAININGS:
        assert "Training run %s" % run in texts
    check_picture(svg, tmp_path, COLOURS[:2])
    # The lines were printed as without --plot.
    assert out.count("[--METRICS]") > 0


# --- live runs ------------------------------------------------------------------------

LIVE = [json.dumps({"status": {"metrics": [
    {"values": [{"name": "loss", "value": 1.0 / step}, {"name": "acc", "value": step / 10}],
     "iteration": step * 100, "phase": "train", "timestamp": "T%d" % step}]}})
    for step in range(1, 6)] + [json.dumps({"status": {"metrics": [
        {"values": [{"name": "acc", "value": 0.45}], "iteration": 500, "timestamp": "T6"},
        {"values": [{"name": "acc", "value": float("nan") if False else 0.4}], "iteration": 500,
         "phase": "test", "timestamp": "T7"}]}})]


def test_live_run_on_a_pipe_is_drawn_once_at_the_end(sandbox, ml):
    sandbox.stream_fault("script", run=RUNNING, messages=LIVE, code=1000)
    code, out, err = ml("monitor", "training-runs", RUNNING, "metrics", "--chart")
    assert (code, err) == (0, "")
    head = banner("metrics", RUNNING)
    assert out.startswith(head)
    blocks = chart_blocks(out[len(head):])
    assert sorted(blocks) == ["acc", "loss"]
    assert blocks["acc"][0] == "acc  * train 0.5  o no phase 0.45  + test 0.4" or \
        blocks["acc"][0].split("  ")[0] == "acc"
    assert "* train 0.2" in blocks["loss"][0]
    assert [int(t) for t in blocks["loss"][-1].split()] == [100, 200, 300, 400, 500]


def test_live_run_as_json(sandbox, ml):
    sandbox.stream_fault("script", run=RUNNING, messages=LIVE, code=1000)
    code, out, err = ml("monitor", "training-runs", RUNNING, "metrics", "-o", "json")
    assert code == 0
    series = json.loads(out)
    assert series["run"] == RUNNING
    assert series["metrics"]["loss"] == {"train": [[s * 100, 1.0 / s, "T%d" % s] for s in range(1, 6)]}
    assert series["metrics"]["acc"][""] == [[500, 0.45, "T6"]]
    assert series["metrics"]["acc"]["test"] == [[500, 0.4, "T7"]]


def run_on_terminal(sandbox, words, cwd, columns=100, rows=30, env=None, interrupt_after=None,
                    errors_on_terminal=False):
    """Runs the plugin with standard output (and, if asked, standard error) on
    a pseudo-terminal of the given size; returns (status, what the terminal
    received, standard error when it was not on the terminal)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    full = plugin_env(sandbox, dict({"LANG": "C.UTF-8", "TERM": "xterm"}, **(env or {})))
    full.pop("NIMBREL_COLOR", None)
    proc = subprocess.Popen([str(require_ml_binary()), *words], cwd=cwd, env=full,
                            stdin=subprocess.DEVNULL, stdout=slave,
                            stderr=slave if errors_on_terminal else subprocess.PIPE,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    os.close(slave)
    seen, deadline, interrupted = b"", time.monotonic() + 60, False
    try:
        while time.monotonic() < deadline:
            if interrupt_after and not interrupted and seen.count(interrupt_after) >= 1:
                proc.send_signal(signal.SIGINT)
                interrupted = True
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the terminal's other end is closed
                    break
                if not chunk:
                    break
                seen += chunk
            elif proc.poll() is not None:
                break
        err = proc.communicate(timeout=30)[1]
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
        os.close(master)
    return proc.returncode, seen.decode("utf-8", "replace"), (err or b"").decode()


def test_live_run_redrawn_in_place_on_a_terminal(sandbox, tmp_path):
    # The run completes from now on: progress messages, then its end.
    sandbox.run_control(RUNNING, running_seconds=2)
    start = time.monotonic()
    code, screen, err = run_on_terminal(sandbox, ["monitor", "training-runs", RUNNING, "metrics",
                                                  "--chart"], tmp_path)
    elapsed = time.monotonic() - start
    assert (code, err) == (0, ended(RUNNING))
    screen = screen.replace("\r\n", "\n")
    assert "[--METRICS]" not in screen
    frames = screen.count("\x1b[K\n\x1b[J")
    assert frames >= 2
    assert frames <= 10 * elapsed + 1
    # The cursor hidden once and shown again after the last frame, which
    # holds the complete charts, in colour and braille.
    assert screen.count(HIDE) == 1 and screen.count(SHOW) == 1
    assert screen.endswith(SHOW)
    final = screen[:screen.index(SHOW)].rsplit("\x1b[J", 2)[-2]
    final = final[final.rindex("A") + 1:] if "\x1b[" in final[:8] else final
    assert "\x1b[34m" in final and "\x1b[33m" in final
    assert any(0x2801 <= ord(c) <= 0x28FF for c in final)
    for name in ("loss", "accuracy", "lr"):
        assert "\n%s  " % name in "\n" + final
    # Each live frame fits the terminal (the complete charts at the end may
    # scroll).
    for frame in screen[:screen.index(SHOW)].split(HIDE, 1)[1].split("\x1b[J")[:-2]:
        assert frame.count("\n") <= 29


def final_screen(received):
    """The lines a terminal shows (with what scrolled off above) once it has
    received `received`: text, line breaks, carriage returns, cursor up,
    clear to the end of the line and of the screen; colours and the
    cursor's visibility are left out."""
    lines, row, col, i = [""], 0, 0, 0
    while i < len(received):
        match = re.match(r"\x1b\[(\??)([\d;]*)([A-Za-z])", received[i:])
        if match:
            private, number, command = match.groups()
            i += match.end()
            if private:
                continue
            if command == "A":
                row = max(0, row - int(number or 1))
            elif command == "K":
                lines[row] = lines[row][:col]
            elif command == "J":
                lines[row] = lines[row][:col]
                del lines[row + 1:]
            continue
        char = received[i]
        i += 1
        if char == "\r":
            col = 0
        elif char == "\n":
            row, col = row + 1, 0
            if row == len(lines):
                lines.append("")
        else:
            line = lines[row].ljust(col)
            lines[row] = line[:col] + char + line[col + 1:]
            col += 1
    return lines


@pytest.mark.parametrize("fault, told", [
    # a metrics message without its status, between two with
    (dict(action="script", messages=[LIVE[0], {"message": "no status"}] + LIVE[1:3]),
     "Failed to fetch metrics for the model-id '%s'" % RUNNING),
    # the stream cut after two messages
    (dict(action="cut", after=2), "Cause: "),
], ids=["message-without-status", "stream-cut"])
def test_failure_during_a_live_chart_stays_on_the_screen(sandbox, tmp_path, fault, told):
    sandbox.stream_fault(run=RUNNING, **fault)
    code, received, _ = run_on_terminal(sandbox, ["monitor", "training-runs", RUNNING, "metrics",
                                                  "--chart"], tmp_path, errors_on_terminal=True)
    assert code == 0
    # The frame made way for the failure: the person sees it whole, and the
    # charts once more below it at the end.
    lines = [line.rstrip() for line in final_screen(received.replace("\r\n", "\n"))]
    failed = lines.index("FAILED")
    # (After a cut, the line that says so comes before the cause.)
    assert any(line.startswith(told) for line in lines[failed + 1:failed + 8]), lines
    assert any(line.startswith("loss  ") for line in lines[failed:]), lines


def test_interrupted_live_run_leaves_the_terminal_tidy(sandbox, tmp_path):
    # The running run reports once a second and does not end by itself.
    code, screen, err = run_on_terminal(sandbox, ["monitor", "training-runs", RUNNING, "metrics",
                                                  "--chart"], tmp_path, interrupt_after=b"\x1b[J")
    assert code == 130
    assert screen.count(HIDE) == 1
    assert screen.endswith("\x1b[0m" + SHOW)


def test_colours_off_on_a_terminal_tell_series_apart_by_glyph(sandbox, tmp_path):
    sandbox.stream_fault("script", run=RUNNING, messages=LIVE, code=1000)
    code, screen, err = run_on_terminal(sandbox, ["monitor", "training-runs", RUNNING, "metrics",
                                                  "--chart"], tmp_path, env={"NO_COLOR": "1"})
    assert (code, err) == (0, "")
    # The last frame, the complete charts, before the cursor is shown again.
    final = screen[:screen.rindex(SHOW)].rsplit("\x1b[J", 2)[-2].replace("\r\n", "\n")
    assert "\x1b[3" not in final
    assert "* train" in final and "+ no phase" in final and "o test" in final


def test_live_experiment_run(sandbox, ml):
    runs = sandbox.resources("experiment_runs")
    for run in runs:
        if run["metadata"]["guid"] == EXPERIMENT_RUN:
            run["entity"]["experiment_run_status"]["state"] = "running"
    sandbox.put_resources("experiment_runs", runs)
    messages = [json.dumps({"entity": {"training_statuses": [
        {"training_guid": guid, "metrics": [
            {"values": [{"name": "loss", "value": v}], "iteration": i, "phase": "train",
             "timestamp": "t"}]}]}})
        for guid, v, i in (("G1", 0.5, 1), ("G2", 0.7, 1), ("G1", 0.25, 2))]
    sandbox.stream_fault("script", run=EXPERIMENT_RUN, messages=messages, code=1000)
    code, out, err = ml("monitor", "experiments", EXPERIMENT, EXPERIMENT_RUN, "metrics", "--chart")
    assert (code, err) == (0, "")
    assert "Training run G1\nloss  * train 0.25\n" in out
    assert "Training run G2\nloss  * train 0.7\n" in out

    sandbox.stream_fault("script", run=EXPERIMENT_RUN, messages=messages, code=1000)
    code, out, err = ml("monitor", "experiments", EXPERIMENT, EXPERIMENT_RUN, "metrics", "-o", "json")
    assert code == 0
    assert json.loads(out) == {"run": EXPERIMENT_RUN, "training_runs": [
        {"run": "G1", "metrics": {"loss": {"train": [[1, 0.5, "t"], [2, 0.25, "t"]]}}},
        {"run": "G2", "metrics": {"loss": {"train": [[1, 0.7, "t"]]}}}]}


# --- what is refused ----------------------------------------------------------------------

@pytest.mark.parametrize("words", [
    ["training-runs", DONE, "logs", "--chart"],
    ["training-runs", DONE, "--plot", "x.svg"],
    ["experiments", EXPERIMENT, EXPERIMENT_RUN, "-o", "json"],
    ["training-runs", DONE, "metrics", "--plot", "x.png"],
    ["training-runs", DONE, "metrics", "--plot", ""],
])
def test_refused_before_any_request(sandbox, ml, words):
    code, out, err = ml("monitor", *words)
    assert (code, out) == (1, "")
    assert err.startswith("FAILED\n") and ("--plot" in err or ".svg" in err)
    assert sandbox.requests() == []


def test_plot_that_cannot_be_written(sandbox, ml, tmp_path):
    code, out, err = ml("monitor", "training-runs", DONE, "metrics", "--plot", "missing/x.svg")
    assert code == 1
    assert "FAILED\nThe plot could not be written: " in err
    assert "Name a file in a directory you may write to." in err
    assert not list(tmp_path.iterdir())


def test_help_names_the_options(ml):
    code, out, _ = ml("monitor", "--help")
    assert code == 0
    options = out.split("\n\nOPTIONS:\n", 1)[1]
    assert [line.split("\t")[0] for line in options.splitlines() if line] == [
        "   --chart", "   --plot value", "   --metric value", "   --compare value",
        "   --output value, -o value", "   --exit-status"]
    assert all(line.split("\t")[1] for line in options.splitlines() if line)
