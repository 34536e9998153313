"""Training runs (``/v3/models``) and the frameworks list.

A new run moves by itself from "pending" to "running" to its final state
(``Config.run_seconds`` in total, a quarter of it pending), or, with
``Config.polls_to_final`` N above 0, one step per read of the run: "running"
from the second read, the final state at the Nth; the
``/_sandbox/training-runs/{id}`` control changes the pace or the state of a
single run.  When a run ends, its stored results (training log and evaluation
metrics) are put in ``state.run_results`` for the object store to serve.
"""

import copy
import json

from . import responses, training_definitions
from .responses import ApiError, bad_request, nonempty_text, object_member
from .state import TERMINAL_RUN_STATES

BASE = "/v3/models"
FAMILY = "training_runs"
STATES = ("pending", "running") + TERMINAL_RUN_STATES


def _timer_key(guid):
    return "%s:%s" % (FAMILY, guid)


# --- building a run ---------------------------------------------------------

def _container_bucket(container):
    if not isinstance(container, dict):
        return None
    for key in ("bucket", "container"):
        if isinstance(container.get(key), str) and container[key]:
            return container[key]
    return None


def check_run_body(state, doc):
    """Refuse what the service would refuse; return the training definition."""
    md = object_member(doc, "model_definition", "the training run")
    nonempty_text(md, "name", "model_definition")
    framework = object_member(md, "framework", "model_definition")
    nonempty_text(framework, "name", "model_definition.framework")
    nonempty_text(framework, "version", "model_definition.framework")
    runtimes = framework.get("runtimes")
    if runtimes is not None and (not isinstance(runtimes, list) or
                                 not all(isinstance(r, dict) for r in runtimes)):
        raise bad_request("'model_definition.framework.runtimes' must be a list of objects.")
    execution = object_member(md, "execution", "model_definition")
    nonempty_text(execution, "command", "model_definition.execution")
    href = md.get("definition_href")
    if not isinstance(href, str) or not href:
        raise bad_request("Missing 'model_definition.definition_href'.")
    found = training_definitions.resolve_href(state, href)
    if found is None:
        raise bad_request("The training definition version '%s' does not exist." % href,
                          "unknown_training_definition")
    data_ref = object_member(doc, "training_data_reference", "the training run")
    if _container_bucket(data_ref.get("source")) is None:
        raise bad_request("'training_data_reference.source' must name a bucket.")
    results_ref = object_member(doc, "training_results_reference", "the training run")
    if _container_bucket(results_ref.get("target")) is None:
        raise bad_request("'training_results_reference.target' must name a bucket.")
    object_member(results_ref, "connection", "training_results_reference")
    return found[0]


def make_run(state, doc, guid=None, submitted_at=None, run_state="pending"):
    """A training-run resource from a checked create body."""
    guid = guid or responses.new_training_guid()
    md_in = doc["model_definition"]
    md = {
        "name": md_in["name"],
        "description": md_in.get("description", ""),
        "framework": copy.deepcopy(md_in["framework"]),
        "definition_href": md_in["definition_href"],
        "execution": copy.deepcopy(md_in["execution"]),
    }
    data_ref = copy.deepcopy(doc["training_data_reference"])
    data_ref["location"] = {"bucket": _container_bucket(data_ref.get("source"))}
    res_in = doc["training_results_reference"]
    results_ref = {k: copy.deepcopy(v) for k, v in res_in.items() if k != "target"}
    results_ref["location"] = {"bucket": _container_bucket(res_in.get("target")),
                               "model_location": guid}
    item = responses.resource(state.base_url, BASE + "/{guid}", {
        "model_definition": md,
        "training_data_reference": data_ref,
        "training_results_reference": results_ref,
        "status": {"state": run_state, "submitted_at": submitted_at or responses.now_iso()},
    }, guid=guid, created_at=submitted_at)
    item["entity"]["status"]["current_at"] = item["metadata"]["created_at"]
    return item


def create_run(state, doc):
    """Add a run for a checked body and start its progression."""
    item = state.add(FAMILY, make_run(state, doc))
    guid = item["metadata"]["guid"]
    state.run_plans[guid] = default_plan(state)
    advance_later(state, guid)
    state.emit("training_run", guid, item)
    return item


