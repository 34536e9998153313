"""Seed data: what a person can list right after start (and after a reset).

Ids are fixed so that tests and the README can name them.
"""

import gzip

from . import (experiments, libraries, published_models, repository_models, responses,
               runtimes, training_definitions, training_runs)

TD_MNIST = "8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d01"
TD_CIFAR = "8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d02"
TD_SPARK = "8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d03"
TD_QORIX = "8d3f1a52-6c1e-4b7a-9d0e-1f2a3b4c5d04"

RUN_COMPLETED = "training-mnist0001"
RUN_COMPLETED_2 = "training-mnist0002"
RUN_RUNNING = "training-cifar0003"
RUN_FAILED = "training-broken004"
RUN_CANCELED = "training-stopped05"

MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01"
MODEL_FROM_RUN = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a02"
DEPLOYMENT_ONLINE = "c41d7e90-2b3a-4f5c-8d6e-9a0b1c2d3e01"
DEPLOYMENT_BATCH = "c41d7e90-2b3a-4f5c-8d6e-9a0b1c2d3e02"
EXPERIMENT = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6a01"
EXPERIMENT_RUN = "e7a9b3c1-4d5e-4f60-8a1b-2c3d4e5f6b01"
LIBRARY = "46dc9cf1-252f-424b-b52d-5cdd98149801"
RUNTIME = "0f3e2d1c-7b6a-4958-8a7b-6c5d4e3f2a01"

RESULTS_BUCKET = "training-results"
DATA_BUCKET = "training-data"

DEFINITION_CONTENT = b"PK\x03\x04 sandbox model definition archive\n"


def version_guid(td_guid):
    return td_guid[:-2] + "f" + td_guid[-1]


def _connection(state):
    return {"endpoint_url": state.base_url,
            "access_key_id": state.config.s3_access_key_id,
            "secret_access_key": state.config.s3_secret_access_key}


def _definitions(state):
    rows = [
        (TD_MNIST, "mnist-tf", "MNIST convolutional network", "tensorflow", "1.5", "3.5",
         "python3 convolutional_network.py --trainingIters 20000", "2018-01-10T09:00:00.000Z"),
        (TD_CIFAR, "cifar-pytorch", "CIFAR-10 residual network", "pytorch", "1.1", "3.6",
         "python3 cifar.py --epochs 5", "2018-01-11T09:00:00.000Z"),
        (TD_SPARK, "spark-pipeline", "Spark MLlib pipeline", "MLlib", "2.1", "3.5",
         "spark-submit pipeline.py", "2018-01-12T09:00:00.000Z"),
        (TD_QORIX, "qorix-flow", "Qorix flow", "QORIX", "1.0", "3.5",
         "qorix run flow.json", "2018-01-13T09:00:00.000Z"),
    ]
    for guid, name, desc, fw, fw_version, py, command, created in rows:
        doc = {
            "name": name,
            "description": desc,
            "framework": {"name": fw, "version": fw_version,
                          "runtimes": [{"name": "python", "version": py}]},
            "command": command,
            "training_data_reference": [{
                "name": "training-data", "type": "s3", "connection": _connection(state),
                "source": {"bucket": DATA_BUCKET, "type": "s3"},
            }],
        }
        item = training_definitions.make_definition(state, doc, guid=guid,
                                                    version_guid=version_guid(guid), created_at=created)
        state.add("training_definitions", item)
        state.set_content("training_definitions", "%s/%s" % (guid, version_guid(guid)),
                          DEFINITION_CONTENT, "application/octet-stream")


