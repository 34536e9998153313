"""Monitoring streams: the WebSocket ``/monitor`` endpoints.

- ``GET /v3/models/{id}/monitor[?last=N]``: one training run;
- ``GET /v3/experiments/{id}/runs/{rid}/monitor``: one experiment run and
  the training runs it started.

Both need the bearer token (the token check of every ``/v3/`` path) and the
subprotocol "wss", which the answer names.  Each message is one JSON object;
the service closes the stream with code 1000 when the run ends.

Every training run has a feed: the messages its stream carries, kept from
the moment the sandbox first sees the run (its creation, or the first
stream of a seeded run).  A status message goes out at each change of
state; while the run is "running" a progress message with metrics follows
at a steady pace (an eighth of the run's running time, between 0.05 s and
1 s).  A stream first replays the feed so far (``last=N``: only its last N
messages; 0 or a text that is not a number: all of them; a negative N:
none), then follows it live.  When the run reaches a terminal state the
final status goes out and the stream closes with 1000.

A training-run message::

    {"metadata": {"guid": ..., "url": ...},
     "status": {"state": "running", "current_at": ..., "message": "Iter 300, ...",
                "metrics": [{"iteration": 300, "phase": "train", "timestamp": ...,
                             "values": [{"name": "loss", "value": 0.5}, ...]}]}}

Validation records come without ``phase`` (and without ``message``).  An
experiment-run message carries ``entity.training_statuses``: every training
run of the experiment run with its state, and, for the one the news is
about, its ``message`` and ``metrics``.

Test controls (``/_sandbox/streams``) script faults for the next streams;
see ``parse_fault`` and sandbox/README.md.
"""

import asyncio
import copy
import functools
import itertools
import json
import re

from aiohttp import WSMsgType, hdrs, web

from . import experiments, responses
from .responses import ApiError, dig
from .state import TERMINAL_RUN_STATES, take_first

SUBPROTOCOL = "wss"
CONTROL = "/_sandbox/streams"
HISTORY_LIMIT = 2000
CLOSE_TIMEOUT = 3.0
DEFAULT_BIG_SIZE = 33 * 1024 * 1024
FAULT_ACTIONS = ("drop", "cut", "garbage", "close", "big", "subprotocol", "script", "no_pong",
                 "idle")
# Actions that shape the whole stream from its handshake on.
_WHOLE_STREAM_ACTIONS = ("subprotocol", "no_pong", "idle")
# Close codes an endpoint may put in a close frame.
_SENDABLE_CODES = set(range(1000, 1004)) | set(range(1007, 1015)) | set(range(3000, 5000))

STATE_TEXTS = {
    "pending": "Training submitted; waiting for a learner",
    "running": "Training is running",
    "completed": "Training completed successfully",
    "failed": "Training failed",
    "error": "Training ended with an error",
    "canceled": "Training was canceled by the user",
}

_SEQ = itertools.count(1)


def _dump(message):
    return json.dumps(message, separators=(",", ":"))


def _run_state(run):
    return dig(run, "entity", "status", "state")


# --- messages -------------------------------------------------------------------

def _metadata(item):
    return {"guid": responses.guid_of(item), "url": dig(item, "metadata", "url")}


def status_message(run, run_state, text=None, metrics=None):
    status = {"state": run_state, "current_at": responses.now_iso()}
    if text is not None:
        status["message"] = text
    if metrics:
        status["metrics"] = metrics
    return {"metadata": _metadata(run), "status": status}


def _curve(step):
    loss = 2.0 / (step + 1)
    accuracy = 1 - loss / 2.5
    return round(loss, 6), round(accuracy, 5), round(0.001 * 0.9 ** step, 8)


