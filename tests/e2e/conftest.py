"""Shared fixtures of the end-to-end suite.

- ``sandbox_server`` (session): the sandbox of ``sandbox/run`` on a free port.
- ``sandbox``: the same sandbox, reset before the test, with helpers for the
  controls (faults, request log, resources, settings, contents).
- ``ml``: runs the plugin binary against the sandbox; ``run_ml`` runs it with
  only the environment a test gives; ``start_plugin``/``run_plugin`` run it
  against the sandbox with a user, limits or signals of the test's choosing.
  Tests that need the binary are skipped when it has not been built.
- ``elsewhere``: second listeners beside the sandbox (listeners.py).
- ``proxy``: a CONNECT proxy on loopback (connect_proxy.py).
- ``runner``/``world``: run the plugin as an unprivileged user.
"""

import base64
import collections
import contextlib
import http.client
import json
import os
import pwd
import resource
import selectors
import shlex
import shutil
import signal
import ssl
import subprocess
import tempfile
import time
import urllib.parse
from pathlib import Path

import pytest

from connect_proxy import ConnectProxy
from listeners import listeners_elsewhere

REPO = Path(__file__).resolve().parents[2]
SANDBOX_RUN = REPO / "sandbox" / "run"
PYTHON = "/usr/bin/python3"
START_DEADLINE = 60

# The commands that read an input document, and how each names it; `score`
# reads JSON only.  ARCHIVE is the content archive train and store send.
ARCHIVE = "model.zip"
INPUT_COMMANDS = {
    "train": lambda path: ["train", ARCHIVE, path],
    "store": lambda path: ["store", ARCHIVE, path],
    "experiments update": lambda path: ["experiments", "update", "exp-1", path],
    "deploy -b": lambda path: ["deploy", "-b", "model-1", "nightly", path],
    "score": lambda path: ["score", path],
}


# --- the plugin binary ----------------------------------------------------------

MlResult = collections.namedtuple("MlResult", "code out err")


def ml_binary():
    return Path(os.environ.get("ML_BINARY") or REPO / "build" / "machine-learning")


def require_ml_binary():
    binary = ml_binary()
    if not binary.is_file() or not os.access(binary, os.X_OK):
        pytest.skip("plugin binary not built: %s (set ML_BINARY to use another)" % binary)
    return binary


# The settings of a sanitized build's checks (scripts/test-sanitized), handed
# on to every plugin run.
SANITIZER_SETTINGS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def base_env():
    """The clean base environment of a plugin run: no certificate settings of
    the machine, no colours."""
    env = {
        "PATH": os.environ.get("PATH", "/usr/local/bin:/usr/bin:/bin"),
        "HOME": os.environ.get("HOME", "/tmp"),
        "LANG": "C.UTF-8",
        "NIMBREL_COLOR": "false",
    }
    env.update({key: os.environ[key] for key in SANITIZER_SETTINGS if key in os.environ})
    return env


def sanitized():
    """Whether the plugin under test is a sanitized build (scripts/test-sanitized)."""
    return os.environ.get("ML_SANITIZED") == "1"


def not_when_sanitized(reason):
    """Marks a test that cannot hold for a sanitized build, and why."""
    return pytest.mark.skipif(sanitized(), reason="sanitized build: " + reason)


def run_ml(*args, env=None, cwd=None, input=None, timeout=60):
    """Run the plugin with the given words; return (code, stdout, stderr).

    env is laid over the clean base environment; a value of None removes that
    variable.  input may be text or bytes.
    """
    binary = require_ml_binary()
    full = base_env()
    for key, value in (env or {}).items():
        if value is None:
            full.pop(key, None)
        else:
            full[key] = str(value)
    if isinstance(input, str):
        input = input.encode("utf-8")
    proc = subprocess.run([str(binary), *[str(a) for a in args]], env=full, cwd=cwd,
                          input=input, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout)
    return MlResult(proc.returncode, proc.stdout.decode("utf-8", "replace"),
                    proc.stderr.decode("utf-8", "replace"))


