"""The sandbox's in-memory state: settings, resources, uploaded contents,
stored training results, queued faults, the request log, timers and events.

Everything lives on the one asyncio event loop of the server, so nothing here
is locked.
"""

import asyncio
import copy
import dataclasses
import time

from . import responses

# Resource families, each an ordered list of resources in the service's shape
# (metadata + entity), returned as they are stored.  Lists keep insertion
# order; new resources are appended.
FAMILIES = (
    "training_runs",
    "training_definitions",
    "models",               # repository models == published models
    "deployments",          # entity.published_model.guid names the model
    "experiments",
    "experiment_runs",      # entity.experiment_guid names the experiment
    "libraries",
    "runtimes",
    "frameworks",           # plain objects {name, version, runtimes}
    "harbex_models",        # training-service models; None = derived from runs
)

# Kinds of uploaded content; keys are the resource id ("<definition>/<version>"
# for training definitions).
CONTENT_KINDS = ("training_definitions", "models", "libraries", "runtimes")

TERMINAL_RUN_STATES = ("completed", "error", "canceled", "failed")


def family_name(name):
    """Accept hyphenated spellings too (training-runs == training_runs)."""
    key = name.replace("-", "_")
    return key if key in FAMILIES else None


def take_first(faults, matches):
    """The first queued fault that `matches` accepts, counted down and dropped
    once spent ("times" 0: kept for every match); None when none matches."""
    for fault in faults:
        if matches(fault):
            if fault["times"] > 0:
                fault["times"] -= 1
                if fault["times"] == 0:
                    faults.remove(fault)
            return fault
    return None


@dataclasses.dataclass
class Config:
    username: str = "sandbox-user"
    password: str = "sandbox-password"
    instance: str = "sandbox-instance"
    harbex_username: str = "harbex-user"
    harbex_password: str = "harbex-password"
    # Total time a new training run takes: a quarter pending, the rest running.
    run_seconds: float = 4.0
    # State a training run ends in when nobody interferes.
    run_final_state: str = "completed"
    # Delay between a model content upload and its final content state.
    content_seconds: float = 2.0
    content_final_state: str = "persisted"
    # When above 0, a new training run or deployment does not move by time:
    # it reaches its final state on its Nth read (GET of the one resource).
    polls_to_final: int = 0
    # Status a deployment made that way ends in.
    deploy_final_state: str = "DEPLOY_SUCCESS"
    # Retry-After (seconds) on the reads of one training run, deployment or
    # repository model; -1: none.
    poll_retry_after: int = -1
    # Largest page of the training-definition collection.
    page_size: int = 50
    # Shape of error bodies: "list", "nested" or "description".
    error_shape: str = "list"
    # Credentials of the object storage named in training results references.
    s3_access_key_id: str = "sandbox-access-key"
    s3_secret_access_key: str = "sandbox-secret-key"
    # The token the token endpoint issues; empty: a new random one each time.
    token: str = ""
    seed: bool = True

    # Settings that the /_sandbox/config control may change at run time.
    MUTABLE = ("run_seconds", "run_final_state", "content_seconds", "content_final_state",
               "page_size", "error_shape", "polls_to_final", "deploy_final_state",
               "poll_retry_after")

    def public(self):
        return {k: getattr(self, k) for k in self.MUTABLE}


@dataclasses.dataclass
class Content:
    data: bytes
    content_type: str


@dataclasses.dataclass
class RunResults:
    """Stored results of a finished training run, as object storage holds them:
    objects ``<model_location>/<name>`` in ``bucket``."""
    bucket: str
    model_location: str
    files: dict  # name -> bytes, e.g. "training-log.txt"

    def key(self, name):
        return "%s/%s" % (self.model_location, name)