# --- progression --------------------------------------------------------------

def default_plan(state):
    total = max(0.0, float(state.config.run_seconds))
    return {"pending_seconds": total / 4, "running_seconds": total - total / 4,
            "final_state": state.config.run_final_state, "hold": False,
            "polls": state.config.polls_to_final, "reads": 0}


def advance_later(state, guid):
    """Schedule the run's next step according to its plan."""
    state.cancel(_timer_key(guid))
    item = state.find(FAMILY, guid)
    plan = state.run_plans.get(guid)
    if item is None or plan is None or plan["hold"] or plan.get("polls"):
        return
    current = _status(item).get("state")
    if current == "pending":
        state.schedule(_timer_key(guid), plan["pending_seconds"],
                       lambda: (set_state(state, guid, "running"), advance_later(state, guid)))
    elif current == "running":
        state.schedule(_timer_key(guid), plan["running_seconds"],
                       lambda: set_state(state, guid, plan["final_state"]))


def advance_on_read(state, guid):
    """A run that moves by reads takes its next step at this read."""
    plan = state.run_plans.get(guid)
    item = state.find(FAMILY, guid)
    if item is None or plan is None or not plan.get("polls") or plan["hold"]:
        return
    plan["reads"] += 1
    current = _status(item).get("state")
    if current in TERMINAL_RUN_STATES:
        return
    if plan["reads"] >= plan["polls"]:
        set_state(state, guid, plan["final_state"])
    elif plan["reads"] >= 2 and current == "pending":
        set_state(state, guid, "running")


def _status(item):
    entity = item.get("entity")
    status = entity.get("status") if isinstance(entity, dict) else None
    return status if isinstance(status, dict) else {}


def set_state(state, guid, new_state, message=None):
    """Move a run to new_state now, with the time stamps and messages the
    service gives; a terminal state stores the run's results."""
    item = state.find(FAMILY, guid)
    if item is None:
        return None
    entity = item.setdefault("entity", {})
    status = entity.get("status")
    if not isinstance(status, dict):
        status = entity["status"] = {}
    now = responses.now_iso()
    status["state"] = new_state
    status["current_at"] = now
    if new_state == "running":
        status.setdefault("running_at", now)
        status["message"] = "Training is running"
    if new_state in TERMINAL_RUN_STATES:
        state.cancel(_timer_key(guid))
        status["completed_at"] = now
        status["message"] = message or {
            "completed": "Training completed successfully",
            "canceled": "Training was canceled by the user",
            "failed": "Training failed",
            "error": "Training ended with an error",
        }[new_state]
        if new_state in ("failed", "error"):
            status["error"] = {"errors": [{"code": "TRAINING_%s" % new_state.upper(),
                                           "message": message or "The training command exited with status 1."}]}
        store_results(state, item)
    responses.touch(item)
    state.emit("training_run", guid, item)
    return item


def results_files(item):
    """Plausible stored results of a finished run: its training log and its
    evaluation metrics (one JSON record per line)."""
    guid = responses.guid_of(item) or "training"
    entity = item.get("entity") or {}
    md = entity.get("model_definition") or {}
    command = ((md.get("execution") or {}).get("command")) or "python3 train.py"
    run_state = _status(item).get("state", "completed")
    steps = 5 if run_state == "completed" else 2
    log = ["Training with training/test data at:",
           "  DATA_DIR: /mnt/data/%s" % ((entity.get("training_data_reference") or {})
                                        .get("location", {}).get("bucket", "data")),
           "  RESULT_DIR: /mnt/results/%s" % guid,
           "Running: %s" % command]
    metrics = []
    for i in range(1, steps + 1):
        loss = round(2.0 / (i + 1), 4)
        acc = round(1 - loss / 2.5, 4)
        log.append("Iter %d, Minibatch Loss= %.4f, Training Accuracy= %.4f" % (i * 100, loss, acc))
        ts = "2018-01-15T10:%02d:00.000Z" % i
        for label, values in (("train", {"loss": {"value": str(loss)}}),
                              ("test", {"accuracy": {"value": str(acc)}})):
            metrics.append(json.dumps({
                "etimes": {"iteration": {"type": "INT", "value": str(i * 100)},
                           "timestamp": {"type": "STRING", "value": ts}},
                "grouplabel": label,
                "values": values,
            }, sort_keys=True))
    log.append({"completed": "Optimization Finished!",
                "canceled": "Training canceled.",
                "failed": "Error: training command failed.",
                "error": "Error: training command failed."}.get(run_state, "Training stopped."))
    return {
        "training-log.txt": ("\n".join(log) + "\n").encode(),
        "evaluation-metrics.txt": ("\n".join(metrics) + "\n").encode(),
    }