def plugin_env(sandbox, env=None):
    """The environment of a plugin run against the sandbox: the clean base
    environment, the sandbox's variables, then `env`."""
    full = base_env()
    full.update(sandbox.env)
    full.update(env or {})
    return full


def start_plugin(sandbox, words, cwd, *, user=None, fsize=None, umask=None, ignore=(), wrap=(),
                 binary=None, env=None):
    """The plugin against the sandbox as a child process (not waited for),
    with HOME at `cwd`: as `user` (a pwd entry), under a file-size limit and
    umask, with signals ignored, behind the `wrap` command words, as
    `binary` instead of the one under test."""
    full = plugin_env(sandbox, dict({"HOME": str(cwd)}, **(env or {})))

    def prepare():
        if umask is not None:
            os.umask(umask)
        # Start from the default dispositions even when the test run itself
        # ignores some (under nohup, or as a background job of a shell).
        for sig in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
            signal.signal(sig, signal.SIG_DFL)
        for sig in ignore:
            signal.signal(sig, signal.SIG_IGN)
        if fsize is not None:
            _, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, hard))

    kwargs = {}
    if user is not None:
        kwargs = {"user": user.pw_uid, "group": user.pw_gid, "extra_groups": []}
    return subprocess.Popen([*wrap, str(binary or require_ml_binary()), *words], cwd=cwd,
                            env=full, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, preexec_fn=prepare, **kwargs)


def run_plugin(sandbox, words, cwd, **kw):
    """start_plugin() and wait: (code, stdout, stderr)."""
    proc = start_plugin(sandbox, words, cwd, **kw)
    out, err = proc.communicate(timeout=60)
    return proc.returncode, out.decode(), err.decode()


# --- the sandbox process ----------------------------------------------------------

