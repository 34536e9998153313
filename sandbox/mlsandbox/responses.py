"""Helpers shared by the route modules: replies, error bodies, ids, times,
request checks and a small JSON Patch implementation."""

import copy
import datetime
import json
import re
import secrets
import uuid

from aiohttp import web

JSON_TYPE = "application/json"


class ApiError(Exception):
    """A refusal the service reports with one of its error bodies.

    Raised anywhere inside a handler; the error middleware of app.py turns it
    into the reply.
    """

    def __init__(self, status, code, message, headers=None):
        super().__init__(message)
        self.status = status
        self.code = code
        self.message = message
        self.headers = headers or {}


def not_found(what, ident):
    return ApiError(404, "not_found", "%s with ID '%s' does not exist." % (what, ident))


def bad_request(message, code="invalid_request"):
    return ApiError(400, code, message)


def new_guid():
    return str(uuid.uuid4())


def new_training_guid():
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    return "training-" + "".join(secrets.choice(alphabet) for _ in range(9))


def new_trace():
    return secrets.token_hex(16)


def now_iso():
    """UTC time stamp with milliseconds, e.g. 2024-03-01T10:15:30.123Z."""
    now = datetime.datetime.now(datetime.timezone.utc)
    return now.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (now.microsecond // 1000)


def error_body(code, message, shape="list"):
    """The three error-body shapes the service uses; each carries a trace."""
    trace = new_trace()
    item = {"code": code, "message": message}
    if shape == "nested":
        return {"trace": trace, "errors": {"errors": [item]}}
    if shape == "description":
        return {"trace": trace, "code": code, "description": message}
    return {"trace": trace, "errors": [item]}


def json_response(data, status=200, headers=None):
    return web.Response(
        status=status,
        body=json.dumps(data).encode("utf-8"),
        content_type=JSON_TYPE,
        headers=headers,
    )


def error_response(status, code, message, shape="list", headers=None):
    return json_response(error_body(code, message, shape), status=status, headers=headers)


def no_content():
    return web.Response(status=204)


def resource(base_url, path, entity, guid=None, created_at=None):
    """A stored thing in the service's shape: metadata plus entity."""
    guid = guid or new_guid()
    created = created_at or now_iso()
    metadata = {
        "guid": guid,
        "url": base_url + path.format(guid=guid),
        "created_at": created,
        "modified_at": created,
    }
    return {"metadata": metadata, "entity": entity}


def guid_of(item):
    meta = item.get("metadata") if isinstance(item, dict) else None
    if isinstance(meta, dict):
        return meta.get("guid")
    return None


def dig(obj, *keys):
    """obj[k1][k2]... or None when a step is missing or not an object."""
    for key in keys:
        if not isinstance(obj, dict):
            return None
        obj = obj.get(key)
    return obj


def poll_headers(state):
    """The headers of a read of one resource that a client may poll."""
    seconds = state.config.poll_retry_after
    return {"Retry-After": str(seconds)} if seconds >= 0 else None


def touch(item):
    meta = item.get("metadata")
    if isinstance(meta, dict):
        meta["modified_at"] = now_iso()


def media_type(value):
    return (value or "").split(";", 1)[0].strip().lower()


def require_content_type(request, *allowed):
    got = media_type(request.headers.get("Content-Type"))
    if got not in allowed:
        raise ApiError(
            415,
            "unsupported_media_type",
            "Content-Type '%s' is not supported here; expected %s."
            % (request.headers.get("Content-Type", ""), " or ".join(allowed)),
        )


def require_accept(request, produced):
    """Refuse an Accept header that rules out what this path produces."""
    accept = request.headers.get("Accept")
    if not accept:
        return
    major = produced.split("/", 1)[0]
    for part in accept.split(","):
        kind = media_type(part)
        if kind in (produced, "*/*", major + "/*"):
            return
    raise ApiError(406, "not_acceptable", "This resource is only available as %s." % produced)


def require_instance_header(request, state):
    value = request.headers.get("ML-Instance-ID")
    if value is None or value == "":
        raise bad_request("The ML-Instance-ID header is required.", "missing_instance")
    if value != state.config.instance:
        raise ApiError(
            403, "instance_forbidden",
            "The service instance '%s' is not accessible with these credentials." % value,
        )


async def read_json(request, kind=dict):
    """Decode the request body as JSON of the given kind, or refuse it."""
    raw = await request.read()
    if not raw.strip():
        raise bad_request("The request body is empty; a JSON document is required.")
    require_content_type(request, JSON_TYPE)
    try:
        doc = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as exc:
        raise bad_request("The request body is not valid JSON: %s" % exc)
    if kind is not None and not isinstance(doc, kind):
        raise bad_request(
            "The request body must be a JSON %s." % ("object" if kind is dict else "array")
        )
    return doc


def nonempty_text(doc, key, where):
    value = doc.get(key) if isinstance(doc, dict) else None
    if not isinstance(value, str) or not value:
        raise bad_request("Missing or invalid '%s' in %s: a non-empty string is required." % (key, where))
    return value


def object_member(doc, key, where):
    value = doc.get(key) if isinstance(doc, dict) else None
    if not isinstance(value, dict):
        raise bad_request("Missing or invalid '%s' in %s: an object is required." % (key, where))
    return value


# --- JSON Patch (RFC 6902: add, remove, replace, test) ----------------------

def _pointer(path):
    if path == "":
        return []
    if not path.startswith("/"):
        raise bad_request("Invalid patch path '%s'." % path)
    return [p.replace("~1", "/").replace("~0", "~") for p in path[1:].split("/")]


def _container(doc, parts, path):
    cur = doc
    for p in parts[:-1]:
        if isinstance(cur, dict) and p in cur:
            cur = cur[p]
        elif isinstance(cur, list) and p.isdigit() and int(p) < len(cur):
            cur = cur[int(p)]
        else:
            raise bad_request("Patch path '%s' does not exist." % path)
    return cur


def apply_patch(doc, ops):
    """Apply a JSON Patch list to a copy of doc and return the copy."""
    if not isinstance(ops, list) or not ops:
        raise bad_request("The update body must be a non-empty list of patch operations.")
    doc = copy.deepcopy(doc)
    for op in ops:
        if not isinstance(op, dict) or not isinstance(op.get("op"), str) or not isinstance(op.get("path"), str):
            raise bad_request("Each patch operation needs a string 'op' and 'path'.")
        name, path = op["op"], op["path"]
        parts = _pointer(path)
        if not parts:
            raise bad_request("Patching the whole document is not supported.")
        parent = _container(doc, parts, path)
        last = parts[-1]
        if name in ("add", "replace", "test") and "value" not in op:
            raise bad_request("Patch operation '%s' on '%s' needs a value." % (name, path))
        if isinstance(parent, dict):
            if name == "add":
                parent[last] = op["value"]
            elif last not in parent:
                raise bad_request("Patch path '%s' does not exist." % path)
            elif name == "replace":
                parent[last] = op["value"]
            elif name == "remove":
                del parent[last]
            elif name == "test":
                if parent[last] != op["value"]:
                    raise ApiError(409, "patch_test_failed", "Patch test failed at '%s'." % path)
            else:
                raise bad_request("Unsupported patch operation '%s'." % name)
        elif isinstance(parent, list):
            if name == "add" and last == "-":
                parent.append(op["value"])
                continue
            if not re.fullmatch(r"0|[1-9][0-9]*", last):
                raise bad_request("Patch path '%s' does not exist." % path)
            idx = int(last)
            limit = len(parent) + (1 if name == "add" else 0)
            if idx >= limit:
                raise bad_request("Patch path '%s' does not exist." % path)
            if name == "add":
                parent.insert(idx, op["value"])
            elif name == "replace":
                parent[idx] = op["value"]
            elif name == "remove":
                del parent[idx]
            elif name == "test":
                if parent[idx] != op["value"]:
                    raise ApiError(409, "patch_test_failed", "Patch test failed at '%s'." % path)
            else:
                raise bad_request("Unsupported patch operation '%s'." % name)
        else:
            raise bad_request("Patch path '%s' does not exist." % path)
    return doc
