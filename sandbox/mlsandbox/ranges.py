"""Downloads served as a real server would serve them, and cut on demand.

The content of models, libraries and runtimes, and the object store's
objects, are answered with a strong ETag (the content's MD5 in hex, quoted)
and ``Accept-Ranges: bytes``; a ``Range`` of one byte range is answered 206
with ``Content-Range`` unless ``If-Range`` names another validator, in which
case the whole content comes back (200).

Cut rules (``POST /_sandbox/cuts``) change that for matching GETs: cut the
body at given bytes, refuse ranges, send other validators, a Content-MD5, or
other content after the first cut. See sandbox/README.md.
"""

import asyncio
import base64
import hashlib
import json
import socket
import struct

from aiohttp import web

VALIDATORS = ("etag", "last-modified", "both", "none")
# The Last-Modified of content that has no time of its own, and of the
# content a rule serves after its first cut.
FIRST_DATE = "Tue, 15 Dec 2026 10:00:00 GMT"
CHANGED_DATE = "Tue, 15 Dec 2026 11:00:00 GMT"
# A paced body is sent in pieces of this size.
PIECE = 64 * 1024


class RuleError(web.HTTPBadRequest):
    def __init__(self, message):
        super().__init__(text=json.dumps({"error": message}), content_type="application/json")


def parse_rule(doc):
    if not isinstance(doc, dict):
        raise RuleError("a cut rule is a JSON object")
    path, prefix = doc.get("path"), doc.get("path_prefix")
    if (path is None) == (prefix is None) or not isinstance(path or prefix, str):
        raise RuleError("give exactly one of 'path' and 'path_prefix', as a string")
    at = doc.get("at", [])
    if not isinstance(at, list) or not all(isinstance(n, int) and n >= 0 for n in at):
        raise RuleError("'at' must be a list of byte positions")
    ranges = doc.get("ranges", True)
    md5 = doc.get("content_md5", False)
    abort = doc.get("abort", False)
    if not all(isinstance(v, bool) for v in (ranges, md5, abort)):
        raise RuleError("'ranges', 'content_md5' and 'abort' must be true or false")
    pace = doc.get("pace", 0)
    if not isinstance(pace, (int, float)) or pace < 0:
        raise RuleError("'pace' must be a number of seconds")
    validator = doc.get("validator", "etag")
    if validator not in VALIDATORS:
        raise RuleError("'validator' must be one of %s" % ", ".join(VALIDATORS))
    replace = doc.get("replace")
    if replace is not None:
        try:
            replace = base64.b64decode(replace, validate=True)
        except (TypeError, ValueError):
            raise RuleError("'replace' must be Base64 text")
    return {"path": path, "path_prefix": prefix, "at": list(at), "ranges": ranges,
            "content_md5": md5, "abort": abort, "validator": validator, "pace": float(pace),
            "replace": replace, "cuts_done": 0, "requests": 0}


def describe(rule):
    shown = dict(rule)
    if shown["replace"] is not None:
        shown["replace"] = base64.b64encode(shown["replace"]).decode("ascii")
    return shown


def find_rule(state, raw_path):
    for rule in state.cuts:
        if rule["path"] is not None and rule["path"] == raw_path:
            return rule
        if rule["path_prefix"] is not None and raw_path.startswith(rule["path_prefix"]):
            return rule
    return None


def etag_of(data):
    return '"%s"' % hashlib.md5(data).hexdigest()


def _requested_start(request, validators, length):
    """The first byte a Range asks for, None for the whole content, or -1
    when it asks for nothing the content has (416)."""
    value = request.headers.get("Range")
    if not value or not value.startswith("bytes=") or "," in value:
        return None
    if_range = request.headers.get("If-Range")
    if if_range is not None and if_range not in validators:
        return None
    first, _, last = value[len("bytes="):].partition("-")
    if not first.isdigit() or (last and not last.isdigit()):
        return None
    start = int(first)
    return start if start < length else -1