def progress_messages(run, step):
    """What a running run reports after `step` hundred iterations."""
    loss, accuracy, rate = _curve(step)
    iteration = step * 100
    stamp = responses.now_iso()
    messages = [status_message(
        run, "running",
        "Iter %d, Minibatch Loss= %.6f, Training Accuracy= %.5f" % (iteration, loss, accuracy),
        [{"iteration": iteration, "phase": "train", "timestamp": stamp,
          "values": [{"name": "loss", "value": loss}, {"name": "accuracy", "value": accuracy},
                     {"name": "lr", "value": rate}]}])]
    if step % 2 == 0:
        # A validation record: metrics only, without a phase.
        messages.append(status_message(run, "running", None, [
            {"iteration": iteration, "timestamp": stamp,
             "values": [{"name": "accuracy", "value": round(accuracy - 0.02, 5)},
                        {"name": "loss", "value": round(loss * 1.1, 6)}]}]))
    return messages


def final_message(run, run_state, text, step):
    metrics = None
    if run_state == "completed":
        loss, accuracy, _ = _curve(max(step, 1))
        stamp = responses.now_iso()
        metrics = [{"iteration": step * 100, "phase": "test", "timestamp": stamp,
                    "values": [{"name": "accuracy", "value": accuracy}]},
                   {"iteration": step * 100, "timestamp": stamp,
                    "values": [{"name": "accuracy", "value": round(accuracy - 0.02, 5)},
                               {"name": "loss", "value": round(loss * 1.1, 6)}]}]
    return status_message(run, run_state, text, metrics)


def experiment_message(exp_run, training_guid, message):
    """An experiment-run message about one training run's message."""
    entity = exp_run.get("entity") if isinstance(exp_run.get("entity"), dict) else {}
    news = message.get("status") if isinstance(message.get("status"), dict) else {}
    statuses = []
    for st in entity.get("training_statuses") or []:
        if not isinstance(st, dict):
            continue
        item = {k: st[k] for k in ("training_reference_name", "training_guid", "state", "submitted_at")
                if k in st}
        if st.get("training_guid") == training_guid:
            item["state"] = news.get("state", item.get("state"))
            for key in ("message", "metrics"):
                if key in news:
                    item[key] = copy.deepcopy(news[key])
        statuses.append(item)
    return {"metadata": _metadata(exp_run),
            "entity": {"experiment_guid": entity.get("experiment_guid"),
                       "experiment_run_status": {"state": dig(entity, "experiment_run_status", "state")},
                       "training_statuses": statuses}}


def select_history(history, last):
    """The replayed part of a feed for ?last=N (see the module text)."""
    if last is None or not re.fullmatch(r"[+-]?\d+", last.strip()):
        return list(history)
    n = int(last)
    if n == 0:
        return list(history)
    return list(history[-n:]) if n > 0 else []


# --- feeds ----------------------------------------------------------------------

class Feed:
    """One training run's stream: its messages so far and the listeners of
    the streams open on it.  listener(feed, (seq, message)), and
    listener(feed, None) when the feed ends."""

    def __init__(self, run):
        self.run = run
        self.guid = responses.guid_of(run)
        self.history = []
        self.listeners = []
        self.ended = False
        self.end_code = None
        self.last_state = None
        self.step = 0

    def push(self, message):
        entry = (next(_SEQ), message)
        self.history.append(entry)
        del self.history[:-HISTORY_LIMIT]
        for listener in list(self.listeners):
            listener(self, entry)

    def end(self, code=1000):
        if self.ended:
            return
        self.ended, self.end_code = True, code
        for listener in list(self.listeners):
            listener(self, None)


# --- stream faults ---------------------------------------------------------------

class FaultError(Exception):
    pass


