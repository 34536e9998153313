"""Repository models (``/v3/ml_assets/models``): create, content upload with a
content status that moves from "uploading" to its final state, store from a
training run's results, read, download and delete.

The same resources are the instance's published models (published_models.py).
"""

import copy
import gzip

from aiohttp import web

from . import ranges, responses
from .responses import bad_request, nonempty_text, object_member

BASE = "/v3/ml_assets/models"
FAMILY = "models"
OCTET = "application/octet-stream"
GZIP = "application/gzip"
CONTENT_STATES = ("uploading", "persisted", "failed")


def _timer_key(guid):
    return "%s:%s:content" % (FAMILY, guid)


def version_url(state, guid, vid):
    return "%s%s/%s/versions/%s" % (state.base_url, BASE, guid, vid)


def make_model(state, doc, guid=None, version_guid=None, created_at=None):
    guid = guid or responses.new_guid()
    version_guid = version_guid or responses.new_guid()
    entity = copy.deepcopy(doc)
    framework = entity.get("framework") if isinstance(entity.get("framework"), dict) else None
    if "model_type" not in entity:
        if framework and isinstance(framework.get("name"), str):
            entity["model_type"] = "%s-%s" % (framework["name"], framework.get("version", ""))
        else:
            entity["model_type"] = "unknown"
    if "runtime_environment" not in entity:
        runtimes = framework.get("runtimes") if framework else None
        first = runtimes[0] if isinstance(runtimes, list) and runtimes else None
        if isinstance(first, dict) and "name" in first:
            entity["runtime_environment"] = "%s-%s" % (first.get("name"), first.get("version", ""))
        else:
            entity["runtime_environment"] = "python-3.5"
    runtime_url = entity.pop("runtime_url", None)
    if isinstance(runtime_url, str):
        entity["runtime"] = {"url": runtime_url}
    item = responses.resource(state.base_url, BASE + "/{guid}", entity, guid=guid, created_at=created_at)
    url = version_url(state, guid, version_guid)
    entity["model_version"] = {
        "guid": version_guid,
        "url": url,
        "content_url": "%s%s/%s/content" % (state.base_url, BASE, guid),
        "created_at": item["metadata"]["created_at"],
    }
    entity["latest_version"] = {"guid": version_guid, "url": url}
    return item


def _model_version(item):
    entity = item.get("entity")
    mv = entity.get("model_version") if isinstance(entity, dict) else None
    return mv if isinstance(mv, dict) else None


def content_state(item):
    mv = _model_version(item)
    cs = mv.get("content_status") if mv else None
    return cs.get("state") if isinstance(cs, dict) else None


def set_content_state(state, guid, new_state, message=None):
    item = state.find(FAMILY, guid)
    if item is None:
        return
    mv = _model_version(item)
    if mv is None:
        mv = item.setdefault("entity", {})["model_version"] = {}
    status = {"state": new_state}
    if new_state == "failed":
        status["failure"] = {"errors": [{"code": "content_rejected",
                                         "message": message or "The model content could not be stored."}]}
    mv["content_status"] = status
    responses.touch(item)


def finish_content_later(state, guid):
    final_state = state.config.content_final_state
    state.schedule(_timer_key(guid), state.config.content_seconds,
                   lambda: set_content_state(state, guid, final_state))


def control_content(state, guid, body):
    """Test control: set the content state now, or after "after" seconds."""
    state.get(FAMILY, guid, "Model")
    new_state = body.get("state")
    if new_state not in CONTENT_STATES:
        raise bad_request("'state' must be one of %s." % ", ".join(CONTENT_STATES))
    after = body.get("after")
    state.cancel(_timer_key(guid))
    if after is None:
        set_content_state(state, guid, new_state, body.get("message"))
    else:
        if not isinstance(after, (int, float)) or after < 0:
            raise bad_request("'after' must be a number of seconds.")
        state.schedule(_timer_key(guid), after,
                       lambda: set_content_state(state, guid, new_state, body.get("message")))


