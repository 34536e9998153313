"""Libraries: custom code packages (gzip archives) for scoring time."""

import copy

from aiohttp import web

from . import responses
from .responses import bad_request, nonempty_text, object_member

BASE = "/v3/libraries"
FAMILY = "libraries"
GZIP = "application/gzip"


def check_library(entity):
    nonempty_text(entity, "name", "the library")
    nonempty_text(entity, "version", "the library")
    platform = object_member(entity, "platform", "the library")
    nonempty_text(platform, "name", "platform")
    versions = platform.get("versions")
    if (not isinstance(versions, list) or not versions
            or not all(isinstance(v, str) and v for v in versions)):
        raise bad_request("'platform.versions' must be a non-empty list of strings.")
    if "description" in entity and not isinstance(entity["description"], str):
        raise bad_request("'description' must be a string.")


def make_library(state, doc, guid=None, created_at=None):
    entity = copy.deepcopy(doc)
    entity.setdefault("description", "")
    item = responses.resource(state.base_url, BASE + "/{guid}", entity, guid=guid, created_at=created_at)
    entity["content_url"] = item["metadata"]["url"] + "/content"
    return item


def setup(app, state):
    def library_or_404(request):
        return state.get(FAMILY, request.match_info["id"], "Library")

    async def create(request):
        responses.require_instance_header(request, state)
        doc = await responses.read_json(request)
        check_library(doc)
        item = state.add(FAMILY, make_library(state, doc))
        return responses.json_response(item, status=201)

    async def list_all(request):
        return responses.json_response({"resources": state.family(FAMILY)})

    async def get_one(request):
        return responses.json_response(library_or_404(request))

    async def update(request):
        item = library_or_404(request)
        ops = await responses.read_json(request, kind=list)
        entity = responses.apply_patch(item.get("entity") or {}, ops)
        check_library(entity)
        item["entity"] = entity
        responses.touch(item)
        return responses.json_response(item)

    async def delete(request):
        guid = library_or_404(request)["metadata"]["guid"]
        state.remove(FAMILY, guid)
        state.drop_content(FAMILY, guid)
        return responses.no_content()

    async def put_content(request):
        responses.require_instance_header(request, state)
        item = library_or_404(request)
        responses.require_content_type(request, GZIP)
        data = await request.read()
        if not data:
            raise bad_request("The library content is empty.")
        state.set_content(FAMILY, item["metadata"]["guid"], data, GZIP)
        responses.touch(item)
        return responses.json_response(item)

    async def get_content(request):
        item = library_or_404(request)
        responses.require_accept(request, GZIP)
        content = state.content(FAMILY, item["metadata"]["guid"])
        if content is None:
            raise responses.not_found("Content of library", item["metadata"]["guid"])
        return web.Response(body=content.data, content_type=GZIP)

    r = app.router
    r.add_post(BASE, create)
    r.add_get(BASE, list_all)
    r.add_get(BASE + "/{id}", get_one)
    r.add_patch(BASE + "/{id}", update)
    r.add_delete(BASE + "/{id}", delete)
    r.add_put(BASE + "/{id}/content", put_content)
    r.add_get(BASE + "/{id}/content", get_content)
