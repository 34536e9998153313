"""Contents of a finished training run's stored results, as the learner
leaves them in object storage: ``training-log.txt`` (the job's console
output) and ``evaluation-metrics.txt`` (one JSON record per line).

A metrics record looks like this (values are texts, as the learner writes
them)::

    {"etimes": {"iteration": {"type": "INT", "value": "100"},
                "timestamp": {"type": "STRING", "value": "2018-01-15T10:00:30.000Z"}},
     "grouplabel": "train",
     "values": {"loss": {"type": "FLOAT", "value": "1.0000"},
                "learning-rate": {"type": "FLOAT", "value": "0.0009"}}}

The records of one run carry, between them, each of the value kinds the
client looks for: ``accuracy``, ``lr``, ``loss`` and ``learning-rate``.
"""

import datetime
import json

LOG_NAME = "training-log.txt"
METRICS_NAME = "evaluation-metrics.txt"

_BASE_TIME = datetime.datetime(2018, 1, 15, 10, 0, 0)


def _dig(obj, *keys):
    for key in keys:
        if not isinstance(obj, dict):
            return None
        obj = obj.get(key)
    return obj


def _start_time(run):
    text = _dig(run, "entity", "status", "submitted_at")
    if isinstance(text, str):
        for fmt in ("%Y-%m-%dT%H:%M:%S.%fZ", "%Y-%m-%dT%H:%M:%SZ"):
            try:
                return datetime.datetime.strptime(text, fmt)
            except ValueError:
                pass
    return _BASE_TIME


def _stamp(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (moment.microsecond // 1000)


def _steps(run_state):
    return 6 if run_state == "completed" else 3


def _curve(step):
    """Loss, training accuracy, validation accuracy and learning rate after
    `step` hundred iterations."""
    loss = 2.0 / (step + 1)
    accuracy = 1 - loss / 2.5
    validation = accuracy - 0.02
    rate = 0.001 * (0.9 ** step)
    return loss, accuracy, validation, rate


def training_log(run):
    guid = _dig(run, "metadata", "guid") or "training"
    command = _dig(run, "entity", "model_definition", "execution", "command") or "python3 train.py"
    data_bucket = (_dig(run, "entity", "training_data_reference", "location", "bucket")
                   or _dig(run, "entity", "training_data_reference", "source", "bucket")
                   or "training-data")
    run_state = _dig(run, "entity", "status", "state") or "completed"
    start = _start_time(run)
    clock = start.strftime("%a %b %d %H:%M:%S UTC %Y")
    lines = [
        "Training with training/test data at:",
        "  DATA_DIR: /mnt/data/%s" % data_bucket,
        "  MODEL_DIR: /job/model-code",
        "  TRAINING_JOB: %s" % guid,
        "  TRAINING_COMMAND: %s" % command,
        "Storing trained model at:",
        "  RESULT_DIR: /mnt/results/%s" % guid,
        "%s: Running training job" % clock,
        "Extracting /mnt/data/%s/train-images-idx3-ubyte.gz" % data_bucket,
        "Extracting /mnt/data/%s/t10k-images-idx3-ubyte.gz" % data_bucket,
    ]
    for step in range(1, _steps(run_state) + 1):
        loss, accuracy, _, _ = _curve(step)
        lines.append("Iter %d, Minibatch Loss= %.6f, Training Accuracy= %.5f"
                     % (step * 100, loss, accuracy))
    if run_state == "completed":
        _, _, validation, _ = _curve(_steps(run_state))
        lines += ["Optimization Finished!",
                  "Testing Accuracy: %.2f%%" % (validation * 100),
                  "%s: Training exit with exit code 0" % clock]
    elif run_state == "canceled":
        lines += ["Received SIGTERM, stopping the training.",
                  "%s: Training exit with exit code 143" % clock]
    else:
        lines += ["Traceback (most recent call last):",
                  '  File "train.py", line 87, in <module>',
                  "ResourceExhaustedError: OOM when allocating tensor",
                  "%s: Training exit with exit code 1" % clock]
    return ("\n".join(lines) + "\n").encode("utf-8")


def _record(step, moment, group, values):
    return json.dumps({
        "etimes": {"iteration": {"type": "INT", "value": str(step * 100)},
                   "timestamp": {"type": "STRING", "value": _stamp(moment)}},
        "grouplabel": group,
        "values": {name: {"type": "FLOAT", "value": text} for name, text in values},
    }, sort_keys=True)


def evaluation_metrics(run):
    run_state = _dig(run, "entity", "status", "state") or "completed"
    start = _start_time(run)
    steps = _steps(run_state)
    records = []
    for step in range(1, steps + 1):
        loss, _, validation, rate = _curve(step)
        moment = start + datetime.timedelta(seconds=30 * step)
        # The training loss, logged with the learning rate under its long name.
        records.append(_record(step, moment, "train",
                               [("loss", "%.4f" % loss), ("learning-rate", "%.6f" % rate)]))
        # Validation after every step.
        records.append(_record(step, moment, "test",
                               [("accuracy", "%.4f" % validation), ("loss", "%.4f" % (loss * 1.1))]))
        # The optimiser reports its rate every other step, under its short name.
        if step % 2 == 0:
            records.append(_record(step, moment, "train", [("lr", "%.6f" % rate)]))
    # The scheduler's final rate, only under its long name.
    _, _, _, rate = _curve(steps)
    records.append(_record(steps, start + datetime.timedelta(seconds=30 * steps + 5), "train",
                           [("learning-rate", "%.6f" % rate)]))
    return ("\n".join(records) + "\n").encode("utf-8")


def files(run):
    return {LOG_NAME: training_log(run), METRICS_NAME: evaluation_metrics(run)}