def check_content_location(loc):
    if not isinstance(loc, dict) or not loc:
        raise bad_request("'content_location' must describe where the model content lies.")
    nonempty_text(loc, "type", "content_location")
    object_member(loc, "connection", "content_location")
    source = object_member(loc, "source", "content_location")
    nonempty_text(source, "bucket", "content_location.source")


def setup(app, state):
    async def create(request):
        doc = await responses.read_json(request)
        nonempty_text(doc, "name", "the model")
        if "content_location" in doc:
            # Stored from the results of a training run: the content stays
            # where it lies, and the model is ready at once.
            check_content_location(doc["content_location"])
            item = state.add(FAMILY, make_model(state, doc))
            guid = item["metadata"]["guid"]
            run_guid = doc["content_location"]["source"].get("path")
            results = state.run_results.get(run_guid) if isinstance(run_guid, str) else None
            if results is not None:
                blob = b"".join(results.files.values())
                state.set_content(FAMILY, guid, gzip.compress(blob, mtime=0), GZIP)
            set_content_state(state, guid, "persisted")
            return responses.json_response(item, status=202)
        responses.require_instance_header(request, state)
        item = state.add(FAMILY, make_model(state, doc))
        return responses.json_response(item, status=201)

    async def list_all(request):
        return responses.json_response({"resources": state.family(FAMILY)})

    async def get_one(request):
        return responses.json_response(state.get(FAMILY, request.match_info["id"], "Model"),
                                       headers=responses.poll_headers(state))

    async def delete(request):
        guid = request.match_info["id"]
        state.get(FAMILY, guid, "Model")
        delete_model(state, guid)
        return responses.no_content()

    def version_or_404(request):
        guid, vid = request.match_info["id"], request.match_info["vid"]
        item = state.get(FAMILY, guid, "Model")
        mv = _model_version(item)
        if mv is None or mv.get("guid") != vid:
            raise responses.not_found("Model version", vid)
        return item, guid, mv

    async def get_version(request):
        item, guid, mv = version_or_404(request)
        return responses.json_response({
            "metadata": {"guid": mv["guid"], "url": mv.get("url"), "created_at": mv.get("created_at")},
            "entity": {"model": {"guid": guid, "url": item["metadata"].get("url")},
                       "content_status": mv.get("content_status")},
        })

    async def put_content(request):
        responses.require_instance_header(request, state)
        item, guid, mv = version_or_404(request)
        responses.require_content_type(request, OCTET)
        data = await request.read()
        if not data:
            raise bad_request("The model content is empty.")
        state.set_content(FAMILY, guid, data, GZIP)
        set_content_state(state, guid, "uploading")
        finish_content_later(state, guid)
        return responses.json_response({"model_version": mv})

    async def get_content(request):
        guid = request.match_info["id"]
        state.get(FAMILY, guid, "Model")
        responses.require_accept(request, GZIP)
        content = state.content(FAMILY, guid)
        if content is None:
            raise responses.not_found("Content of model", guid)
        return await ranges.serve(request, state, content.data, GZIP)

    r = app.router
    r.add_post(BASE, create)
    r.add_get(BASE, list_all)
    r.add_get(BASE + "/{id}", get_one)
    r.add_delete(BASE + "/{id}", delete)
    r.add_get(BASE + "/{id}/content", get_content)
    r.add_get(BASE + "/{id}/versions/{vid}", get_version)
    r.add_put(BASE + "/{id}/versions/{vid}/content", put_content)


def delete_model(state, guid):
    """Remove a model with its content and its deployments."""
    state.cancel(_timer_key(guid))
    state.remove(FAMILY, guid)
    state.drop_content(FAMILY, guid)
    deployments = state.family("deployments")
    deployments[:] = [d for d in deployments
                      if responses.dig(d, "entity", "published_model", "guid") != guid]