def parse_fault(doc):
    """A stream fault:

    {"run": "<training-run or experiment-run id>",  # default: any stream
     "action": "drop" | "cut" | "garbage" | "close" | "big" | "subprotocol" | "script",
     "after": 2,            # messages of the normal stream first (default 0)
     "times": 1,            # default 1; 0 = every matching stream
     "abort": false,        # drop/cut: reset the connection instead of closing it
     "code": 1011, "reason": "...",      # close, script (default 1000, "")
     "size": 34603008,      # big: the message's size in bytes (default 33 MiB)
     "text": "not json",    # garbage: the text sent
     "protocol": "chat",    # subprotocol: what the handshake answer names
     "messages": [{...}, "raw text", ...],   # script: sent as they are, then close
     "delay": 1.5}          # seconds: drop, cut, garbage, close, big wait so long first
                            # (default 0); idle: the idle time-out (default 3)
    """
    if not isinstance(doc, dict):
        raise FaultError("a stream fault is a JSON object")
    known = {"run", "action", "after", "times", "abort", "code", "reason", "size", "text",
             "protocol", "messages", "delay"}
    if set(doc) - known:
        raise FaultError("unknown members: %s" % ", ".join(sorted(set(doc) - known)))
    action = doc.get("action")
    if action not in FAULT_ACTIONS:
        raise FaultError("'action' must be one of %s" % ", ".join(FAULT_ACTIONS))
    run = doc.get("run")
    if run is not None and not isinstance(run, str):
        raise FaultError("'run' must be a run id")

    def whole(name, default, low=0):
        value = doc.get(name, default)
        if not isinstance(value, int) or isinstance(value, bool) or value < low:
            raise FaultError("'%s' must be a whole number of at least %d" % (name, low))
        return value

    fault = {"run": run, "action": action, "after": whole("after", 0), "times": whole("times", 1),
             "abort": doc.get("abort", False), "code": whole("code", 1000),
             "reason": doc.get("reason", ""), "size": whole("size", DEFAULT_BIG_SIZE, 25),
             "text": doc.get("text", "this is not JSON"), "protocol": doc.get("protocol", "chat"),
             "messages": None}
    delay = doc.get("delay", 3 if action == "idle" else 0)
    if not isinstance(delay, (int, float)) or isinstance(delay, bool) or delay < 0:
        raise FaultError("'delay' must be a number of seconds")
    fault["delay"] = float(delay)
    if not isinstance(fault["abort"], bool):
        raise FaultError("'abort' must be true or false")
    if fault["code"] not in _SENDABLE_CODES:
        raise FaultError("'code' must be a close code that may be sent (1000-1003, 1007-1014, "
                         "3000-4999)")
    for name in ("reason", "text", "protocol"):
        if not isinstance(fault[name], str):
            raise FaultError("'%s' must be a text" % name)
    if not re.fullmatch(r"[!#$%&'*+.^_`|~0-9A-Za-z-]+", fault["protocol"]):
        raise FaultError("'protocol' must be a token")
    if action == "script":
        messages = doc.get("messages")
        if not isinstance(messages, list):
            raise FaultError("'messages' must be a list of JSON values or texts")
        fault["messages"] = [m if isinstance(m, str) else json.dumps(m) for m in messages]
    return fault


def _frame_header(length):
    """Header of an unmasked, final text frame of `length` payload bytes."""
    if length < 126:
        return bytes([0x81, length])
    if length < 65536:
        return bytes([0x81, 126]) + length.to_bytes(2, "big")
    return bytes([0x81, 127]) + length.to_bytes(8, "big")


@functools.lru_cache(maxsize=1)
def _sized_message(size):
    """A status message of exactly `size` bytes (at least 25), as bytes."""
    head, tail = b'{"status":{"message":"', b'"}}'
    return head + b"x" * (size - len(head) - len(tail)) + tail


# --- the monitor ----------------------------------------------------------------