class SandboxState:
    def __init__(self, config, base_url):
        self.config = config
        self._initial_config = dataclasses.replace(config)
        self.base_url = base_url
        self.tokens = set()
        self.families = {}
        self.contents = {}
        self.run_results = {}
        self.run_plans = {}        # training-run guid -> progression settings
        self.deploy_plans = {}     # deployment guid -> progression by reads
        self.faults = []
        self.requests = []
        self._request_seq = 0
        self._timers = {}
        self._listeners = []
        self._reset_hooks = []
        self._seeders = []
        self.object_store = None   # objectstore.ObjectStore, once set up

    # --- resources ---------------------------------------------------------

    def family(self, name):
        items = self.families.get(name)
        if items is None:
            items = []
            self.families[name] = items
        return items

    def find(self, name, guid):
        for item in self.families.get(name) or []:
            if responses.guid_of(item) == guid:
                return item
        return None

    def get(self, name, guid, what):
        item = self.find(name, guid)
        if item is None:
            raise responses.not_found(what, guid)
        return item

    def add(self, name, item):
        self.family(name).append(item)
        return item

    def remove(self, name, guid):
        items = self.families.get(name) or []
        for i, item in enumerate(items):
            if responses.guid_of(item) == guid:
                del items[i]
                return item
        return None

    def remove_item(self, name, item):
        """Remove this very resource (by identity, for items without a guid)."""
        items = self.families.get(name) or []
        for i, candidate in enumerate(items):
            if candidate is item:
                del items[i]
                return

    def replace_family(self, name, items):
        """Put exact resources in place (test control).  Timers of the family's
        former resources stop, so what a test puts stays as it is."""
        for item in self.families.get(name) or []:
            guid = responses.guid_of(item)
            if guid:
                self.cancel_prefix("%s:%s" % (name, guid))
        if name == "training_runs":
            self.run_plans.clear()
        self.families[name] = copy.deepcopy(items) if items is not None else None

    # --- uploaded contents -------------------------------------------------

    def set_content(self, kind, key, data, content_type):
        self.contents[(kind, key)] = Content(bytes(data), content_type)

    def content(self, kind, key):
        return self.contents.get((kind, key))

    def drop_content(self, kind, key_prefix):
        for k in [k for k in self.contents if k[0] == kind and
                  (k[1] == key_prefix or k[1].startswith(key_prefix + "/"))]:
            del self.contents[k]

    # --- stored training results (served by the object store) -------------

    def store_run_results(self, guid, bucket, model_location, files):
        self.run_results[guid] = RunResults(bucket, model_location, dict(files))
        self.emit("training_results", guid, self.run_results[guid])

    # --- timers ------------------------------------------------------------

    def schedule(self, key, delay, callback):
        """Run callback() after delay seconds, replacing a timer of that key."""
        self.cancel(key)

        async def fire():
            try:
                await asyncio.sleep(max(0.0, float(delay)))
                self._timers.pop(key, None)
                callback()
            except asyncio.CancelledError:
                pass

        self._timers[key] = asyncio.get_running_loop().create_task(fire())

    def cancel(self, key):
        task = self._timers.pop(key, None)
        if task is not None:
            task.cancel()

    def cancel_prefix(self, prefix):
        for key in [k for k in self._timers if k == prefix or k.startswith(prefix + ":")]:
            self.cancel(key)

    def cancel_all(self):
        for key in list(self._timers):
            self.cancel(key)

    # --- events ------------------------------------------------------------

    def subscribe(self, listener):
        """listener(kind, guid, payload) is called on every state change event:
        "training_run" (payload: the run) when a run is created or changes
        state, "training_results" (payload: RunResults)."""
        self._listeners.append(listener)

    def emit(self, kind, guid, payload):
        for listener in list(self._listeners):
            listener(kind, guid, payload)

    # --- reset -------------------------------------------------------------

    def add_seeder(self, seeder):
        """seeder(state) fills families on start and on every reset."""
        self._seeders.append(seeder)

    def on_reset(self, hook):
        """hook(state) runs on every reset, after the seed data is in place."""
        self._reset_hooks.append(hook)

    def reset(self):
        """Back to the start: settings, seed data; no faults, no request log."""
        self.cancel_all()
        self.config = dataclasses.replace(self._initial_config)
        self.families = {name: [] for name in FAMILIES}
        self.families["harbex_models"] = None
        self.contents = {}
        self.run_results = {}
        self.run_plans = {}
        self.deploy_plans = {}
        self.faults = []
        self.requests = []
        if self.config.seed:
            for seeder in self._seeders:
                seeder(self)
        for hook in self._reset_hooks:
            hook(self)

    # --- faults ------------------------------------------------------------

    def add_fault(self, fault):
        self.faults.append(fault)

    def take_fault(self, method, raw_path, path):
        def matches(fault):
            if fault["method"] not in ("*", method):
                return False
            if fault.get("path") is not None:
                return fault["path"] in (raw_path, path)
            if fault.get("path_prefix") is not None:
                prefix = fault["path_prefix"]
                return raw_path.startswith(prefix) or path.startswith(prefix)
            return True
        return take_first(self.faults, matches)

    # --- request log -------------------------------------------------------

    def log_request(self, entry):
        self._request_seq += 1
        entry["seq"] = self._request_seq
        entry["at"] = round(time.monotonic(), 3)
        self.requests.append(entry)
        return entry

