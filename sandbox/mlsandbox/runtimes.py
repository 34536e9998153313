"""Runtimes: runtime specifications (plain-text content) that name the custom
libraries they include."""

import copy
import re

from . import assets, responses
from .responses import bad_request, nonempty_text, object_member

BASE = "/v3/runtimes"
FAMILY = "runtimes"
TEXT = "text/plain"

LIBRARY_RE = re.compile(r"/v[34]/libraries/([^/?#]+)")


def library_refs(state, spec):
    """The stored ``custom_libraries`` list from a create body's
    ``custom_libraries``: {"urls": [...]} or a list of {url, ...} objects."""
    if spec is None:
        return []
    if isinstance(spec, dict):
        urls = spec.get("urls")
        if not isinstance(urls, list) or not all(isinstance(u, str) and u for u in urls):
            raise bad_request("'custom_libraries.urls' must be a list of library URLs.")
        refs = [{"url": u} for u in urls]
    elif isinstance(spec, list) and all(isinstance(r, dict) and isinstance(r.get("url"), str)
                                        for r in spec):
        refs = copy.deepcopy(spec)
    else:
        raise bad_request("'custom_libraries' must be {\"urls\": [...]} or a list of {\"url\": ...}.")
    for ref in refs:
        m = LIBRARY_RE.search(ref["url"])
        lib = state.find("libraries", m.group(1)) if m else None
        if lib is not None:
            ref.setdefault("guid", lib["metadata"]["guid"])
            ref.setdefault("name", responses.dig(lib, "entity", "name"))
            ref.setdefault("version", responses.dig(lib, "entity", "version"))
    return refs


def check_runtime(entity):
    nonempty_text(entity, "name", "the runtime")
    platform = object_member(entity, "platform", "the runtime")
    nonempty_text(platform, "name", "platform")
    nonempty_text(platform, "version", "platform")
    if "description" in entity and not isinstance(entity["description"], str):
        raise bad_request("'description' must be a string.")


def make_runtime(state, doc, guid=None, created_at=None):
    entity = copy.deepcopy(doc)
    entity.setdefault("description", "")
    entity["custom_libraries"] = library_refs(state, doc.get("custom_libraries"))
    item = responses.resource(state.base_url, BASE + "/{guid}", entity, guid=guid, created_at=created_at)
    entity["content_url"] = item["metadata"]["url"] + "/content"
    return item


def setup(app, state):
    assets.add_document_routes(app, state, BASE, FAMILY, "Runtime", check_runtime, make_runtime,
                               content_type=TEXT)