def _runs(state):
    rows = [
        (RUN_COMPLETED, "mnist-run", TD_MNIST, "completed", "2018-01-15T10:00:00.000Z"),
        (RUN_RUNNING, "cifar-run", TD_CIFAR, "running", "2018-01-16T11:30:00.000Z"),
        (RUN_COMPLETED_2, "mnist-run-2", TD_MNIST, "completed", "2018-01-15T14:00:00.000Z"),
        (RUN_FAILED, "broken-run", TD_CIFAR, "failed", "2018-01-17T08:45:00.000Z"),
        (RUN_CANCELED, "stopped-run", TD_MNIST, "canceled", "2018-01-17T12:15:00.000Z"),
    ]
    for guid, name, td, run_state, submitted in rows:
        definition = state.find("training_definitions", td)
        framework = dict(definition["entity"]["framework"])
        manifest = {
            "model_definition": {
                "name": name,
                "description": "Sample training run",
                "framework": framework,
                "definition_href": training_definitions.version_url(state, td, version_guid(td)),
                "execution": {"command": definition["entity"]["command"],
                              "compute_configuration": {"name": "k80"}},
            },
            "training_data_reference": {"name": "training-data", "type": "s3",
                                        "connection": _connection(state),
                                        "source": {"bucket": DATA_BUCKET}},
            "training_results_reference": {"name": "training-results", "type": "s3",
                                           "connection": _connection(state),
                                           "target": {"bucket": RESULTS_BUCKET}},
        }
        item = training_runs.make_run(state, manifest, guid=guid, submitted_at=submitted,
                                      run_state=run_state)
        status = item["entity"]["status"]
        if run_state != "pending":
            status["running_at"] = submitted
        if run_state == "running":
            status["message"] = "Training is running"
        if run_state in ("completed", "failed", "canceled"):
            status["completed_at"] = submitted[:11] + "%02d" % (int(submitted[11:13]) + 1) + submitted[13:]
            status["message"] = {"completed": "Training completed successfully",
                                 "failed": "Training failed",
                                 "canceled": "Training was canceled by the user"}[run_state]
        if run_state == "failed":
            status["error"] = {"errors": [{"code": "TRAINING_FAILED",
                                           "message": "The training command exited with status 1."}]}
        state.add("training_runs", item)
        if run_state != "running":
            training_runs.store_results(state, item)


def _frameworks(state):
    state.families["frameworks"] = [
        {"name": "tensorflow", "version": "1.5", "runtimes": [{"name": "python", "version": "3.5"}]},
        {"name": "tensorflow", "version": "1.13", "runtimes": [{"name": "python", "version": "3.6"}]},
        {"name": "pytorch", "version": "1.1", "runtimes": [{"name": "python", "version": "3.6"}]},
        {"name": "caffe", "version": "1.0", "runtimes": [{"name": "python", "version": "2.7"}]},
    ]


def _libraries_and_runtimes(state):
    lib = libraries.make_library(state, {
        "name": "custom-transformers",
        "description": "Feature transformers used at scoring time",
        "version": "1.0",
        "platform": {"name": "python", "versions": ["3.5", "3.6"]},
    }, guid=LIBRARY, created_at="2018-01-18T09:00:00.000Z")
    state.add("libraries", lib)
    state.set_content("libraries", LIBRARY,
                      gzip.compress(b"custom_transformers/__init__.py\n", mtime=0), "application/gzip")
    rt = runtimes.make_runtime(state, {
        "name": "runtime-python-3.5",
        "description": "Python 3.5 with the custom transformers",
        "platform": {"name": "python", "version": "3.5"},
        "custom_libraries": {"urls": [lib["metadata"]["url"]]},
    }, guid=RUNTIME, created_at="2018-01-18T10:00:00.000Z")
    state.add("runtimes", rt)
    state.set_content("runtimes", RUNTIME, b"name: runtime-python-3.5\npackages:\n  - numpy\n", "text/plain")