class SandboxProcess:
    """sandbox/run as a child process; start() waits for its "# ready" line.
    Without a state_dir the sandbox makes (and on exit removes) its own."""

    def __init__(self, state_dir, log_path, extra_args=()):
        self.state_dir = Path(state_dir) if state_dir is not None else None
        self.log_path = Path(log_path)
        self.extra_args = list(extra_args)
        self.proc = None
        self.env = {}

    def start(self):
        self._log = open(self.log_path, "wb")
        args = [PYTHON, str(SANDBOX_RUN), "--host", "127.0.0.1", "--port", "0"]
        if self.state_dir is not None:
            args += ["--state-dir", str(self.state_dir)]
        self.proc = subprocess.Popen(
            args + self.extra_args,
            stdout=subprocess.PIPE, stderr=self._log, stdin=subprocess.DEVNULL)
        sel = selectors.DefaultSelector()
        sel.register(self.proc.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + START_DEADLINE
        buf = b""
        try:
            while b"# ready\n" not in buf:
                left = deadline - time.monotonic()
                if left <= 0 or not sel.select(left):
                    raise RuntimeError("sandbox did not become ready in %ds" % START_DEADLINE)
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    raise RuntimeError("sandbox exited before it was ready")
                buf += chunk
        except RuntimeError as exc:
            self.stop()
            raise RuntimeError("%s; its log:\n%s" % (exc, self.log_path.read_text(errors="replace")))
        finally:
            sel.close()
        self.env = parse_exports(buf.decode("utf-8").split("# ready\n", 1)[0])
        return self

    def stop(self, sig=signal.SIGTERM):
        """Stop the sandbox (SIGTERM, then SIGKILL after a grace time);
        return its exit status."""
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self._log.close()
        code, self.proc = self.proc.returncode, None
        return code


def parse_exports(text):
    env = {}
    for line in text.splitlines():
        words = shlex.split(line)
        if len(words) == 2 and words[0] == "export" and "=" in words[1]:
            key, value = words[1].split("=", 1)
            env[key] = value
    return env


# --- talking to the sandbox ----------------------------------------------------------

class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers      # list of (name, value)
        self.body = body            # bytes

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None

    @property
    def text(self):
        return self.body.decode("utf-8")

    def json(self):
        return json.loads(self.body)

    def __repr__(self):
        return "Reply(%d, %r)" % (self.status, self.body[:300])


class LoggedRequest(dict):
    """One entry of the sandbox's request log (a dict as the log gives it)."""

    def header(self, name):
        values = self.header_values(name)
        return values[0] if values else None

    def header_values(self, name):
        return [v for k, v in self["headers"] if k.lower() == name.lower()]

    @property
    def raw_body(self):
        if self["body_base64"]:
            return base64.b64decode(self["body"])
        return self["body"].encode("utf-8")

    def json(self):
        return json.loads(self["body"])


class Sandbox:
    """Helpers around one running sandbox."""

    def __init__(self, process):
        self.process = process
        self.env = dict(process.env)
        self.base_url = self.env["ML_ENV"]
        self.ca_file = self.env["SSL_CERT_FILE"]
        parts = urllib.parse.urlsplit(self.base_url)
        self.host, self.port = parts.hostname, parts.port
        self.ssl_context = ssl.create_default_context(cafile=self.ca_file)

    def url(self, path):
        return self.base_url + path

    # plain HTTPS ---------------------------------------------------------------

    def http(self, method, path, body=None, json_body=None, headers=None, basic=None, token=None):
        """One request; path may be a full URL on the sandbox.  Returns a Reply."""
        if path.startswith("https://"):
            parts = urllib.parse.urlsplit(path)
            path = parts.path + ("?" + parts.query if parts.query else "")
        hdrs = dict(headers or {})
        if json_body is not None:
            body = json.dumps(json_body).encode("utf-8")
            hdrs.setdefault("Content-Type", "application/json")
        if isinstance(body, str):
            body = body.encode("utf-8")
        if basic is not None:
            hdrs["Authorization"] = "Basic " + base64.b64encode(
                ("%s:%s" % basic).encode()).decode()
        if token is not None:
            hdrs["Authorization"] = "Bearer " + token
        conn = http.client.HTTPSConnection(self.host, self.port, context=self.ssl_context, timeout=60)
        try:
            conn.request(method, path, body=body, headers=hdrs)
            resp = conn.getresponse()
            return Reply(resp.status, resp.getheaders(), resp.read())
        finally:
            conn.close()

    def token(self):
        reply = self.http("GET", "/v3/identity/token",
                          basic=(self.env["ML_USERNAME"], self.env["ML_PASSWORD"]))
        assert reply.status == 200, reply
        return reply.json()["token"]

    def api(self, method, path, json_body=None, body=None, headers=None, instance=False):
        """An authenticated service request with a fresh token, optionally with
        the ML-Instance-ID header."""
        hdrs = dict(headers or {})
        if instance:
            hdrs["ML-Instance-ID"] = self.env["ML_INSTANCE"]
        return self.http(method, path, body=body, json_body=json_body, headers=hdrs, token=self.token())

    # controls ------------------------------------------------------------------

    def control(self, method, path, json_body=None, body=None, headers=None):
        reply = self.http(method, "/_sandbox" + path, body=body, json_body=json_body, headers=headers)
        assert 200 <= reply.status < 300, reply
        ctype = reply.header("Content-Type") or ""
        return reply.json() if ctype.startswith("application/json") else reply.body

    def reset(self):
        self.control("POST", "/reset")

    def requests(self, method=None, path=None):
        """The request log (controls excluded), optionally filtered."""
        return [LoggedRequest(e) for e in self.control("GET", "/requests")
                if (method is None or e["method"] == method) and (path is None or e["path"] == path)]

    def clear_requests(self):
        self.control("DELETE", "/requests")

    def fault(self, path=None, method="*", **kw):
        """Queue a fault: fault("/v3/models", status=500, times=1, action="respond", ...)."""
        doc = dict(kw, method=method)
        if path is not None:
            doc["path"] = path
        return self.control("POST", "/faults", json_body=doc)

    def faults(self):
        return self.control("GET", "/faults")

    def resources(self, family):
        return self.control("GET", "/resources/" + family)

    def put_resources(self, family, items):
        return self.control("PUT", "/resources/" + family, json_body=items)

    def add_resources(self, family, items):
        return self.control("POST", "/resources/" + family, json_body=items)

    def config(self, **settings):
        """Change run-time settings (run_seconds, content_seconds, page_size,
        error_shape, ...); a reset restores them.  Returns all settings."""
        if not settings:
            return self.control("GET", "/config")
        return self.control("POST", "/config", json_body=settings)

    def run_control(self, guid, **kw):
        """Pace or state of one training run: state=, hold=, pending_seconds=, ..."""
        return self.control("POST", "/training-runs/" + guid, json_body=kw)

    def model_content_status(self, guid, state, after=None):
        body = {"state": state}
        if after is not None:
            body["after"] = after
        return self.control("POST", "/models/%s/content-status" % guid, json_body=body)

    def content(self, kind, key):
        """Uploaded content bytes (kind: training_definitions with key
        "<id>/<version>", models, libraries, runtimes), or None."""
        reply = self.http("GET", "/_sandbox/content/%s/%s" % (kind, key))
        return reply.body if reply.status == 200 else None

    def set_content(self, kind, key, data, content_type="application/octet-stream"):
        return self.control("PUT", "/content/%s/%s" % (kind, key), body=data,
                            headers={"Content-Type": content_type})

    def results(self, run_guid):
        reply = self.http("GET", "/_sandbox/results/" + run_guid)
        return reply.json() if reply.status == 200 else None

    def set_results(self, run_guid, bucket, model_location, files):
        return self.control("PUT", "/results/" + run_guid, json_body={
            "bucket": bucket, "model_location": model_location, "files": files})

    # monitor streams and the object store -------------------------------------

    def monitor_url(self, path):
        """The wss:// address of a /monitor path on the sandbox."""
        return "wss://%s:%d%s" % (self.host, self.port, path)

    def stream_fault(self, action, run=None, **kw):
        """Queue a fault for the next stream of a run (or of any run):
        stream_fault("drop", run=guid, after=2), stream_fault("close", code=1011),
        stream_fault("script", messages=[{...}, "raw"]) ... (see sandbox/README.md)."""
        doc = dict(kw, action=action)
        if run is not None:
            doc["run"] = run
        return self.control("POST", "/streams", json_body=doc)

    def stream_faults(self):
        return self.control("GET", "/streams")

    def clear_stream_faults(self):
        return self.control("DELETE", "/streams")

    def object_store(self):
        """{"http", "https", "plain", "region", "access_key_id", "secret_access_key", ...}"""
        return self.control("GET", "/object-store")

    def object_store_region(self, region):
        """The region the object store expects (None: any) until the next reset."""
        return self.control("POST", "/object-store", json_body={"region": region})

    def object_store_fault(self, method="*", **kw):
        """Queue an object-store fault: object_store_fault("GET", status=503, times=1, headers={...})."""
        return self.control("POST", "/object-store/faults", json_body=dict(kw, method=method))

    def object_store_requests(self):
        return [LoggedRequest(e) for e in self.control("GET", "/object-store/requests")]

    def get_object(self, bucket, key):
        """The object's bytes, or None."""
        reply = self.http("GET", "/_sandbox/objects?" + urllib.parse.urlencode(
            {"bucket": bucket, "key": key}))
        return reply.body if reply.status == 200 else None

    def put_object(self, bucket, key, data, content_type="text/plain"):
        return self.control("PUT", "/objects?" + urllib.parse.urlencode({"bucket": bucket, "key": key}),
                            body=data, headers={"Content-Type": content_type})

    def delete_results(self, run_guid):
        """Remove a run's stored results (its objects then answer NoSuchKey)."""
        return self.control("DELETE", "/results/" + run_guid)


@contextlib.contextmanager
def running_sandbox(base, extra_args=()):
    """A sandbox with its state and log below `base`, stopped on leaving."""
    process = SandboxProcess(base / "state", base / "sandbox.log", extra_args).start()
    try:
        yield process
    finally:
        process.stop()


@pytest.fixture(scope="session")
def sandbox_server(tmp_path_factory):
    with running_sandbox(tmp_path_factory.mktemp("sandbox")) as process:
        yield process


@pytest.fixture
def sandbox(sandbox_server):
    if sandbox_server.proc is None or sandbox_server.proc.poll() is not None:
        pytest.fail("the sandbox is no longer running; see %s" % sandbox_server.log_path)
    box = Sandbox(sandbox_server)
    box.reset()
    return box


@pytest.fixture
def ml(sandbox, tmp_path):
    """ml(*words, env=None, cwd=None, input=None, timeout=60) -> (code, out, err),
    with the sandbox's variables; runs in the test's temporary directory."""
    require_ml_binary()

    def run(*args, env=None, cwd=None, input=None, timeout=60):
        merged = dict(sandbox.env)
        merged.update(env or {})
        return run_ml(*args, env=merged, cwd=cwd or tmp_path, input=input, timeout=timeout)

    return run


@pytest.fixture
def elsewhere(sandbox):
    """Second listeners and a refusing port for one test (see listeners.py)."""
    with listeners_elsewhere(sandbox) as away:
        yield away


@pytest.fixture
def proxy():
    """A CONNECT proxy on loopback for one test (see connect_proxy.py)."""
    running = ConnectProxy().start()
    try:
        yield running
    finally:
        running.stop()


# --- running as an unprivileged user ---------------------------------------------------

class Runner:
    """Where and as whom the permission cases run: as "nobody" from a copy of
    the binary when the tests run as root (root may read and write anything),
    else as the user running them."""

    def __init__(self, base, user):
        self.base = base
        self.user = user
        self.binary = None

    def workdir(self, name):
        path = self.base / name
        path.mkdir()
        return self.own(path)

    def own(self, path):
        if self.user is not None:
            os.chown(path, self.user.pw_uid, self.user.pw_gid)
        return path

    def file(self, path, data, mode):
        """A file of the runner's at `path`, holding `data`, with `mode`."""
        path.write_bytes(data)
        self.own(path)
        os.chmod(path, mode)
        return path

    def run(self, sandbox, words, cwd, **kw):
        return run_plugin(sandbox, words, cwd, user=self.user, binary=self.binary,
                          env={"SSL_CERT_FILE": str(self.base / "ca.pem")}, **kw)


@pytest.fixture
def runner():
    """A Runner in a fresh directory below /tmp (removed afterwards); skips
    when the tests run as root and there is no user "nobody" to switch to."""
    require_ml_binary()
    base = Path(tempfile.mkdtemp(prefix="ml-writes-", dir="/tmp"))
    os.chmod(base, 0o755)
    user = None
    if os.geteuid() == 0:
        try:
            user = pwd.getpwnam("nobody")
        except KeyError:
            shutil.rmtree(base)
            pytest.skip("no user 'nobody' to run as")
    r = Runner(base, user)
    if user is not None:
        bindir = base / "bin"
        bindir.mkdir()
        for p in ml_binary().parent.glob("machine-learning*"):
            if p.is_file():
                shutil.copy2(p, bindir / p.name)
        r.binary = bindir / ml_binary().name
    try:
        yield r
    finally:
        for root, dirs, _ in os.walk(base):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(base)


@pytest.fixture
def world(sandbox, runner):
    """The runner, with a copy of the sandbox's CA file it can read."""
    shutil.copy(sandbox.env["SSL_CERT_FILE"], runner.base / "ca.pem")
    os.chmod(runner.base / "ca.pem", 0o644)
    return runner
