"""The object store: a small S3-compatible service holding the stored results
of training runs (``training-log.txt``, ``evaluation-metrics.txt``).

It has its own listeners on loopback, started with the service: one plain
HTTP and one HTTPS (with the service's certificate) on 127.0.0.1, and one
plain HTTP on [::1] where the machine has IPv6.  It speaks path-style S3
(``/{bucket}/{key}``): GetObject, HeadObject, PutObject, DeleteObject and
CreateBucket, and answers S3's XML error documents.  Every request must be
signed with AWS Signature Version 4 (see ``sigv4.py``) by an account the
store knows: the configured one (``state.config.s3_access_key_id`` /
``s3_secret_access_key``) or one that a new training run names in its
results connection.

Keys are kept exactly as sent: the store reads the raw request path, so
``/training-results//training-log.txt`` is the key ``/training-log.txt`` in
the bucket ``training-results``.

Results get here through state events: whenever a run's results are stored
(the run ended, or ``PUT /_sandbox/results/{id}``), its files are written
under ``<bucket>/<model_location>/<name>``.  A new run's results connection
is pointed at the store, in the form the client gave (``https://``,
``http://`` or no scheme).

A client derives the region from the endpoint's host (never its port or
path): the text between the host's first and second full stop, or from the
first to its end; a host without one ("localhost", an IPv6 address) names
none and gets S3's default, "us-east-1".  For ``http://127.0.0.1:PORT`` that
is "0", and the store expects that region in the credential scope unless a
test sets another (``POST /_sandbox/object-store``), as a real S3 endpoint
has one region and refuses the others; it also refuses any service but
"s3".
"""

import asyncio
import base64
import datetime
import email.utils
import hashlib
import json
import logging
import secrets
import socket
import traceback
import urllib.parse
from xml.sax.saxutils import escape

from aiohttp import web

from . import connections, ranges, responses, seed, sigv4, stored_results, training_runs
from .responses import dig
from .state import take_first

log = logging.getLogger("mlsandbox.objectstore")

HOST = "127.0.0.1"
HOST6 = "::1"
DEFAULT_REGION = "us-east-1"
CONTROL = "/_sandbox/object-store"
OBJECTS = "/_sandbox/objects"
RESULTS = "/_sandbox/results"
DEFAULT_CONTENT_TYPE = "binary/octet-stream"
MAX_OBJECT = 1024 ** 3

# How each seed run names the store ("" = without a scheme, reached over
# plain HTTP).
SEED_ENDPOINTS = {
    seed.RUN_COMPLETED: "https",
    seed.RUN_COMPLETED_2: "",
    seed.RUN_RUNNING: "https",
    seed.RUN_FAILED: "http",
    seed.RUN_CANCELED: "https",
}
# The seed run whose reference has `target` (keys "/training-log.txt" ...),
# and the one whose results were never stored.
SEED_TARGET_RUN = seed.RUN_COMPLETED_2
SEED_MISSING_RESULTS_RUN = seed.RUN_CANCELED
SEED_BUCKETS = (seed.RESULTS_BUCKET, seed.DATA_BUCKET)


def endpoint_host(endpoint_url):
    """The host of an endpoint URL (scheme optional), without user
    information, port, path or IPv6 brackets; None when it names none."""
    rest = endpoint_url.split("://", 1)[1] if "://" in endpoint_url else endpoint_url
    for mark in "/?#":
        rest = rest.split(mark, 1)[0]
    authority = rest.rsplit("@", 1)[-1]
    if authority.startswith("["):
        if "]" not in authority:
            return None
        host = authority[1:authority.index("]")]
    else:
        host = authority.split(":", 1)[0]
    return host or None


def derive_region(endpoint_url):
    """The region a client derives from an endpoint URL: from its host, the
    text between the first and the second full stop, or from the first one
    to the end; DEFAULT_REGION when the host has no full stop or nothing
    follows it.  None when the URL names no host."""
    host = endpoint_host(endpoint_url)
    if host is None:
        return None
    first = host.find(".")
    if first < 0:
        return DEFAULT_REGION
    region = host[first + 1:].split(".", 1)[0]
    return region or DEFAULT_REGION


def _http_date(moment):
    return email.utils.format_datetime(moment, usegmt=True)


