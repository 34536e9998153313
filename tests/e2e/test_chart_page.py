"""The web page of `--plot FILE.html` in a real browser: Debian's Chromium,
headless, driven over its DevTools protocol. A screenshot shows every
series drawn; the mouse over a plot shows the values at the nearest
iteration; a click on a legend entry hides its series and a second shows
it again. The page loads nothing from the network."""

import asyncio
import base64
import json
import re
import shutil
import subprocess
import time

import aiohttp
import pytest

from test_metric_charts import COLOURS, DONE, read_png

BROWSER_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--hide-scrollbars", "--window-size=1000,1400"]


def chromium():
    path = shutil.which("chromium")
    if not path:
        pytest.fail("chromium is missing: scripts/install-deps installs it")
    return path


class Browser:
    """A headless Chromium on loopback and one page of it."""

    def __init__(self, profile):
        self.process = subprocess.Popen(
            [chromium(), *BROWSER_FLAGS, "--user-data-dir=%s" % profile,
             "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline, self.endpoint = time.monotonic() + 60, None
        while time.monotonic() < deadline and self.endpoint is None:
            line = self.process.stderr.readline().decode("utf-8", "replace")
            if not line and self.process.poll() is not None:
                break
            found = re.search(r"DevTools listening on (ws://\S+)", line)
            if found:
                self.endpoint = found.group(1)
        if self.endpoint is None:
            self.close()
            pytest.fail("chromium did not start its DevTools endpoint")
        self.next_id = 0

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stderr.close()

    async def call(self, ws, method, session=None, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        await ws.send_str(json.dumps(message))
        while True:
            reply = json.loads((await ws.receive(timeout=60)).data)
            if reply.get("id") == self.next_id:
                assert "error" not in reply, reply
                return reply["result"]


async def drive(browser, url, steps):
    async with aiohttp.ClientSession() as client:
        async with client.ws_connect(browser.endpoint, max_msg_size=0) as ws:
            target = await browser.call(ws, "Target.createTarget", url="about:blank")
            attached = await browser.call(ws, "Target.attachToTarget",
                                          targetId=target["targetId"], flatten=True)
            session = attached["sessionId"]

            async def page(method, **params):
                return await browser.call(ws, method, session, **params)

            async def evaluate(expression):
                result = await page("Runtime.evaluate", expression=expression,
                                    returnByValue=True, awaitPromise=True)
                assert "exceptionDetails" not in result, result
                return result["result"].get("value")

            await page("Page.navigate", url=url)
            for _ in range(200):
                if await evaluate("document.readyState") == "complete":
                    break
                await asyncio.sleep(0.05)
            return await steps(page, evaluate)


def centre_of(selector):
    return ("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
            " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))


def colour_hits(png_path, colour):
    width, height, bpp, rows = read_png(png_path)
    rgb = bytes.fromhex(colour[1:])
    return sum(1 for row in rows for x in range(width) if row[bpp * x:bpp * x + 3] == rgb)


def test_page_hover_and_legend_in_a_real_browser(sandbox, ml, tmp_path):
    code, out, err = ml("monitor", "training-runs", DONE, "metrics", "--plot", "page.html")
    assert code == 0, err
    page_path = tmp_path / "page.html"
    html = page_path.read_text()
    assert not re.search(r"""(src|href)\s*=\s*["'](https?:)?//""", html)
    data = json.loads(re.search(r'id="ml-chart-data">(.*?)</script>', html, re.S).group(1))
    loss = next(i for i, chart in enumerate(data) if chart and
                any(s["label"] == "train" for s in chart["series"]))
    chart = data[loss]
    first_train = next(s for s in chart["series"] if s["label"] == "train")["points"][0]
    shots = {}

    async def steps(page, evaluate):
        shots["before"] = base64.b64decode((await page("Page.captureScreenshot",
                                                       captureBeyondViewport=True))["data"])
        # The mouse over the left edge of the plot: the first iteration.
        svg_box = await evaluate("(() => { const r = document.querySelector('svg')"
                                 ".getBoundingClientRect(); return [r.x, r.y]; })()")
        x = svg_box[0] + chart["left"] + 2
        y = svg_box[1] + chart["top"] + chart["height"] / 2
        await page("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y)
        tip = await evaluate("[getComputedStyle(document.getElementById('ml-tooltip')).display,"
                             " document.getElementById('ml-tooltip').textContent]")
        # A click on the first legend entry hides its series; a second
        # shows it again.
        entry = ".legend-entry[data-chart='%d'][data-series='0']" % loss
        group = "g.series[data-chart='%d'][data-series='0']" % loss
        cx, cy = await evaluate(centre_of(entry + " rect"))
        displays = []
        for _ in range(2):
            for kind in ("mousePressed", "mouseReleased"):
                await page("Input.dispatchMouseEvent", type=kind, x=cx, y=cy, button="left",
                           clickCount=1)
            displays.append(await evaluate(
                "getComputedStyle(document.querySelector(%s)).display" % json.dumps(group)))
            if len(displays) == 1:
                shots["hidden"] = base64.b64decode((await page(
                    "Page.captureScreenshot", captureBeyondViewport=True))["data"])
        return tip, displays

    browser = Browser(tmp_path / "profile")
    try:
        tip, displays = asyncio.run(drive(browser, page_path.as_uri(), steps))
    finally:
        browser.close()

    assert tip[0] == "block", tip
    lines = tip[1].split("\n")
    assert lines[0] == "iteration %s" % format_number(first_train[0]), lines
    assert "train: %s" % format_number(first_train[1]) in lines, lines
    assert displays[0] == "none" and displays[1] != "none", displays
    for name, png in shots.items():
        (tmp_path / ("%s.png" % name)).write_bytes(png)
    # Both series drawn at first; the hidden one's colour fades from the
    # picture once clicked away (its swatch and other charts keep some).
    before = {colour: colour_hits(tmp_path / "before.png", colour) for colour in COLOURS[:2]}
    assert all(hits > 50 for hits in before.values()), before
    hidden = colour_hits(tmp_path / "hidden.png", COLOURS[0])
    assert hidden < before[COLOURS[0]], (hidden, before)


def format_number(value):
    """A number as JavaScript prints it."""
    return str(int(value)) if float(value).is_integer() else repr(float(value))