def _models(state):
    model = repository_models.make_model(state, {
        "name": "mnist-classifier",
        "description": "Handwritten digit classifier",
        "framework": {"name": "tensorflow", "version": "1.5",
                      "runtimes": [{"name": "python", "version": "3.5"}]},
        "author": {"name": "sandbox"},
        "tags": [{"value": "mnist", "description": "sample"}],
        "runtime_url": "%s%s/%s" % (state.base_url, runtimes.BASE, RUNTIME),
    }, guid=MODEL, version_guid=MODEL[:-2] + "f1", created_at="2018-01-19T09:00:00.000Z")
    state.add("models", model)
    state.set_content("models", MODEL, gzip.compress(b"saved_model.pb\n", mtime=0), "application/gzip")
    repository_models.set_content_state(state, MODEL, "persisted")

    run = state.find("training_runs", RUN_COMPLETED)
    ref = run["entity"]["training_results_reference"]
    from_run = repository_models.make_model(state, {
        "name": RUN_COMPLETED,
        "description": "saved from CLI",
        "framework": run["entity"]["model_definition"]["framework"],
        "content_location": {"connection": ref["connection"], "type": ref["type"],
                             "source": {"bucket": RESULTS_BUCKET, "path": RUN_COMPLETED}},
    }, guid=MODEL_FROM_RUN, version_guid=MODEL_FROM_RUN[:-2] + "f2",
        created_at="2018-01-19T10:00:00.000Z")
    state.add("models", from_run)
    repository_models.set_content_state(state, MODEL_FROM_RUN, "persisted")

    state.add("deployments", published_models.make_deployment(
        state, model, {"type": "online", "name": "mnist-online"},
        guid=DEPLOYMENT_ONLINE, created_at="2018-01-20T09:00:00.000Z"))
    batch = published_models.make_deployment(state, model, {
        "type": "batch", "name": "mnist-batch",
        "input": {"type": "s3", "source": {"bucket": "batch-input"}},
        "output": {"type": "s3", "target": {"bucket": "batch-output"}},
    }, guid=DEPLOYMENT_BATCH, created_at="2018-01-20T10:00:00.000Z")
    batch["entity"]["status"] = "ACTIVE"
    batch["entity"]["status_details"] = {"status": "DEPLOY_SUCCESS"}
    state.add("deployments", batch)


def _experiments(state):
    exp = experiments.make_experiment(state, {
        "tags": [{"value": "mnist", "description": "sample"}],
        "settings": {"name": "mnist-experiment", "description": "Two trainings side by side"},
        "training_references": [
            {"name": "model1", "compute_configuration": {"name": "k80"},
             "training_definition_url": "%s%s/%s" % (state.base_url, training_definitions.BASE, TD_MNIST)},
            {"name": "model2", "compute_configuration": {"name": "k80"},
             "training_definition_url": "%s%s/%s" % (state.base_url, training_definitions.BASE, TD_CIFAR)},
        ],
        "training_results_reference": {"name": "training-results", "type": "s3",
                                       "connection": _connection(state),
                                       "target": {"bucket": RESULTS_BUCKET}},
    }, guid=EXPERIMENT, created_at="2018-01-21T09:00:00.000Z")
    state.add("experiments", exp)
    statuses = []
    for name, run_guid in (("model1", RUN_COMPLETED), ("model2", RUN_COMPLETED_2)):
        run = state.find("training_runs", run_guid)
        statuses.append({"training_reference_name": name, "training_guid": run_guid,
                         "state": "completed", "message": "Training completed successfully",
                         "submitted_at": run["entity"]["status"]["submitted_at"]})
    state.add("experiment_runs", responses.resource(
        state.base_url, "%s/%s/runs/{guid}" % (experiments.BASE, EXPERIMENT), {
            "experiment_guid": EXPERIMENT,
            "experiment_run_status": {"state": "completed",
                                      "submitted_at": "2018-01-21T09:05:00.000Z"},
            "training_statuses": statuses,
        }, guid=EXPERIMENT_RUN, created_at="2018-01-21T09:05:00.000Z"))


def seed(state):
    _frameworks(state)
    _definitions(state)
    _runs(state)
    _libraries_and_runtimes(state)
    _models(state)
    _experiments(state)
