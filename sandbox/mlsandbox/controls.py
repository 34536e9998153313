"""Test controls under /_sandbox/ (reachable from loopback peers only; the
guard is in app.py).  See sandbox/README.md for the routes and bodies."""

import base64
import json

from aiohttp import web

from . import repository_models, responses, training_runs
from .state import CONTENT_KINDS, FAMILIES, TERMINAL_RUN_STATES, family_name

PREFIX = "/_sandbox"
FAULT_ACTIONS = ("respond", "drop", "short_body", "delay", "stall", "close")


class ControlError(web.HTTPBadRequest):
    def __init__(self, message):
        super().__init__(text=json.dumps({"error": message}), content_type="application/json")


async def _json(request):
    raw = await request.read()
    if not raw.strip():
        return {}
    try:
        return json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as exc:
        raise ControlError("body is not valid JSON: %s" % exc)


def _ok(data=None):
    return responses.json_response({"ok": True} if data is None else data)


def parse_fault(doc):
    if not isinstance(doc, dict):
        raise ControlError("a fault is a JSON object")
    method = doc.get("method", "*")
    if not isinstance(method, str) or not method:
        raise ControlError("'method' must be an HTTP method or \"*\"")
    path, prefix = doc.get("path"), doc.get("path_prefix")
    if (path is None) == (prefix is None):
        raise ControlError("give exactly one of 'path' and 'path_prefix'")
    if not isinstance(path or prefix, str):
        raise ControlError("'path' / 'path_prefix' must be a string")
    action = doc.get("action", "respond")
    if action not in FAULT_ACTIONS:
        raise ControlError("'action' must be one of %s" % ", ".join(FAULT_ACTIONS))
    status = doc.get("status", 500)
    if not isinstance(status, int) or not 100 <= status <= 599:
        raise ControlError("'status' must be an HTTP status code")
    times = doc.get("times", 1)
    if not isinstance(times, int) or times < 0:
        raise ControlError("'times' must be a whole number (0 = every matching request)")
    delay = doc.get("delay", 0)
    if not isinstance(delay, (int, float)) or delay < 0:
        raise ControlError("'delay' must be a number of seconds")
    headers = doc.get("headers", {})
    if not isinstance(headers, dict) or not all(isinstance(k, str) and isinstance(v, str)
                                                for k, v in headers.items()):
        raise ControlError("'headers' must be an object of strings")
    body = doc.get("body")
    if body is None:
        body = json.dumps(responses.error_body("sandbox_fault", "Injected fault (status %d)." % status))
    elif not isinstance(body, str):
        raise ControlError("'body' must be a string")
    content_type = doc.get("content_type", "application/json")
    if not isinstance(content_type, str):
        raise ControlError("'content_type' must be a string")
    abort = doc.get("abort", False)
    if not isinstance(abort, bool):
        raise ControlError("'abort' must be true or false")
    return {
        "method": method.upper(), "path": path, "path_prefix": prefix, "action": action,
        "abort": abort,
        "status": status, "has_status": "status" in doc, "body": body,
        "content_type": content_type, "headers": headers, "times": times, "delay": float(delay),
    }


def _family(request):
    name = family_name(request.match_info["family"])
    if name is None:
        raise web.HTTPNotFound(text=json.dumps({"error": "unknown family; one of %s" % ", ".join(FAMILIES)}),
                               content_type="application/json")
    return name


