"""Experiments and experiment runs.  Running an experiment starts one training
run per training reference; the experiment run's ``training_statuses`` and
``experiment_run_status`` follow those training runs."""

import copy
import re

from . import assets, responses, training_definitions, training_runs
from .responses import bad_request, dig, nonempty_text, object_member
from .state import TERMINAL_RUN_STATES

BASE = "/v3/experiments"
FAMILY = "experiments"
RUNS = "experiment_runs"

DEFINITION_RE = re.compile(r"/v3/ml_assets/training_definitions/([^/?#]+)")


def check_experiment(entity):
    settings = object_member(entity, "settings", "the experiment")
    nonempty_text(settings, "name", "settings")
    refs = entity.get("training_references")
    if not isinstance(refs, list) or not refs:
        raise bad_request("'training_references' must be a non-empty list.")
    for ref in refs:
        nonempty_text(ref, "name", "training_references")
        nonempty_text(ref, "training_definition_url", "training_references")
    results = object_member(entity, "training_results_reference", "the experiment")
    target = results.get("target")
    if not isinstance(target, dict) or not isinstance(target.get("bucket"), str):
        raise bad_request("'training_results_reference.target.bucket' is required.")


def runs_of(state, exp_guid):
    marker = "%s/%s/runs/" % (BASE, exp_guid)
    out = []
    for run in state.family(RUNS):
        owner = dig(run, "entity", "experiment_guid")
        url = dig(run, "metadata", "url")
        if owner == exp_guid or (owner is None and isinstance(url, str) and marker in url):
            out.append(run)
    return out


def overall_state(states):
    if not states:
        return "completed"
    if any(s in ("pending", "running") for s in states):
        return "running" if any(s != "pending" for s in states) else "pending"
    if any(s in ("failed", "error") for s in states):
        return "failed"
    if any(s == "canceled" for s in states):
        return "canceled"
    return "completed"


def training_manifest(state, experiment, ref):
    """The training-run body for one training reference of an experiment."""
    m = DEFINITION_RE.search(ref["training_definition_url"])
    definition = state.find("training_definitions", m.group(1)) if m else None
    if definition is None:
        raise bad_request("The training definition '%s' of training reference '%s' does not exist."
                          % (ref["training_definition_url"], ref["name"]),
                          "unknown_training_definition")
    d = definition.get("entity") or {}
    version = d.get("training_definition_version") or {}
    framework = copy.deepcopy(d.get("framework") or {"name": "tensorflow", "version": "1.5"})
    framework["version"] = str(framework.get("version", ""))
    data_refs = d.get("training_data_reference")
    data_ref = copy.deepcopy(data_refs[0]) if isinstance(data_refs, list) and data_refs else {}
    source = data_ref.get("source") if isinstance(data_ref.get("source"), dict) else {}
    if not isinstance(source.get("bucket"), str):
        source["bucket"] = "training-data"
    data_ref["source"] = source
    data_ref.setdefault("type", "s3")
    data_ref.setdefault("connection", {})
    return {
        "model_definition": {
            "name": ref["name"],
            "description": d.get("description", ""),
            "framework": framework,
            "definition_href": training_definitions.version_url(
                state, definition["metadata"]["guid"], version.get("guid", "")),
            "execution": {
                "command": ref.get("command") or d.get("command") or "python3 train.py",
                "compute_configuration": ref.get("compute_configuration") or {"name": "k80"},
            },
        },
        "training_data_reference": data_ref,
        "training_results_reference": copy.deepcopy(experiment["entity"]["training_results_reference"]),
    }


def start_run(state, experiment):
    entity = experiment.get("entity") or {}
    check_experiment(entity)
    exp_guid = experiment["metadata"]["guid"]
    # Check every reference before any training starts.
    manifests = [(ref["name"], training_manifest(state, experiment, ref))
                 for ref in entity["training_references"]]
    statuses = []
    for name, manifest in manifests:
        run = training_runs.create_run(state, manifest)
        statuses.append({
            "training_reference_name": name,
            "training_guid": run["metadata"]["guid"],
            "state": run["entity"]["status"]["state"],
            "submitted_at": run["entity"]["status"]["submitted_at"],
            "message": "Training submitted",
        })
    item = responses.resource(state.base_url, "%s/%s/runs/{guid}" % (BASE, exp_guid), {
        "experiment_guid": exp_guid,
        "experiment_run_status": {"state": overall_state([s["state"] for s in statuses]),
                                  "submitted_at": responses.now_iso()},
        "training_statuses": statuses,
    })
    item["entity"]["experiment_run_status"]["current_at"] = item["metadata"]["created_at"]
    return state.add(RUNS, item)


def follow_training_runs(state):
    """Keep experiment runs in step with the training runs they started."""
    def on_event(kind, guid, run):
        if kind != "training_run":
            return
        new_state = dig(run, "entity", "status", "state")
        for item in state.family(RUNS):
            statuses = dig(item, "entity", "training_statuses")
            if not isinstance(statuses, list):
                continue
            hit = False
            for st in statuses:
                if isinstance(st, dict) and st.get("training_guid") == guid:
                    st["state"] = new_state
                    message = dig(run, "entity", "status", "message")
                    if isinstance(message, str):
                        st["message"] = message
                    if new_state in TERMINAL_RUN_STATES:
                        st["completed_at"] = responses.now_iso()
                    hit = True
            if not hit:
                continue
            status = item["entity"].get("experiment_run_status")
            if not isinstance(status, dict):
                status = item["entity"]["experiment_run_status"] = {}
            status["state"] = overall_state([st.get("state") for st in statuses if isinstance(st, dict)])
            status["current_at"] = responses.now_iso()
            responses.touch(item)
    state.subscribe(on_event)


def make_experiment(state, doc, guid=None, created_at=None):
    return responses.resource(state.base_url, BASE + "/{guid}", doc, guid=guid, created_at=created_at)


def setup(app, state):
    follow_training_runs(state)

    def drop_runs(guid):
        for run in runs_of(state, guid):
            state.remove_item(RUNS, run)

    experiment_or_404 = assets.add_document_routes(app, state, BASE, FAMILY, "Experiment", check_experiment,
                                                   make_experiment, on_delete=drop_runs)

    def run_or_404(request):
        exp = experiment_or_404(request)
        rid = request.match_info["rid"]
        for run in runs_of(state, exp["metadata"]["guid"]):
            if responses.guid_of(run) == rid:
                return run
        raise responses.not_found("Experiment run", rid)

    async def run(request):
        item = experiment_or_404(request)
        await request.read()
        return responses.json_response(start_run(state, item))

    async def list_runs(request):
        exp = experiment_or_404(request)
        return responses.json_response({"resources": runs_of(state, exp["metadata"]["guid"])})

    async def get_run(request):
        return responses.json_response(run_or_404(request))

    async def delete_run(request):
        state.remove_item(RUNS, run_or_404(request))
        return responses.no_content()

    r = app.router
    r.add_post(BASE + "/{id}/runs", run)
    r.add_get(BASE + "/{id}/runs", list_runs)
    r.add_get(BASE + "/{id}/runs/{rid}", get_run)
    r.add_delete(BASE + "/{id}/runs/{rid}", delete_run)
