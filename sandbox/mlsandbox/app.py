"""The sandbox server: the aiohttp application with its middlewares and route
modules, and the command-line entry used by ``sandbox/run``.

A route module has ``setup(app, state)``, which adds its routes (and, if it
likes, state listeners via ``state.subscribe`` and reset hooks via
``state.on_reset``); ``ROUTE_MODULES`` lists them in the order their routes
are matched.
"""

import argparse
import asyncio
import base64
import ipaddress
import logging
import os
import shlex
import shutil
import signal
import socket
import sys
import tempfile
import traceback

from aiohttp import web

from . import (connections, controls, experiments, harbex, identity, libraries, monitor,
               objectstore, published_models, ranges, repository_models, responses, runtimes,
               seed, tls, training_definitions, training_runs)
from .state import Config, SandboxState

log = logging.getLogger("mlsandbox")

CONTROL_PREFIX = controls.PREFIX + "/"
PROBE_PATH = controls.PREFIX + "/probe"
MAX_BODY = 1024 ** 3

# Built-in route modules, in the order their routes are matched.
ROUTE_MODULES = [
    identity,
    training_runs,
    training_definitions,
    repository_models,
    published_models,
    experiments,
    libraries,
    runtimes,
    harbex,
    controls,
    monitor,        # WebSocket /monitor streams and their controls
    objectstore,    # the object store's state, events and controls (listeners: serve)
    ranges,         # cut rules for downloads (/_sandbox/cuts)
]


# --- middlewares ----------------------------------------------------------------

def _is_control(request):
    return request.path.startswith(CONTROL_PREFIX)


def _raw_path(request):
    return request.raw_path.split("?", 1)[0]


def _raw_query(request):
    raw = request.raw_path
    return raw.split("?", 1)[1] if "?" in raw else ""


def make_middlewares(state):
    @web.middleware
    async def log_requests(request, handler):
        """Record every request but the controls, in arrival order."""
        if _is_control(request):
            return await handler(request)
        body = await request.read()
        entry = {
            "method": request.method,
            "path": _raw_path(request),
            "query": _raw_query(request),
            "headers": [[k.decode("latin-1"), v.decode("latin-1")] for k, v in request.raw_headers],
            "status": None,
            "connection": connections.connection_of(request),
        }
        try:
            entry["body"] = body.decode("utf-8")
            entry["body_base64"] = False
        except UnicodeDecodeError:
            entry["body"] = base64.b64encode(body).decode("ascii")
            entry["body_base64"] = True
        state.log_request(entry)
        try:
            resp = await handler(request)
        except web.HTTPException as exc:
            entry["status"] = exc.status
            raise
        entry["status"] = resp.status
        return resp

    @web.middleware
    async def loopback_only(request, handler):
        if _is_control(request):
            try:
                loopback = ipaddress.ip_address((request.remote or "").split("%")[0]).is_loopback
            except ValueError:
                loopback = False
            if not loopback:
                return responses.json_response(
                    {"error": "sandbox controls are reachable from loopback only"}, status=403)
        return await handler(request)

    @web.middleware
    async def faults(request, handler):
        if _is_control(request) and request.path != PROBE_PATH:
            return await handler(request)
        fault = state.take_fault(request.method, _raw_path(request), request.path)
        if fault is None:
            return await handler(request)
        action = fault["action"]
        if action == "delay":
            await asyncio.sleep(fault["delay"])
            if not fault["has_status"]:
                return await handler(request)
            return _fault_response(fault)
        if action == "close":
            # The normal answer, then the connection is closed without notice,
            # as a server closes a kept-alive connection it no longer wants.
            resp = await handler(request)
            # Corked: the answer leaves only together with the end of the
            # connection, so the client cannot send anything in between.
            sock = request.transport.get_extra_info("socket")
            if sock is not None:
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 1)
            await resp.prepare(request)
            await resp.write_eof()
            await _end_connection(request)
            return resp
        if action == "drop":
            await request.read()
            request.transport.abort()
            raise asyncio.CancelledError()
        if action in ("short_body", "stall"):
            body = fault["body"].encode("utf-8")
            resp = web.StreamResponse(status=fault["status"], headers=fault["headers"])
            if fault["content_type"]:
                resp.headers["Content-Type"] = fault["content_type"]
            resp.content_length = len(body) + max(16, len(body))
            await resp.prepare(request)
            await resp.write(body)
            if action == "stall":
                # Holds the reply open, mid-body, for `delay` seconds (or
                # until the client goes away), then closes it.
                await asyncio.sleep(fault["delay"] or 60.0)
                if request.transport is None:
                    raise asyncio.CancelledError()
            if fault["abort"]:
                await ranges.reset_connection(request)
            else:
                request.transport.close()      # flushes what was written, then closes
            raise asyncio.CancelledError()
        return _fault_response(fault)

    @web.middleware
    async def errors(request, handler):
        """Refusals become the service's error bodies."""
        try:
            return await handler(request)
        except responses.ApiError as exc:
            return responses.error_response(exc.status, exc.code, exc.message,
                                            state.config.error_shape, exc.headers)
        except web.HTTPException as exc:
            if _is_control(request) or exc.status < 400:
                raise
            code = (exc.reason or "error").lower().replace(" ", "_")
            message = {404: "No such resource: %s %s" % (request.method, request.path),
                       405: "Method %s is not allowed on %s" % (request.method, request.path)
                       }.get(exc.status, exc.reason)
            return responses.error_response(exc.status, code, message, state.config.error_shape)
        except asyncio.CancelledError:
            raise
        except Exception as exc:  # a sandbox bug: answer like a failing service
            log.error("internal error on %s %s\n%s", request.method, request.path,
                      traceback.format_exc())
            return responses.error_response(500, "internal_error", "Internal error: %r" % exc,
                                            state.config.error_shape)

    return [log_requests, loopback_only, faults, errors]


