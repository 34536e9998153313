"""Training definitions, their versions and version content, with a paged
collection (``next.url``)."""

import re
from urllib.parse import urlencode

from aiohttp import web

from . import responses
from .responses import bad_request, nonempty_text, object_member

BASE = "/v3/ml_assets/training_definitions"
FAMILY = "training_definitions"
OCTET = "application/octet-stream"

HREF_RE = re.compile(r"/v3/ml_assets/training_definitions/([^/?#]+)/versions/([^/?#]+)$")


def version_url(state, def_guid, ver_guid):
    return "%s%s/%s/versions/%s" % (state.base_url, BASE, def_guid, ver_guid)


def make_definition(state, doc, guid=None, version_guid=None, created_at=None):
    """A training-definition resource from a create body (already checked)."""
    guid = guid or responses.new_guid()
    version_guid = version_guid or responses.new_guid()
    entity = dict(doc)
    entity.setdefault("description", "")
    framework = dict(entity["framework"])
    if isinstance(framework.get("version"), (int, float)) and not isinstance(framework["version"], bool):
        framework["version"] = str(framework["version"])
    entity["framework"] = framework
    item = responses.resource(state.base_url, BASE + "/{guid}", entity, guid=guid, created_at=created_at)
    created = item["metadata"]["created_at"]
    url = version_url(state, guid, version_guid)
    entity["training_definition_version"] = {
        "guid": version_guid,
        "url": url,
        "content_url": url + "/content",
        "created_at": created,
    }
    return item


def check_create_body(doc):
    nonempty_text(doc, "name", "the training definition")
    framework = object_member(doc, "framework", "the training definition")
    nonempty_text(framework, "name", "framework")
    version = framework.get("version")
    if isinstance(version, bool) or not isinstance(version, (str, int, float)) or version == "":
        raise bad_request("Missing or invalid 'version' in framework.")
    runtimes = framework.get("runtimes")
    if runtimes is not None:
        if not isinstance(runtimes, list) or not all(isinstance(r, dict) for r in runtimes):
            raise bad_request("'framework.runtimes' must be a list of objects with name and version.")
        for r in runtimes:
            nonempty_text(r, "name", "framework.runtimes")
            nonempty_text(r, "version", "framework.runtimes")
    ref = doc.get("training_data_reference")
    if ref is not None and (not isinstance(ref, list) or not all(isinstance(r, dict) for r in ref)):
        raise bad_request("'training_data_reference' must be a list of objects.")
    if "description" in doc and not isinstance(doc["description"], str):
        raise bad_request("'description' must be a string.")


def find_version(state, def_guid, ver_guid):
    """The definition whose current version is ver_guid, or None."""
    item = state.find(FAMILY, def_guid)
    if item is None:
        return None
    version = (item.get("entity") or {}).get("training_definition_version") or {}
    if isinstance(version, dict) and version.get("guid") == ver_guid:
        return item
    return None


def resolve_href(state, href):
    """(definition, version guid) named by a definition_href, or None."""
    if not isinstance(href, str):
        return None
    m = HREF_RE.search(href)
    if not m:
        return None
    item = find_version(state, m.group(1), m.group(2))
    return (item, m.group(2)) if item is not None else None


def setup(app, state):
    async def create(request):
        responses.require_instance_header(request, state)
        doc = await responses.read_json(request)
        check_create_body(doc)
        item = state.add(FAMILY, make_definition(state, doc))
        return responses.json_response(item, status=201)

    async def list_all(request):
        raw_limit = request.query.get("limit", "100")
        raw_start = request.query.get("start", "0")
        if not raw_limit.isdigit() or not 1 <= int(raw_limit) <= 1000:
            raise bad_request("'limit' must be a whole number from 1 to 1000.")
        if not raw_start.isdigit():
            raise bad_request("'start' must be a whole number.")
        limit, start = int(raw_limit), int(raw_start)
        size = min(limit, max(1, int(state.config.page_size)))
        items = state.family(FAMILY)
        page = items[start:start + size]
        body = {
            "count": len(items),
            "limit": limit,
            "first": {"url": "%s%s?%s" % (state.base_url, BASE, urlencode({"limit": limit}))},
            "resources": page,
        }
        if start + size < len(items):
            query = urlencode({"limit": limit, "start": start + size})
            body["next"] = {"url": "%s%s?%s" % (state.base_url, BASE, query)}
        return responses.json_response(body)

    async def get_one(request):
        return responses.json_response(state.get(FAMILY, request.match_info["id"], "Training definition"))

    async def delete(request):
        guid = request.match_info["id"]
        state.get(FAMILY, guid, "Training definition")
        state.remove(FAMILY, guid)
        state.drop_content(FAMILY, guid)
        return responses.no_content()

    def version_or_404(request):
        def_guid, ver_guid = request.match_info["id"], request.match_info["vid"]
        state.get(FAMILY, def_guid, "Training definition")
        item = find_version(state, def_guid, ver_guid)
        if item is None:
            raise responses.not_found("Training definition version", ver_guid)
        return item, def_guid, ver_guid

    def version_resource(item, def_guid, ver_guid):
        version = item["entity"]["training_definition_version"]
        content = state.content(FAMILY, "%s/%s" % (def_guid, ver_guid))
        return {
            "metadata": {
                "guid": ver_guid,
                "url": version.get("url", version_url(state, def_guid, ver_guid)),
                "created_at": version.get("created_at", item["metadata"].get("created_at")),
            },
            "entity": {
                "training_definition": {"guid": def_guid, "url": item["metadata"].get("url")},
                "content_url": version_url(state, def_guid, ver_guid) + "/content",
                "content_status": {"state": "persisted" if content else "not_uploaded"},
                "size": len(content.data) if content else 0,
            },
        }

    async def get_version(request):
        return responses.json_response(version_resource(*version_or_404(request)))

    async def put_content(request):
        responses.require_instance_header(request, state)
        item, def_guid, ver_guid = version_or_404(request)
        responses.require_content_type(request, OCTET)
        data = await request.read()
        if not data:
            raise bad_request("The training definition content is empty.")
        state.set_content(FAMILY, "%s/%s" % (def_guid, ver_guid), data,
                          request.headers.get("Content-Type", OCTET))
        responses.touch(item)
        return responses.json_response(version_resource(item, def_guid, ver_guid))

    async def get_content(request):
        _, def_guid, ver_guid = version_or_404(request)
        content = state.content(FAMILY, "%s/%s" % (def_guid, ver_guid))
        if content is None:
            raise responses.not_found("Content of training definition version", ver_guid)
        return web.Response(body=content.data, content_type=OCTET)

    r = app.router
    r.add_post(BASE, create)
    r.add_get(BASE, list_all)
    r.add_get(BASE + "/{id}", get_one)
    r.add_delete(BASE + "/{id}", delete)
    r.add_get(BASE + "/{id}/versions/{vid}", get_version)
    r.add_put(BASE + "/{id}/versions/{vid}/content", put_content)
    r.add_get(BASE + "/{id}/versions/{vid}/content", get_content)