def store_results(state, item):
    ref = (item.get("entity") or {}).get("training_results_reference")
    loc = ref.get("location") if isinstance(ref, dict) else None
    if not isinstance(loc, dict) or not isinstance(loc.get("bucket"), str):
        return
    state.store_run_results(responses.guid_of(item), loc["bucket"],
                            loc.get("model_location") or "", results_files(item))


def control_run(state, guid, body):
    """The test control of one run: pace, final state, hold, or a state now."""
    item = state.get(FAMILY, guid, "Training run")
    plan = state.run_plans.setdefault(guid, default_plan(state))
    for key in ("pending_seconds", "running_seconds"):
        if key in body:
            if not isinstance(body[key], (int, float)) or body[key] < 0:
                raise bad_request("'%s' must be a number of seconds." % key)
            plan[key] = float(body[key])
    if "final_state" in body:
        if body["final_state"] not in TERMINAL_RUN_STATES:
            raise bad_request("'final_state' must be one of %s." % ", ".join(TERMINAL_RUN_STATES))
        plan["final_state"] = body["final_state"]
    if "hold" in body:
        plan["hold"] = bool(body["hold"])
    if "state" in body:
        if body["state"] not in STATES:
            raise bad_request("'state' must be one of %s." % ", ".join(STATES))
        set_state(state, guid, body["state"], body.get("message"))
    advance_later(state, guid)
    return item


# --- routes -------------------------------------------------------------------

def setup(app, state):
    async def frameworks(request):
        return responses.json_response({"frameworks": state.family("frameworks")})

    async def create(request):
        responses.require_instance_header(request, state)
        doc = await responses.read_json(request)
        check_run_body(state, doc)
        return responses.json_response(create_run(state, doc), status=202)

    async def list_all(request):
        return responses.json_response({"resources": state.family(FAMILY)})

    async def get_one(request):
        guid = request.match_info["id"]
        state.get(FAMILY, guid, "Training run")
        advance_on_read(state, guid)
        return responses.json_response(state.get(FAMILY, guid, "Training run"),
                                       headers=responses.poll_headers(state))

    async def patch(request):
        guid = request.match_info["id"]
        item = state.get(FAMILY, guid, "Training run")
        doc = await responses.read_json(request, kind=None)
        if (not isinstance(doc, dict) or doc.get("op") != "replace"
                or doc.get("path") != "/status/state" or doc.get("value") != "cancel"):
            raise bad_request('Only {"op": "replace", "path": "/status/state", "value": "cancel"} '
                              "is supported on a training run.")
        current = _status(item).get("state")
        if current in TERMINAL_RUN_STATES:
            raise ApiError(400, "invalid_state",
                           "The training run '%s' has already ended (%s) and cannot be canceled."
                           % (guid, current))
        set_state(state, guid, "canceled")
        return responses.no_content()

    async def delete(request):
        guid = request.match_info["id"]
        state.get(FAMILY, guid, "Training run")
        state.cancel(_timer_key(guid))
        state.remove(FAMILY, guid)
        state.run_plans.pop(guid, None)
        return responses.no_content()

    r = app.router
    r.add_get(BASE + "/frameworks", frameworks)
    r.add_post(BASE, create)
    r.add_get(BASE, list_all)
    r.add_get(BASE + "/{id}", get_one)
    r.add_patch(BASE + "/{id}", patch)
    r.add_delete(BASE + "/{id}", delete)