def setup(app, state):
    async def probe(request):
        return web.Response(text="ok")

    async def add_fault(request):
        doc = await _json(request)
        faults = [parse_fault(d) for d in (doc if isinstance(doc, list) else [doc])]
        for fault in faults:
            state.add_fault(fault)
        return _ok({"ok": True, "queued": len(state.faults)})

    async def list_faults(request):
        return _ok(state.faults)

    async def get_requests(request):
        return _ok(state.requests)

    async def clear_requests(request):
        state.requests.clear()
        return _ok()

    async def reset(request):
        state.reset()
        return _ok()

    async def get_resources(request):
        return _ok(state.families.get(_family(request)))

    async def put_resources(request):
        name = _family(request)
        doc = await _json(request)
        if not isinstance(doc, list) and not (doc is None and name == "harbex_models"):
            raise ControlError("the body must be a JSON list of resources")
        state.replace_family(name, doc)
        return _ok()

    async def add_resources(request):
        name = _family(request)
        doc = await _json(request)
        items = doc if isinstance(doc, list) else [doc]
        if state.families.get(name) is None:
            state.families[name] = []
        state.families[name].extend(items)
        return _ok()

    async def get_config(request):
        return _ok(state.config.public())

    async def set_config(request):
        doc = await _json(request)
        if not isinstance(doc, dict):
            raise ControlError("the body must be a JSON object")
        current = state.config.public()
        for key, value in doc.items():
            if key not in current:
                raise ControlError("unknown setting '%s'; one of %s" % (key, ", ".join(current)))
            if not isinstance(value, type(current[key])) and not (
                    isinstance(current[key], float) and isinstance(value, int)):
                raise ControlError("'%s' must be a %s" % (key, type(current[key]).__name__))
        allowed = {"error_shape": ("list", "nested", "description"),
                   "run_final_state": TERMINAL_RUN_STATES,
                   "content_final_state": ("persisted", "failed"),
                   "deploy_final_state": ("DEPLOY_SUCCESS", "DEPLOY_FAILED")}
        for key, values in allowed.items():
            if key in doc and doc[key] not in values:
                raise ControlError("'%s' must be one of %s" % (key, ", ".join(values)))
        for key, value in doc.items():
            setattr(state.config, key, float(value) if isinstance(current[key], float) else value)
        return _ok(state.config.public())

    async def control_run(request):
        doc = await _json(request)
        if not isinstance(doc, dict):
            raise ControlError("the body must be a JSON object")
        item = training_runs.control_run(state, request.match_info["id"], doc)
        return _ok(item)

    async def control_model_content(request):
        doc = await _json(request)
        if not isinstance(doc, dict):
            raise ControlError("the body must be a JSON object")
        repository_models.control_content(state, request.match_info["id"], doc)
        return _ok(state.find("models", request.match_info["id"]))

    def _content_key(request):
        kind = request.match_info["kind"].replace("-", "_")
        if kind not in CONTENT_KINDS:
            raise ControlError("kind must be one of %s" % ", ".join(CONTENT_KINDS))
        return kind, request.match_info["key"]

    async def get_content(request):
        content = state.content(*_content_key(request))
        if content is None:
            raise web.HTTPNotFound(text=json.dumps({"error": "no content"}), content_type="application/json")
        return web.Response(body=content.data, headers={"Content-Type": content.content_type})

    async def put_content(request):
        kind, key = _content_key(request)
        state.set_content(kind, key, await request.read(),
                          request.headers.get("Content-Type", "application/octet-stream"))
        return _ok()

    async def get_results(request):
        res = state.run_results.get(request.match_info["id"])
        if res is None:
            raise web.HTTPNotFound(text=json.dumps({"error": "no stored results"}),
                                   content_type="application/json")
        return _ok({"bucket": res.bucket, "model_location": res.model_location,
                    "keys": {name: res.key(name) for name in res.files},
                    "files": {name: data.decode("utf-8", "replace") for name, data in res.files.items()}})

    async def put_results(request):
        doc = await _json(request)
        if not isinstance(doc, dict) or not isinstance(doc.get("bucket"), str) \
                or not isinstance(doc.get("files"), dict):
            raise ControlError('expected {"bucket": ..., "model_location": ..., "files": {name: text}}')
        files = {}
        for name, text in doc["files"].items():
            if isinstance(text, dict) and isinstance(text.get("base64"), str):
                files[name] = base64.b64decode(text["base64"])
            elif isinstance(text, str):
                files[name] = text.encode("utf-8")
            else:
                raise ControlError("each file is a text or {\"base64\": ...}")
        state.store_run_results(request.match_info["id"], doc["bucket"],
                                doc.get("model_location") or "", files)
        return _ok()

    r = app.router
    r.add_get(PREFIX + "/probe", probe)
    r.add_post(PREFIX + "/faults", add_fault)
    r.add_get(PREFIX + "/faults", list_faults)
    r.add_get(PREFIX + "/requests", get_requests)
    r.add_delete(PREFIX + "/requests", clear_requests)
    r.add_post(PREFIX + "/reset", reset)
    r.add_get(PREFIX + "/resources/{family}", get_resources)
    r.add_put(PREFIX + "/resources/{family}", put_resources)
    r.add_post(PREFIX + "/resources/{family}", add_resources)
    r.add_get(PREFIX + "/config", get_config)
    r.add_post(PREFIX + "/config", set_config)
    r.add_post(PREFIX + "/training-runs/{id}", control_run)
    r.add_post(PREFIX + "/models/{id}/content-status", control_model_content)
    r.add_get(PREFIX + "/content/{kind}/{key:.+}", get_content)
    r.add_put(PREFIX + "/content/{kind}/{key:.+}", put_content)
    r.add_get(PREFIX + "/results/{id}", get_results)
    r.add_put(PREFIX + "/results/{id}", put_results)
