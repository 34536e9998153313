"""One command line of each family of requests the plugin makes, with the
documents they need, against the sandbox's seed data.

Shared by the end-to-end tests of connection reuse (test_connections.py)
and by the round-trip benchmark (bench/roundtrips.py, which puts this folder
on its path as bench/listing.sh does), so that both count the connections of
the same commands.
"""

FINISHED = "training-mnist0001"
RUNNING = "training-cifar0003"
MODEL = "5e0c2f7a-91b4-4d1e-a3c8-7b6d5e4f3a01"

ARCHIVE = "model.zip"
MANIFEST_FILE = "manifest.json"
MANIFEST = {
    "model_definition": {
        "name": "run", "framework": {"name": "tensorflow", "version": "1.5",
                                     "runtimes": {"name": "python", "version": "3.5"}},
        "execution": {"command": "python3 train.py",
                      "compute_configuration": {"name": "k80"}}},
    "training_data_reference": {
        "name": "in", "type": "s3", "source": {"bucket": "in"},
        "connection": {"endpoint_url": "https://s3.example", "access_key_id": "k",
                       "secret_access_key": "s"}},
    "training_results_reference": {
        "name": "out", "type": "s3", "target": {"bucket": "out"},
        "connection": {"endpoint_url": "https://s3.example", "access_key_id": "k",
                       "secret_access_key": "s"}},
}

# The library `libraries download` fetches, and its content.
LIBRARY = {"metadata": {"guid": "l1", "url": "https://x/l1", "created_at": "2020-01"},
           "entity": {"name": "lib", "description": "d", "version": "1.0",
                      "platform": {"name": "python", "versions": ["3.5"]}}}
LIBRARY_CONTENT = b"\x1f\x8b library"

# The stream control that makes the running run's live stream send one
# status message and close normally.
STREAM_SCRIPT = {"action": "script", "run": RUNNING, "code": 1000,
                 "messages": [{"status": {"state": "running", "message": "one"}}]}

# (family, command line).  `train` needs ARCHIVE and MANIFEST_FILE in the
# working folder, `monitor-stream` the STREAM_SCRIPT, `library-download` the
# LIBRARY and its content; the others run on the seed data.
FAMILIES = [
    ("list models", ("list", "models")),
    ("train", ("train", ARCHIVE, MANIFEST_FILE)),
    ("monitor-stored", ("monitor", "training-runs", FINISHED, "logs")),
    ("monitor-stream", ("monitor", "training-runs", RUNNING, "logs")),
    ("store-run", ("store", "training-runs", FINISHED)),
    ("deploy", ("deploy", MODEL, "online-one")),
    ("library-download", ("libraries", "download", "l1")),
]