class StoredObject:
    __slots__ = ("data", "content_type", "etag", "last_modified", "owner")

    def __init__(self, data, content_type, owner=None):
        self.data = bytes(data)
        self.content_type = content_type or DEFAULT_CONTENT_TYPE
        self.etag = '"%s"' % hashlib.md5(self.data).hexdigest()
        self.last_modified = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        self.owner = owner          # run guid for stored results, else None


class ObjectStore:
    def __init__(self, state):
        self.state = state
        self.http_port = None
        self.https_port = None
        self.http6_port = None      # plain HTTP on [::1]; None without IPv6
        self.default_region = None
        self.region = None
        self.buckets = {}           # name -> {key -> StoredObject}
        self.accounts = {}          # access key id -> [secret, ...] named by runs
        self.requests = []
        self.faults = []            # [{"method", "status", "headers", "times"}], in order
        self._seq = 0
        self._seen_runs = set()

    # --- addresses ---------------------------------------------------------

    @property
    def started(self):
        return self.http_port is not None

    def endpoint(self, scheme):
        """The store's endpoint URL: "https", "http", or "" (no scheme,
        plain HTTP)."""
        if scheme == "https":
            return "https://%s:%d" % (HOST, self.https_port)
        if scheme == "http":
            return "http://%s:%d" % (HOST, self.http_port)
        if scheme == "http6":
            return "http://[%s]:%d" % (HOST6, self.http6_port) if self.http6_port else None
        return "%s:%d" % (HOST, self.http_port)

    def describe(self):
        c = self.state.config
        started = self.started
        return {
            "http": self.endpoint("http") if started else None,
            "https": self.endpoint("https") if started else None,
            "plain": self.endpoint("") if started else None,
            "http6": self.endpoint("http6") if started else None,
            "http_port": self.http_port,
            "region": self.region,
            "derived_region": self.default_region,
            "access_key_id": c.s3_access_key_id,
            "secret_access_key": c.s3_secret_access_key,
            "accounts": [{"access_key_id": k, "secret_access_key": s}
                         for k, values in self.accounts.items() for s in values],
            "buckets": sorted(self.buckets),
        }

    # --- accounts ----------------------------------------------------------

    def secrets_of(self, key_id):
        found = list(self.accounts.get(key_id, ()))
        if key_id == self.state.config.s3_access_key_id:
            found.insert(0, self.state.config.s3_secret_access_key)
        return found

    def register_account(self, key_id, secret):
        c = self.state.config
        if (key_id, secret) == (c.s3_access_key_id, c.s3_secret_access_key):
            return
        if isinstance(key_id, str) and key_id and isinstance(secret, str) and secret:
            known = self.accounts.setdefault(key_id, [])
            if secret not in known:
                known.append(secret)

    # --- objects -----------------------------------------------------------

    def create_bucket(self, bucket):
        if isinstance(bucket, str) and bucket:
            self.buckets.setdefault(bucket, {})

    def put(self, bucket, key, data, content_type=None, owner=None):
        self.create_bucket(bucket)
        obj = StoredObject(data, content_type, owner)
        self.buckets[bucket][key] = obj
        return obj

    def get(self, bucket, key):
        return self.buckets.get(bucket, {}).get(key)

    def delete(self, bucket, key):
        return self.buckets.get(bucket, {}).pop(key, None) is not None

    def _drop_run_objects(self, guid):
        for objects in self.buckets.values():
            for key in [k for k, o in objects.items() if o.owner == guid]:
                del objects[key]

    def mirror_results(self, guid, results):
        """Write a run's stored results into the store, replacing what the
        run stored before."""
        self._drop_run_objects(guid)
        self.create_bucket(results.bucket)
        for name, data in results.files.items():
            self.put(results.bucket, results.key(name), data, "text/plain", owner=guid)

    def drop_results(self, guid):
        self._drop_run_objects(guid)
        return self.state.run_results.pop(guid, None) is not None

    # --- runs --------------------------------------------------------------

    @staticmethod
    def _is_new_run(run):
        """A run just made by the service (POST /v3/models or an experiment
        run), as opposed to one put in place by a test control."""
        status = dig(run, "entity", "status")
        return (isinstance(status, dict) and status.get("state") == "pending"
                and "running_at" not in status
                and status.get("current_at") == dig(run, "metadata", "created_at"))

    def _point_at_store(self, connection, form=None):
        """Make a results connection name the store; keep the form of the
        endpoint it gave unless `form` says otherwise."""
        if not isinstance(connection, dict) or not self.started:
            return
        if form is None:
            given = connection.get("endpoint_url")
            given = given.lower() if isinstance(given, str) else ""
            form = "https" if given.startswith("https://") else \
                "http" if given.startswith("http://") else ""
        connection["endpoint_url"] = self.endpoint(form)
        self.register_account(connection.get("access_key_id"), connection.get("secret_access_key"))

    def _adopt_new_run(self, run):
        ref = dig(run, "entity", "training_results_reference")
        if not isinstance(ref, dict):
            return
        self._point_at_store(ref.get("connection"))
        self.create_bucket(dig(ref, "location", "bucket") or dig(ref, "target", "bucket"))

    def _prepare_seed(self):
        state = self.state
        for run in state.family("training_runs"):
            guid = responses.guid_of(run)
            if guid not in SEED_ENDPOINTS:
                continue
            self._point_at_store(dig(run, "entity", "training_results_reference", "connection"),
                                 SEED_ENDPOINTS[guid])
        experiment = state.find("experiments", seed.EXPERIMENT)
        if experiment is not None:
            self._point_at_store(dig(experiment, "entity", "training_results_reference", "connection"),
                                 "https")
        run = state.find("training_runs", SEED_TARGET_RUN)
        ref = dig(run, "entity", "training_results_reference")
        if isinstance(ref, dict) and "location" in ref:
            bucket = dig(ref, "location", "bucket") or seed.RESULTS_BUCKET
            del ref["location"]
            ref["target"] = {"bucket": bucket}
            results = state.run_results.get(SEED_TARGET_RUN)
            if results is not None:
                state.store_run_results(SEED_TARGET_RUN, bucket, "", results.files)
        if state.find("training_runs", SEED_MISSING_RESULTS_RUN) is not None:
            state.run_results.pop(SEED_MISSING_RESULTS_RUN, None)
        for bucket in SEED_BUCKETS:
            self.create_bucket(bucket)

    def on_event(self, kind, guid, payload):
        if kind == "training_results":
            run = self.state.find("training_runs", guid)
            # Results made by the run's default generator get the store's
            # fuller contents; results a test put stay exactly as put.
            if run is not None and payload.files == training_runs.results_files(run):
                payload.files.clear()
                payload.files.update(stored_results.files(run))
            self.mirror_results(guid, payload)
        elif kind == "training_run":
            if guid not in self._seen_runs and self._is_new_run(payload):
                self._adopt_new_run(payload)
            self._seen_runs.add(guid)

    def on_reset(self, state):
        self.buckets = {}
        self.accounts = {}
        self.requests = []
        self.faults = []
        self._seq = 0
        self.region = self.default_region
        self._seen_runs = {responses.guid_of(r) for r in state.family("training_runs")}
        if self.started and state.config.seed:
            self._prepare_seed()
        for guid, results in state.run_results.items():
            self.mirror_results(guid, results)

    # --- the S3 protocol ----------------------------------------------------

    def _error(self, status, code, message, **extra):
        request_id = secrets.token_hex(8).upper()
        members = "".join("<%s>%s</%s>" % (k, escape(str(v)), k) for k, v in extra.items())
        body = ('<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>%s</Code><Message>%s</Message>'
                '%s<RequestId>%s</RequestId><HostId>%s</HostId></Error>'
                % (code, escape(message), members, request_id,
                   base64.b64encode(secrets.token_bytes(24)).decode()))
        return web.Response(status=status, body=body.encode("utf-8"),
                            headers={"Content-Type": "application/xml",
                                     "x-amz-request-id": request_id})

    async def _object_response(self, request, obj):
        # ETag, Last-Modified and ranges as ranges.serve gives them (aiohttp
        # leaves the body out of an answer to HEAD).
        return await ranges.serve(request, self.state, obj.data, obj.content_type,
                                  {"x-amz-request-id": secrets.token_hex(8).upper()},
                                  _http_date(obj.last_modified))

    def _dispatch(self, request, path, query, body):
        method = request.method
        bucket_raw, sep, key_raw = path[1:].partition("/")
        bucket = urllib.parse.unquote(bucket_raw)
        key = urllib.parse.unquote(key_raw)
        params = urllib.parse.parse_qs(query, keep_blank_values=True)
        if not bucket or "uploads" in params or "uploadId" in params or (not key and method == "GET"):
            return self._error(501, "NotImplemented",
                               "A header you provided implies functionality that is not implemented.")
        if not key:
            if method == "PUT":
                self.create_bucket(bucket)
                return web.Response(status=200, headers={"Location": "/" + bucket})
            if method == "HEAD":
                return web.Response(status=200 if bucket in self.buckets else 404)
            return self._error(405, "MethodNotAllowed",
                               "The specified method is not allowed against this resource.",
                               Method=method, ResourceType="BUCKET")
        if bucket not in self.buckets:
            return self._error(404, "NoSuchBucket", "The specified bucket does not exist",
                               BucketName=bucket)
        if method in ("GET", "HEAD"):
            obj = self.get(bucket, key)
            if obj is None:
                return self._error(404, "NoSuchKey", "The specified key does not exist.",
                                   Key=key)
            return obj
        if method == "PUT":
            obj = self.put(bucket, key, body, request.headers.get("Content-Type"))
            return web.Response(status=200, headers={"ETag": obj.etag})
        if method == "DELETE":
            self.delete(bucket, key)
            return web.Response(status=204)
        return self._error(405, "MethodNotAllowed",
                           "The specified method is not allowed against this resource.",
                           Method=method, ResourceType="OBJECT")

    def _log(self, request, path, query, body):
        self._seq += 1
        entry = {"seq": self._seq, "method": request.method, "path": path, "query": query,
                 "headers": [[k.decode("latin-1"), v.decode("latin-1")] for k, v in request.raw_headers],
                 "status": None, "error": None,
                 "connection": connections.connection_of(request)}
        try:
            entry["body"], entry["body_base64"] = body.decode("utf-8"), False
        except UnicodeDecodeError:
            entry["body"], entry["body_base64"] = base64.b64encode(body).decode("ascii"), True
        self.requests.append(entry)
        return entry

    def _take_fault(self, method):
        return take_first(self.faults, lambda fault: fault["method"] in ("*", method))

    async def handle(self, request):
        path, _, query = request.raw_path.partition("?")
        body = await request.read()
        entry = self._log(request, path, query, body)
        fault = self._take_fault(request.method)
        if fault is not None:
            resp = self._error(fault["status"], "SlowDown", "Please reduce your request rate.")
            resp.headers.update(fault["headers"])
            entry["status"], entry["error"] = resp.status, "SlowDown"
            return resp
        try:
            sigv4.verify(request.method, path, query, request.headers, body,
                         self.secrets_of, self.region)
            resp = self._dispatch(request, path, query, body)
            if isinstance(resp, StoredObject):
                resp = await self._object_response(request, resp)
        except sigv4.AuthError as exc:
            resp = self._error(exc.status, exc.code, exc.message, **exc.extra)
            entry["error"] = exc.code
        except Exception as exc:  # a sandbox bug: answer like a failing store
            log.error("object store: internal error on %s %s\n%s", request.method,
                      request.raw_path, traceback.format_exc())
            resp = self._error(500, "InternalError",
                               "We encountered an internal error. Please try again. (%r)" % exc)
        if entry["error"] is None and resp.status >= 300 and resp.body:
            text = bytes(resp.body).decode("utf-8", "replace")
            if "<Code>" in text:
                entry["error"] = text.split("<Code>", 1)[1].split("</Code>", 1)[0]
        entry["status"] = resp.status
        return resp