async def _end_connection(request):
    """End the connection (FIN) right behind what has been written."""
    transport = request.transport
    if transport is None:
        return
    for _ in range(100):
        if not transport.get_write_buffer_size():
            break
        await asyncio.sleep(0.01)
    sock = transport.get_extra_info("socket")
    if sock is not None:
        try:
            sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass
    transport.abort()


def _fault_response(fault):
    headers = dict(fault["headers"])
    if fault["content_type"]:
        headers["Content-Type"] = fault["content_type"]
    return web.Response(status=fault["status"], body=fault["body"].encode("utf-8"), headers=headers)


def build_app(state, max_body=MAX_BODY):
    app = web.Application(client_max_size=max_body, middlewares=make_middlewares(state))
    for module in ROUTE_MODULES:
        module.setup(app, state)
    return app


def new_state(config):
    state = SandboxState(config, base_url=None)
    state.add_seeder(seed.seed)
    return state


# --- command line ---------------------------------------------------------------

def parse_args(argv):
    defaults = Config()
    p = argparse.ArgumentParser(
        prog="sandbox/run",
        description="Local stand-in for the machine-learning service (HTTPS on loopback).")
    p.add_argument("--host", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    p.add_argument("--port", type=int, default=0, help="port; 0 picks a free one (default)")
    p.add_argument("--state-dir", help="directory for ca.pem and the server key "
                                       "(default: a new temporary directory, removed on exit)")
    p.add_argument("--username", default=defaults.username)
    p.add_argument("--password", default=defaults.password)
    p.add_argument("--instance", default=defaults.instance)
    p.add_argument("--harbex-username", default=defaults.harbex_username)
    p.add_argument("--harbex-password", default=defaults.harbex_password)
    p.add_argument("--token", default=defaults.token,
                   help="the token the token endpoint issues (default: a new random one each time)")
    p.add_argument("--s3-access-key-id", default=defaults.s3_access_key_id,
                   help="access key id of the object store's configured account")
    p.add_argument("--s3-secret-access-key", default=defaults.s3_secret_access_key,
                   help="secret access key of the object store's configured account")
    p.add_argument("--run-seconds", type=float, default=defaults.run_seconds,
                   help="time a new training run takes from pending to completed")
    p.add_argument("--content-seconds", type=float, default=defaults.content_seconds,
                   help="time an uploaded model content stays 'uploading'")
    p.add_argument("--page-size", type=int, default=defaults.page_size,
                   help="largest page of the training-definition list")
    p.add_argument("--object-store-port", type=int, default=0,
                   help="plain-HTTP port of the object store; 0 picks a free one (default)")
    p.add_argument("--object-store-tls-port", type=int, default=0,
                   help="HTTPS port of the object store; 0 picks a free one (default)")
    p.add_argument("--no-seed", action="store_true", help="start with no resources")
    p.add_argument("--max-body-mb", type=int, default=MAX_BODY // 1024 ** 2,
                   help="largest request body accepted, in MiB (default %(default)s)")
    p.add_argument("--access-log", action="store_true", help="log every request on stderr")
    return p.parse_args(argv)


def exports(state, ca_file):
    base = state.base_url
    c = state.config
    pairs = [
        ("ML_ENV", base),
        ("ML_USERNAME", c.username),
        ("ML_PASSWORD", c.password),
        ("ML_INSTANCE", c.instance),
        ("ML_PROBE_URL", base + PROBE_PATH),
        ("SSL_CERT_FILE", ca_file),
        ("HARBEX_URL", base),
        ("HARBEX_USERNAME", c.harbex_username),
        ("HARBEX_PASSWORD", c.harbex_password),
    ]
    return ["export %s=%s" % (k, shlex.quote(v)) for k, v in pairs]


def _url_host(host):
    if host in ("", "0.0.0.0", "::"):
        return "127.0.0.1"
    return "[%s]" % host if ":" in host else host


async def serve(args):
    made_dir = args.state_dir is None
    state_dir = tempfile.mkdtemp(prefix="ml-sandbox-") if made_dir else os.path.abspath(args.state_dir)
    os.makedirs(state_dir, exist_ok=True)
    runner = None
    store_runner = None
    try:
        ssl_ctx, ca_file = tls.server_context(state_dir)
        config = Config(username=args.username, password=args.password, instance=args.instance,
                        harbex_username=args.harbex_username, harbex_password=args.harbex_password,
                        run_seconds=args.run_seconds, content_seconds=args.content_seconds,
                        page_size=args.page_size, seed=not args.no_seed, token=args.token,
                        s3_access_key_id=args.s3_access_key_id,
                        s3_secret_access_key=args.s3_secret_access_key)
        state = new_state(config)
        app = build_app(state, max_body=args.max_body_mb * 1024 ** 2)
        family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
        sock = socket.socket(family, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((args.host, args.port))
        port = sock.getsockname()[1]
        state.base_url = "https://%s:%d" % (_url_host(args.host), port)
        store_runner = await objectstore.start(state, ssl_ctx, args.object_store_port,
                                               args.object_store_tls_port)
        state.reset()
        runner = web.AppRunner(app, access_log=logging.getLogger("aiohttp.access")
                               if args.access_log else None)
        await runner.setup()
        await web.SockSite(runner, sock, ssl_context=ssl_ctx).start()

        stop = asyncio.Event()
        loop = asyncio.get_running_loop()
        for sig in (signal.SIGINT, signal.SIGTERM):
            loop.add_signal_handler(sig, stop.set)
        for line in exports(state, ca_file):
            print(line)
        print(objectstore.export_comment(state))
        print("# ready", flush=True)
        await stop.wait()
        state.cancel_all()
    finally:
        if runner is not None:
            await runner.cleanup()
        if store_runner is not None:
            await store_runner.cleanup()
        if made_dir:
            shutil.rmtree(state_dir, ignore_errors=True)


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    logging.basicConfig(level=logging.INFO if args.access_log else logging.WARNING,
                        stream=sys.stderr, format="%(asctime)s %(name)s %(levelname)s %(message)s")
    asyncio.run(serve(args))
    return 0