class Monitor:
    def __init__(self, state):
        self.state = state
        self.feeds = {}
        self.faults = []
        self.open_streams = set()

    # feeds

    def _timer_key(self, guid):
        return "monitor:%s" % guid

    def _interval(self, guid):
        plan = self.state.run_plans.get(guid)
        running = plan.get("running_seconds") if isinstance(plan, dict) else None
        if isinstance(running, (int, float)) and running > 0:
            return min(1.0, max(0.05, running / 8.0))
        return 1.0

    def feed(self, guid):
        """The feed of a training run (made when first asked for), or None."""
        run = self.state.find("training_runs", guid)
        if run is None:
            return None
        feed = self.feeds.get(guid)
        if feed is None or feed.run is not run or (
                feed.ended and _run_state(run) not in TERMINAL_RUN_STATES):
            if feed is not None:
                feed.end()
            feed = self.feeds[guid] = Feed(run)
            self._follow(feed)
        return feed

    def _follow(self, feed):
        """Report the run's state when it has changed."""
        run = feed.run
        run_state = _run_state(run)
        if run_state == feed.last_state or feed.ended:
            return
        feed.last_state = run_state
        text = dig(run, "entity", "status", "message")
        if not isinstance(text, str):
            text = STATE_TEXTS.get(run_state, "Training is %s" % run_state)
        if run_state in TERMINAL_RUN_STATES:
            self.state.cancel(self._timer_key(feed.guid))
            feed.push(final_message(run, run_state, text, feed.step))
            feed.end(1000)
            return
        feed.push(status_message(run, run_state, text))
        if run_state == "running":
            self._schedule_progress(feed)
        else:
            self.state.cancel(self._timer_key(feed.guid))

    def _schedule_progress(self, feed):
        self.state.schedule(self._timer_key(feed.guid), self._interval(feed.guid),
                            lambda: self._progress(feed))

    def _progress(self, feed):
        if self.feeds.get(feed.guid) is not feed or feed.ended:
            return
        if self.state.find("training_runs", feed.guid) is not feed.run:
            feed.end(1000)              # the run was deleted or replaced
            return
        if _run_state(feed.run) != "running":
            return
        feed.step += 1
        for message in progress_messages(feed.run, feed.step):
            feed.push(message)
        self._schedule_progress(feed)

    def on_event(self, kind, guid, payload):
        if kind == "training_run":
            feed = self.feeds.get(guid)
            if feed is None or feed.run is not payload or feed.ended:
                self.feed(guid)
            else:
                self._follow(feed)

    def end_all(self, code):
        for feed in list(self.feeds.values()):
            feed.end(code)
        for queue in list(self.open_streams):
            queue.put_nowait(("end", code))

    def on_reset(self, state):
        self.end_all(1001)
        self.feeds = {}
        self.faults = []

    async def on_shutdown(self, app):
        self.end_all(1001)

    # faults

    def take_fault(self, key):
        return take_first(self.faults, lambda fault: fault["run"] in (None, key))

    # attaching a stream to feeds: attach(put) replays, then follows; it
    # returns the function that detaches.

    def attach_run(self, guid, last):
        def attach(put):
            feed = self.feed(guid)
            if feed is None:
                put(("end", 1000))
                return lambda: None
            for _, message in select_history(feed.history, last):
                put(("message", _dump(message)))
            if feed.ended:
                put(("end", feed.end_code))
                return lambda: None

            def listener(_feed, entry):
                put(("end", _feed.end_code) if entry is None else ("message", _dump(entry[1])))

            feed.listeners.append(listener)
            return lambda: feed.listeners.remove(listener) if listener in feed.listeners else None
        return attach

    def attach_experiment(self, exp_run):
        def attach(put):
            guids = [st.get("training_guid") for st in dig(exp_run, "entity", "training_statuses") or []
                     if isinstance(st, dict) and isinstance(st.get("training_guid"), str)]
            feeds = [f for f in (self.feed(g) for g in guids) if f is not None]
            replay = sorted((seq, f.guid, message) for f in feeds for seq, message in f.history)
            for _, guid, message in replay:
                put(("message", _dump(experiment_message(exp_run, guid, message))))
            if not feeds:
                put(("message", _dump(experiment_message(exp_run, None, {}))))
            following = [f for f in feeds if not f.ended]
            if not following:
                put(("end", 1000))
                return lambda: None

            def listener(feed, entry):
                if entry is not None:
                    put(("message", _dump(experiment_message(exp_run, feed.guid, entry[1]))))
                    return
                if feed in following:
                    following.remove(feed)
                if not following:
                    put(("end", feed.end_code))

            for f in following:
                f.listeners.append(listener)

            def detach():
                for f in feeds:
                    if listener in f.listeners:
                        f.listeners.remove(listener)
            return detach
        return attach

    # the WebSocket side

    async def stream(self, request, key, attach):
        offered = [p.strip() for p in request.headers.get(hdrs.SEC_WEBSOCKET_PROTOCOL, "").split(",")]
        if SUBPROTOCOL not in offered:
            raise ApiError(400, "invalid_subprotocol",
                           "The monitor stream needs the WebSocket subprotocol '%s'." % SUBPROTOCOL)
        fault = self.take_fault(key)
        whole = fault["action"] if fault is not None and fault["action"] in _WHOLE_STREAM_ACTIONS \
            else None
        # The client's pings are answered by aiohttp itself, unless the fault
        # wants them unanswered or answered (and seen) by the stream.
        ws = _Socket(protocols=(SUBPROTOCOL,), compress=False, max_msg_size=0, timeout=CLOSE_TIMEOUT,
                     autoping=whole not in ("no_pong", "idle"))
        if whole == "subprotocol":
            ws.answer_protocol = fault["protocol"]
        idle = _Idle(fault["delay"]) if whole == "idle" else None
        if whole is not None:
            fault = None
        await ws.prepare(request)
        queue = asyncio.Queue()
        self.open_streams.add(queue)
        reader = asyncio.ensure_future(_drain(ws, queue, idle))
        detach = None
        try:
            if fault is not None and fault["action"] == "script":
                for text in fault["messages"]:
                    await ws.send_str(text)
                await ws.close(code=fault["code"], message=fault["reason"].encode("utf-8"))
                return ws
            detach = attach(queue.put_nowait)
            sent = 0
            while True:
                if fault is not None and sent >= fault["after"]:
                    if fault["delay"]:
                        await asyncio.sleep(fault["delay"])
                    if await _inject(ws, request, fault):
                        return ws
                    fault = None
                kind, value = await _next(queue, request, idle)
                if kind == "gone":
                    break
                if kind == "end":
                    await ws.close(code=value)
                    break
                await ws.send_str(value)
                if idle is not None:
                    idle.sent()
                sent += 1
        except ConnectionError:
            pass
        finally:
            self.open_streams.discard(queue)
            if detach is not None:
                detach()
            reader.cancel()
        return ws


