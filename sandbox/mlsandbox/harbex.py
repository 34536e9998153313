"""The deep-learning training service's model list (``GET /v1/models``),
with basic authentication and the ``X-Kelvane-Userinfo`` header."""

from . import responses
from .identity import basic_credentials
from .responses import dig

API_VERSION = "2017-02-13"


def _error(status, error, description):
    return responses.json_response({"code": status, "error": error, "description": description},
                                   status=status)


def model_of_run(run):
    """The training service's view of a training run."""
    md = dig(run, "entity", "model_definition") or {}
    framework = md.get("framework") if isinstance(md.get("framework"), dict) else {}
    return {
        "model_id": responses.guid_of(run),
        "name": md.get("name", ""),
        "description": md.get("description", ""),
        "location": dig(run, "entity", "training_results_reference", "location", "model_location") or "",
        "framework": {"name": str(framework.get("name", "")), "version": str(framework.get("version", ""))},
        "data_stores": [],
        "metrics": [],
        "training": {
            "command": dig(md, "execution", "command") or "",
            "training_status": {"status": (dig(run, "entity", "status", "state") or "").upper(),
                                "submitted": dig(run, "entity", "status", "submitted_at") or ""},
        },
    }


def setup(app, state):
    async def list_models(request):
        creds = basic_credentials(request)
        if creds != (state.config.harbex_username, state.config.harbex_password):
            return _error(401, "Unauthorized", "The user name or password is incorrect.")
        if request.query.get("version") != API_VERSION:
            return _error(400, "Bad Request", "The query parameter 'version' must be %s." % API_VERSION)
        if not request.headers.get("X-Kelvane-Userinfo"):
            return _error(400, "Bad Request", "The X-Kelvane-Userinfo header is required.")
        models = state.families.get("harbex_models")
        if models is None:
            models = [model_of_run(run) for run in state.family("training_runs")]
        return responses.json_response({"models": models})

    app.router.add_get("/v1/models", list_models)