# --- listeners ------------------------------------------------------------------

def _bind(port, host=HOST):
    sock = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if ":" in host:
        sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    sock.bind((host, port))
    return sock


def _bind_ipv6():
    """A listener on [::1], or None where the machine has no IPv6."""
    try:
        return _bind(0, HOST6)
    except OSError:
        return None


async def start(state, ssl_context, http_port=0, https_port=0):
    """Start the store's listeners (plain HTTP and HTTPS on 127.0.0.1, plain
    HTTP on [::1] where there is IPv6); return the runner to clean up.  Call before the first reset, so that
    the seed runs can name the store."""
    store = state.object_store
    plain, tls = _bind(http_port), _bind(https_port)
    store.http_port = plain.getsockname()[1]
    store.https_port = tls.getsockname()[1]
    plain6 = _bind_ipv6()
    store.http6_port = plain6.getsockname()[1] if plain6 is not None else None
    store.default_region = store.region = derive_region(store.endpoint("http"))
    def make_request(message, payload, protocol, writer, task):
        return web.BaseRequest(message, payload, protocol, writer, task, asyncio.get_running_loop(),
                               client_max_size=MAX_OBJECT)

    runner = web.ServerRunner(web.Server(store.handle, request_factory=make_request))
    await runner.setup()
    await web.SockSite(runner, plain, shutdown_timeout=5).start()
    await web.SockSite(runner, tls, ssl_context=ssl_context, shutdown_timeout=5).start()
    if plain6 is not None:
        await web.SockSite(runner, plain6, shutdown_timeout=5).start()
    return runner