async def reset_connection(request):
    """Reset the connection (TCP RST) once what has been written is on its
    way: the peer sees the reply cut off by a reset, not by an orderly close."""
    transport = request.transport
    for _ in range(100):
        if not transport.get_write_buffer_size():
            break
        await asyncio.sleep(0.01)
    await asyncio.sleep(0.1)
    sock = transport.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    transport.abort()


async def serve(request, state, data, content_type, headers=None, last_modified=None):
    """Answers a GET (or HEAD) of `data`: whole, or the range asked for, or
    cut where a rule says."""
    raw_path = request.raw_path.split("?", 1)[0]
    rule = find_rule(state, raw_path) if request.method == "GET" else None
    etag = etag_of(data)
    modified = last_modified or FIRST_DATE
    if rule is not None:
        rule["requests"] += 1
        if rule["replace"] is not None and rule["cuts_done"] > 0:
            data, etag, modified = rule["replace"], etag_of(rule["replace"]), CHANGED_DATE
    out = dict(headers or {})
    out["Content-Type"] = content_type
    validator = rule["validator"] if rule else ("both" if last_modified else "etag")
    if validator in ("etag", "both"):
        out["ETag"] = etag
    if validator in ("last-modified", "both"):
        out["Last-Modified"] = modified
    ranges = rule is None or rule["ranges"]
    if ranges:
        out["Accept-Ranges"] = "bytes"
    start = None
    if ranges:
        usable = [v for k, v in (("ETag", etag), ("Last-Modified", modified)) if k in out]
        start = _requested_start(request, usable, len(data))
    if start == -1:
        out.pop("Content-Type")
        out["Content-Range"] = "bytes */%d" % len(data)
        return web.Response(status=416, headers=out)
    status, first = (200, 0) if start is None else (206, start)
    if status == 206:
        out["Content-Range"] = "bytes %d-%d/%d" % (first, len(data) - 1, len(data))
    elif rule is not None and rule["content_md5"]:
        out["Content-MD5"] = base64.b64encode(hashlib.md5(data).digest()).decode("ascii")
    body = data[first:]
    cut = None
    if rule is not None and rule["at"] and first <= rule["at"][0] < len(data):
        cut = rule["at"].pop(0)
    pace = rule["pace"] if rule is not None else 0
    if (cut is None and not pace) or request.method != "GET":
        return web.Response(status=status, body=body, headers=out)
    # The bytes (before the cut), in paced pieces; then the connection ends
    # mid-body when there is a cut.
    resp = web.StreamResponse(status=status, headers=out)
    resp.content_length = len(body)
    await resp.prepare(request)
    sent = body if cut is None else body[:cut - first]
    for start in range(0, len(sent), PIECE):
        if start and pace:
            await asyncio.sleep(pace)
        await resp.write(sent[start:start + PIECE])
    if cut is None:
        await resp.write_eof()
        return resp
    rule["cuts_done"] += 1
    if rule["abort"]:
        await reset_connection(request)
    else:
        request.transport.close()      # flushes what was written, then closes
    raise asyncio.CancelledError()


def setup(app, state):
    state.cuts = []
    state.on_reset(lambda s: s.cuts.clear())

    async def add_rules(request):
        try:
            doc = json.loads((await request.read()).decode("utf-8") or "null")
        except (UnicodeDecodeError, ValueError) as exc:
            raise RuleError("body is not valid JSON: %s" % exc)
        rules = [parse_rule(d) for d in (doc if isinstance(doc, list) else [doc])]
        state.cuts.extend(rules)
        return web.json_response({"ok": True})

    async def list_rules(request):
        return web.json_response([describe(rule) for rule in state.cuts])

    async def clear_rules(request):
        state.cuts.clear()
        return web.json_response({"ok": True})

    app.router.add_post("/_sandbox/cuts", add_rules)
    app.router.add_get("/_sandbox/cuts", list_rules)
    app.router.add_delete("/_sandbox/cuts", clear_rules)