class _Socket(web.WebSocketResponse):
    """A WebSocket answer that may name another subprotocol than the one
    agreed on (a test control)."""

    answer_protocol = None

    def _handshake(self, request):
        headers, protocol, compress, notakeover = super()._handshake(request)
        if self.answer_protocol is not None:
            headers[hdrs.SEC_WEBSOCKET_PROTOCOL] = self.answer_protocol
        return headers, protocol, compress, notakeover


class _Idle:
    """A front end's idle time-out: the connection ends once nothing went to
    the client for `timeout` seconds; pongs count."""

    def __init__(self, timeout):
        self.timeout = timeout
        self.last = asyncio.get_running_loop().time()

    def sent(self):
        self.last = asyncio.get_running_loop().time()

    def left(self):
        return self.last + self.timeout - asyncio.get_running_loop().time()


async def _next(queue, request, idle):
    """The next entry of the stream's queue; with an idle time-out, the
    connection is ended without a close frame when it passes first."""
    if idle is None:
        return await queue.get()
    while True:
        try:
            return await asyncio.wait_for(queue.get(), max(idle.left(), 0))
        except asyncio.TimeoutError:
            if idle.left() <= 0:
                _hang_up(request, False)


async def _drain(ws, queue, idle=None):
    """Read (and ignore) what the client sends; note when it has gone.  With
    an idle time-out, pings are answered here, and each pong counts as
    traffic; without autoping and without one, pings go unanswered."""
    try:
        while True:
            msg = await ws.receive()
            if msg.type == WSMsgType.PING and idle is not None:
                await ws.pong(msg.data)
                idle.sent()
            if msg.type in (WSMsgType.CLOSE, WSMsgType.CLOSING, WSMsgType.CLOSED, WSMsgType.ERROR):
                break
    finally:
        queue.put_nowait(("gone", None))


