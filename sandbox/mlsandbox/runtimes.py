"""Runtimes: runtime specifications (plain-text content) that name the custom
libraries they include."""

import copy
import re

from aiohttp import web

from . import responses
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
    def runtime_or_404(request):
        return state.get(FAMILY, request.match_info["id"], "Runtime")

    async def create(request):
        responses.require_instance_header(request, state)
        doc = await responses.read_json(request)
        check_runtime(doc)
        item = state.add(FAMILY, make_runtime(state, doc))
        return responses.json_response(item, status=201)

    async def list_all(request):
        return responses.json_response({"resources": state.family(FAMILY)})

    async def get_one(request):
        return responses.json_response(runtime_or_404(request))

    async def update(request):
        item = runtime_or_404(request)
        ops = await responses.read_json(request, kind=list)
        entity = responses.apply_patch(item.get("entity") or {}, ops)
        check_runtime(entity)
        item["entity"] = entity
        responses.touch(item)
        return responses.json_response(item)

    async def delete(request):
        guid = runtime_or_404(request)["metadata"]["guid"]
        state.remove(FAMILY, guid)
        state.drop_content(FAMILY, guid)
        return responses.no_content()

    async def put_content(request):
        responses.require_instance_header(request, state)
        item = runtime_or_404(request)
        responses.require_content_type(request, TEXT)
        data = await request.read()
        if not data:
            raise bad_request("The runtime content is empty.")
        state.set_content(FAMILY, item["metadata"]["guid"], data, TEXT)
        responses.touch(item)
        return responses.json_response(item)

    async def get_content(request):
        item = runtime_or_404(request)
        responses.require_accept(request, TEXT)
        content = state.content(FAMILY, item["metadata"]["guid"])
        if content is None:
            raise responses.not_found("Content of runtime", item["metadata"]["guid"])
        return web.Response(body=content.data, content_type=TEXT)

    r = app.router
    r.add_post(BASE, create)
    r.add_get(BASE, list_all)
    r.add_get(BASE + "/{id}", get_one)
    r.add_patch(BASE + "/{id}", update)
    r.add_delete(BASE + "/{id}", delete)
    r.add_put(BASE + "/{id}/content", put_content)
    r.add_get(BASE + "/{id}/content", get_content)
