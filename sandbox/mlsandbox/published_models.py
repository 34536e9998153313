"""Instance-scoped published models, their online and batch deployments, and
scoring at an online deployment's ``scoring_url``.

With ``Config.polls_to_final`` N above 0, a new deployment is
"DEPLOY_IN_PROGRESS" until its Nth read, which gives it
``Config.deploy_final_state``."""

import base64
import binascii
import json
import math

from . import repository_models, responses
from .responses import ApiError, bad_request, dig, nonempty_text

INSTANCE = "/v3/qorix_instances/{instance}"
MODELS = INSTANCE + "/published_models"
DEPLOYMENTS = "deployments"


def deployment_path(instance, model_guid, guid):
    return "/v3/qorix_instances/%s/published_models/%s/deployments/%s" % (instance, model_guid, guid)


def make_deployment(state, model, doc, guid=None, created_at=None):
    guid = guid or responses.new_guid()
    model_guid = model["metadata"]["guid"]
    path = deployment_path(state.config.instance, model_guid, guid)
    entity = {
        "name": doc["name"],
        "description": doc.get("description", ""),
        "type": doc["type"],
        "model_type": dig(model, "entity", "model_type") or "unknown",
        "runtime_environment": dig(model, "entity", "runtime_environment") or "python-3.5",
        "published_model": {
            "guid": model_guid,
            "name": dig(model, "entity", "name"),
            "url": "%s/v3/qorix_instances/%s/published_models/%s"
                   % (state.base_url, state.config.instance, model_guid),
        },
        "status": "ACTIVE",
        "status_details": {"status": "DEPLOY_SUCCESS"},
    }
    if doc["type"] == "online":
        entity["scoring_url"] = state.base_url + path + "/online"
    else:
        entity["input"] = doc.get("input")
        entity["output"] = doc.get("output")
        entity["status"] = "INITIALIZING"
        entity["status_details"] = {"status": "DEPLOY_IN_PROGRESS"}
    if state.config.polls_to_final > 0:
        entity["status"] = "INITIALIZING"
        entity["status_details"] = {"status": "DEPLOY_IN_PROGRESS"}
        state.deploy_plans[guid] = {"polls": state.config.polls_to_final, "reads": 0,
                                    "final_state": state.config.deploy_final_state}
    return responses.resource(state.base_url, path, entity, guid=guid, created_at=created_at)


def advance_on_read(state, deployment):
    """A deployment that moves by reads takes its final state at its Nth."""
    plan = state.deploy_plans.get(responses.guid_of(deployment))
    if plan is None or plan["reads"] >= plan["polls"]:
        return
    plan["reads"] += 1
    if plan["reads"] < plan["polls"]:
        return
    entity = deployment["entity"]
    if plan["final_state"] == "DEPLOY_SUCCESS":
        entity["status"] = "ACTIVE"
        entity["status_details"] = {"status": "DEPLOY_SUCCESS"}
    else:
        entity["status"] = "FAILED"
        entity["status_details"] = {
            "status": plan["final_state"],
            "failure": {"errors": [{"code": "deployment_failed",
                                    "message": "The runtime could not load the model."}]}}
    responses.touch(deployment)


def predict(fields, values):
    """A plausible binary classification of each row: a logistic score of the
    sum of its numbers."""
    out = []
    for row in values:
        total = sum(v for v in row if isinstance(v, (int, float)) and not isinstance(v, bool))
        p = 1 / (1 + math.exp(-max(-50.0, min(50.0, 0.1 * total - 0.5))))
        out.append(list(row) + [1 if p >= 0.5 else 0, [round(1 - p, 4), round(p, 4)]])
    return {"fields": list(fields) + ["prediction", "probability"], "values": out}


