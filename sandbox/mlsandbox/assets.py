"""Routes shared by the repository families that keep one document per item
(libraries, runtimes, experiments): create, list, read, patch and delete,
and for some a stored content beside the document."""

from aiohttp import web

from . import ranges, responses
from .responses import bad_request


def add_document_routes(app, state, base, family, noun, check, make, content_type=None, on_delete=None):
    """POST and GET on ``base``; GET, PATCH and DELETE on ``base/{id}``.
    ``check`` vets a new or patched entity, ``make(state, doc)`` builds the
    stored item, and ``on_delete(guid)`` drops what hangs off a deleted item.
    With a ``content_type``, each item also keeps one stored body of that
    type at ``base/{id}/content``, dropped with the item.
    Returns the lookup of the item named by ``{id}`` (404 when there is none)."""
    def item_or_404(request):
        return state.get(family, request.match_info["id"], noun)

    async def create(request):
        responses.require_instance_header(request, state)
        doc = await responses.read_json(request)
        check(doc)
        item = state.add(family, make(state, doc))
        return responses.json_response(item, status=201)

    async def list_all(request):
        return responses.json_response({"resources": state.family(family)})

    async def get_one(request):
        return responses.json_response(item_or_404(request))

    async def update(request):
        item = item_or_404(request)
        ops = await responses.read_json(request, kind=list)
        entity = responses.apply_patch(item.get("entity") or {}, ops)
        check(entity)
        item["entity"] = entity
        responses.touch(item)
        return responses.json_response(item)

    async def delete(request):
        guid = item_or_404(request)["metadata"]["guid"]
        if on_delete is not None:
            on_delete(guid)
        state.remove(family, guid)
        if content_type is not None:
            state.drop_content(family, guid)
        return responses.no_content()

    r = app.router
    r.add_post(base, create)
    r.add_get(base, list_all)
    r.add_get(base + "/{id}", get_one)
    r.add_patch(base + "/{id}", update)
    r.add_delete(base + "/{id}", delete)
    if content_type is not None:
        _add_content_routes(app, state, base, family, noun, item_or_404, content_type)
    return item_or_404


def _add_content_routes(app, state, base, family, noun, item_or_404, content_type):
    what = noun.lower()

    async def put_content(request):
        responses.require_instance_header(request, state)
        item = item_or_404(request)
        responses.require_content_type(request, content_type)
        data = await request.read()
        if not data:
            raise bad_request(f"The {what} content is empty.")
        state.set_content(family, item["metadata"]["guid"], data, content_type)
        responses.touch(item)
        return responses.json_response(item)

    async def get_content(request):
        item = item_or_404(request)
        responses.require_accept(request, content_type)
        content = state.content(family, item["metadata"]["guid"])
        if content is None:
            raise responses.not_found(f"Content of {what}", item["metadata"]["guid"])
        return await ranges.serve(request, state, content.data, content_type)

    app.router.add_put(base + "/{id}/content", put_content)
    app.router.add_get(base + "/{id}/content", get_content)
