"""Second listeners on loopback for the fault tests.

- ``plain``: plain HTTP on 127.0.0.2, another host than the service;
- ``tls``: HTTPS on 127.0.0.1 with another port than the service, with the
  sandbox's own certificate (valid for 127.0.0.1 and localhost), so it is
  also reachable as another host name, https://localhost:PORT.
Each records every request it receives and answers with a reply the test
chooses.  The ``elsewhere`` fixture of conftest.py gives one set per test.
"""

import contextlib
import dataclasses
import http.server
import os
import socket
import ssl
import threading


class Listener:
    """A server on loopback that records what reaches it and answers every
    request with ``self.reply`` = (status, content type, body)."""

    def __init__(self, host, tls_files=None):
        self.seen = []
        self.reply = (200, "application/json", '{"resources": []}', {}, 0)
        listener = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def _any(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                listener.seen.append({"method": self.command, "path": self.path,
                                      "headers": list(self.headers.items()), "body": body})
                status, ctype, text, headers, missing = listener.reply
                data = text.encode("utf-8")
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(data) + missing))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(data)
                if missing:
                    self.close_connection = True

            do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = _any

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer((host, 0), Handler)
        self.server.daemon_threads = True
        scheme = "http"
        if tls_files is not None:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls_files)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
            scheme = "https"
        self.port = self.server.server_port
        self.url = "%s://%s:%d" % (scheme, host, self.port)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def answer(self, status=200, body='{"resources": []}', content_type="application/json",
               headers=None, missing=0):
        """The reply to every request; `missing` bytes more are announced in
        its Content-Length than sent before the connection is closed."""
        self.reply = (status, content_type, body, dict(headers or {}), missing)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()

    def header_values(self, name):
        return [v for r in self.seen for k, v in r["headers"] if k.lower() == name.lower()]

    def everything(self):
        """All that reached this listener, as one text (for searching)."""
        return "\n".join("%s %s\n%s\n%s" % (r["method"], r["path"],
                                             "\n".join("%s: %s" % h for h in r["headers"]),
                                             r["body"].decode("utf-8", "replace"))
                         for r in self.seen)


@dataclasses.dataclass
class Elsewhere:
    plain: Listener      # http://127.0.0.2:PORT, another host
    tls: Listener        # https://127.0.0.1:OTHER-PORT (also https://localhost:OTHER-PORT)
    closed_port: int     # a port on 127.0.0.1 that refuses connections


@contextlib.contextmanager
def listeners_elsewhere(sandbox):
    """The second listeners and a refusing port, for one test."""
    state_dir = os.path.dirname(sandbox.ca_file)
    tls_files = (os.path.join(state_dir, "server.pem"), os.path.join(state_dir, "server.key"))
    plain = Listener("127.0.0.2")
    tls = Listener("127.0.0.1", tls_files)
    # A bound socket that does not listen: connections to its port are refused.
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    try:
        yield Elsewhere(plain, tls, closed.getsockname()[1])
    finally:
        closed.close()
        plain.stop()
        tls.stop()