def setup(app, state):
    def instance_or_404(request):
        instance = request.match_info["instance"]
        if instance != state.config.instance:
            raise ApiError(404, "instance_not_found",
                           "The service instance '%s' does not exist." % instance)

    def model_or_404(request):
        instance_or_404(request)
        return state.get("models", request.match_info["id"], "Published model")

    def model_deployments(model_guid):
        return [d for d in state.family(DEPLOYMENTS)
                if dig(d, "entity", "published_model", "guid") == model_guid]

    def deployment_or_404(request):
        model = model_or_404(request)
        did = request.match_info["did"]
        for d in model_deployments(model["metadata"]["guid"]):
            if responses.guid_of(d) == did:
                return model, d
        raise responses.not_found("Deployment", did)

    async def list_models(request):
        instance_or_404(request)
        return responses.json_response({"resources": state.family("models")})

    async def get_model(request):
        return responses.json_response(model_or_404(request))

    async def delete_model(request):
        model = model_or_404(request)
        repository_models.delete_model(state, model["metadata"]["guid"])
        return responses.no_content()

    async def deploy(request):
        model = model_or_404(request)
        doc = await responses.read_json(request)
        kind = doc.get("type")
        if kind not in ("online", "batch"):
            raise bad_request("'type' must be \"online\" or \"batch\".")
        nonempty_text(doc, "name", "the deployment")
        if kind == "batch":
            if not isinstance(doc.get("input"), dict):
                raise bad_request("A batch deployment needs an 'input' object.")
            if doc.get("output") is not None and not isinstance(doc["output"], dict):
                raise bad_request("'output' must be an object.")
            spark = request.headers.get("X-Spark-Service-Instance")
            if spark is not None:
                try:
                    creds = json.loads(base64.b64decode(spark, validate=True).decode("utf-8"))
                except (binascii.Error, UnicodeDecodeError, ValueError):
                    creds = None
                if not isinstance(creds, dict):
                    raise bad_request("X-Spark-Service-Instance must be the Base64 encoding "
                                      "of a JSON object.")
        cstate = repository_models.content_state(model)
        if cstate == "failed":
            raise bad_request("The model's content failed to upload; it cannot be deployed.",
                              "model_content_failed")
        if cstate == "uploading":
            raise ApiError(409, "model_content_pending", "The model's content is still being stored.")
        item = state.add(DEPLOYMENTS, make_deployment(state, model, doc))
        return responses.json_response(item, status=201 if kind == "online" else 202)

    async def list_model_deployments(request):
        model = model_or_404(request)
        return responses.json_response({"resources": model_deployments(model["metadata"]["guid"])})

    async def list_all_deployments(request):
        instance_or_404(request)
        return responses.json_response({"resources": state.family(DEPLOYMENTS)})

    async def get_deployment(request):
        deployment = deployment_or_404(request)[1]
        advance_on_read(state, deployment)
        return responses.json_response(deployment, headers=responses.poll_headers(state))

    async def delete_deployment(request):
        _, d = deployment_or_404(request)
        state.remove(DEPLOYMENTS, d["metadata"]["guid"])
        return responses.no_content()

    async def score(request):
        _, d = deployment_or_404(request)
        if dig(d, "entity", "type") != "online":
            raise bad_request("Only online deployments can be scored.")
        doc = await responses.read_json(request)
        values = doc.get("values")
        fields = doc.get("fields", [])
        if not isinstance(values, list) or not all(isinstance(v, list) for v in values):
            raise bad_request("The scoring payload needs 'values', a list of rows (lists).")
        if not isinstance(fields, list):
            raise bad_request("'fields' must be a list of column names.")
        return responses.json_response(predict(fields, values))

    r = app.router
    r.add_get(MODELS, list_models)
    r.add_get(MODELS + "/{id}", get_model)
    r.add_delete(MODELS + "/{id}", delete_model)
    r.add_post(MODELS + "/{id}/deployments", deploy)
    r.add_get(MODELS + "/{id}/deployments", list_model_deployments)
    r.add_get(MODELS + "/{id}/deployments/{did}", get_deployment)
    r.add_delete(MODELS + "/{id}/deployments/{did}", delete_deployment)
    r.add_post(MODELS + "/{id}/deployments/{did}/online", score)
    r.add_get(INSTANCE + "/deployments", list_all_deployments)