def export_comment(state):
    """The comment line printed with the exports."""
    store = state.object_store
    line = "# object store: %s %s" % (store.endpoint("http"), store.endpoint("https"))
    if store.http6_port:
        line += " " + store.endpoint("http6")
    return line


# --- controls ---------------------------------------------------------------------

def _control_error(message, status=400):
    return responses.json_response({"error": message}, status=status)


def setup(app, state):
    store = ObjectStore(state)
    state.object_store = store
    state.subscribe(store.on_event)
    state.on_reset(store.on_reset)

    async def describe(request):
        return responses.json_response(store.describe())

    async def configure(request):
        raw = await request.read()
        try:
            doc = json.loads(raw.decode("utf-8")) if raw.strip() else {}
        except (UnicodeDecodeError, ValueError) as exc:
            return _control_error("body is not valid JSON: %s" % exc)
        if not isinstance(doc, dict) or set(doc) - {"region"}:
            return _control_error('expected {"region": "<region>" or null}')
        if "region" in doc:
            if doc["region"] is not None and not isinstance(doc["region"], str):
                return _control_error("'region' must be a string or null")
            store.region = doc["region"]
        return responses.json_response(store.describe())

    async def get_requests(request):
        return responses.json_response(store.requests)

    async def add_fault(request):
        raw = await request.read()
        try:
            doc = json.loads(raw.decode("utf-8")) if raw.strip() else {}
        except (UnicodeDecodeError, ValueError) as exc:
            return _control_error("body is not valid JSON: %s" % exc)
        if not isinstance(doc, dict) or set(doc) - {"method", "status", "headers", "times"}:
            return _control_error('expected {"method", "status", "headers", "times"}')
        method, status = doc.get("method", "*"), doc.get("status", 503)
        headers, times = doc.get("headers", {}), doc.get("times", 1)
        if not isinstance(method, str) or not isinstance(status, int) or not 100 <= status <= 599 \
                or not isinstance(times, int) or times < 0 or not isinstance(headers, dict) \
                or not all(isinstance(k, str) and isinstance(v, str) for k, v in headers.items()):
            return _control_error("method: text, status: HTTP status, times: whole number "
                                  "(0 = every matching request), headers: object of strings")
        store.faults.append({"method": method.upper(), "status": status, "headers": headers,
                             "times": times})
        return responses.json_response({"ok": True, "queued": len(store.faults)})

    def _where(request):
        bucket, key = request.query.get("bucket"), request.query.get("key")
        if not bucket or key is None:
            raise web.HTTPBadRequest(text=json.dumps({"error": "give ?bucket=...&key=..."}),
                                     content_type="application/json")
        return bucket, key

    async def get_object(request):
        obj = store.get(*_where(request))
        if obj is None:
            return _control_error("no such object", 404)
        return web.Response(body=obj.data, headers={"Content-Type": obj.content_type})

    async def put_object(request):
        bucket, key = _where(request)
        store.put(bucket, key, await request.read(), request.headers.get("Content-Type"))
        return responses.json_response({"ok": True})

    async def delete_results(request):
        if not store.drop_results(request.match_info["id"]):
            return _control_error("no stored results", 404)
        return responses.json_response({"ok": True})

    r = app.router
    r.add_get(CONTROL, describe)
    r.add_post(CONTROL, configure)
    r.add_get(CONTROL + "/requests", get_requests)
    r.add_post(CONTROL + "/faults", add_fault)
    r.add_get(OBJECTS, get_object)
    r.add_put(OBJECTS, put_object)
    r.add_delete(RESULTS + "/{id}", delete_results)