def _hang_up(request, abort):
    """End the connection without a close frame: the handler must not touch
    the socket any more, so it leaves by cancellation."""
    if abort:
        request.transport.abort()
    else:
        request.transport.close()
    raise asyncio.CancelledError()


async def _send_in_pieces(request, payload, piece=1 << 16):
    """Send one text frame, written in pieces: asyncio's TLS transport is
    slow with a single write of many megabytes."""
    transport = request.transport
    transport.write(_frame_header(len(payload)))
    view = memoryview(payload)
    for start in range(0, len(payload), piece):
        transport.write(view[start:start + piece])
        if transport.get_write_buffer_size() > 16 * piece:
            await request.protocol._drain_helper()


async def _inject(ws, request, fault):
    """Apply a fault; True when it ended the stream."""
    action = fault["action"]
    if action == "drop":
        _hang_up(request, fault["abort"])
    if action == "cut":
        payload = _dump({"status": {"state": "running",
                                    "message": "This message is cut off in the middle of its frame."}}
                        ).encode("utf-8")
        request.transport.write(_frame_header(len(payload)) + payload[:len(payload) // 2])
        _hang_up(request, fault["abort"])
    if action == "garbage":
        await ws.send_str(fault["text"])
        return False
    if action == "big":
        await _send_in_pieces(request, _sized_message(fault["size"]))
        return False
    if action == "close":
        await ws.close(code=fault["code"], message=fault["reason"].encode("utf-8"))
        return True
    return False


# --- routes -------------------------------------------------------------------------

def setup(app, state):
    monitor = Monitor(state)
    app["monitor"] = monitor
    state.subscribe(monitor.on_event)
    state.on_reset(monitor.on_reset)
    app.on_shutdown.append(monitor.on_shutdown)

    async def run_stream(request):
        guid = request.match_info["id"]
        state.get("training_runs", guid, "Training run")
        return await monitor.stream(request, guid, monitor.attach_run(guid, request.query.get("last")))

    async def experiment_stream(request):
        exp = state.get(experiments.FAMILY, request.match_info["id"], "Experiment")
        rid = request.match_info["rid"]
        for exp_run in experiments.runs_of(state, exp["metadata"]["guid"]):
            if responses.guid_of(exp_run) == rid:
                return await monitor.stream(request, rid, monitor.attach_experiment(exp_run))
        raise responses.not_found("Experiment run", rid)

    async def add_faults(request):
        raw = await request.read()
        try:
            doc = json.loads(raw.decode("utf-8"))
            faults = [parse_fault(d) for d in (doc if isinstance(doc, list) else [doc])]
        except (UnicodeDecodeError, ValueError) as exc:
            return responses.json_response({"error": "body is not valid JSON: %s" % exc}, status=400)
        except FaultError as exc:
            return responses.json_response({"error": str(exc)}, status=400)
        monitor.faults.extend(faults)
        return responses.json_response({"ok": True, "queued": len(monitor.faults)})

    async def list_faults(request):
        return responses.json_response(monitor.faults)

    async def clear_faults(request):
        monitor.faults.clear()
        return responses.json_response({"ok": True})

    r = app.router
    r.add_get("/v3/models/{id}/monitor", run_stream)
    r.add_get(experiments.BASE + "/{id}/runs/{rid}/monitor", experiment_stream)
    r.add_post(CONTROL, add_faults)
    r.add_get(CONTROL, list_faults)
    r.add_delete(CONTROL, clear_faults)
