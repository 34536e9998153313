#!/usr/bin/python3
"""A fast HTTPS server on loopback for the transfer benchmark: it takes the
content requests itself and relays every other request to the sandbox.

    content_https.py BACKEND CERT KEY FILE

- GET of a path ending in /content sends FILE (read from disk in 1 MiB
  pieces, each in one TLS write, so OpenSSL does the work, not Python).
- PUT of a path ending in /content reads the body in large pieces and
  drops it, then forwards the PUT to BACKEND with a one-byte body, so that
  the sandbox records content and its reply is the one relayed.
- Every other request is relayed to BACKEND (an https:// address whose
  authority is in SSL_CERT_FILE) as it came, and its reply sent back.

Prints "port N" once it listens; stops on SIGTERM or SIGINT. The Python
sandbox relays the small requests; the large bodies never reach it.
"""
import http.client
import http.server
import signal
import ssl
import sys
import urllib.parse

PIECE = 1 << 20
DROPPED_HEADERS = {"host", "content-length", "connection", "transfer-encoding"}


def main():
    backend, cert, key, path = sys.argv[1:5]
    target = urllib.parse.urlsplit(backend)
    # The sandbox's certificate authority: SSL_CERT_FILE, as for the plugin.
    client_context = ssl.create_default_context()

    def relay(method, url, headers, body):
        conn = http.client.HTTPSConnection(target.hostname, target.port,
                                           context=client_context)
        try:
            conn.request(method, url, body=body, headers=headers)
            reply = conn.getresponse()
            return reply.status, reply.getheaders(), reply.read()
        finally:
            conn.close()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Headers and body go in separate writes: without this, Nagle's
        # algorithm and the client's delayed ACK add 40 ms to every reply.
        disable_nagle_algorithm = True

        def forwarded_headers(self):
            return {k: v for k, v in self.headers.items()
                    if k.lower() not in DROPPED_HEADERS}

        def reply(self, status, headers, body):
            self.send_response(status)
            for name, value in headers:
                if name.lower() not in DROPPED_HEADERS:
                    self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def read_body(self):
            return self.rfile.read(int(self.headers.get("Content-Length", 0)))

        def handle_other(self):
            body = self.read_body() if self.command != "GET" else None
            self.reply(*relay(self.command, self.path, self.forwarded_headers(), body))

        def do_GET(self):
            if not self.path.split("?", 1)[0].endswith("/content"):
                return self.handle_other()
            with open(path, "rb") as f:
                size = f.seek(0, 2)
                f.seek(0)
                self.send_response(200)
                self.send_header("Content-Type",
                                 self.headers.get("Accept", "application/octet-stream"))
                self.send_header("Content-Length", str(size))
                self.end_headers()
                piece = bytearray(PIECE)
                view = memoryview(piece)
                while True:
                    n = f.readinto(piece)
                    if not n:
                        break
                    self.wfile.write(view[:n])

        def do_PUT(self):
            if not self.path.split("?", 1)[0].endswith("/content"):
                return self.handle_other()
            left = int(self.headers.get("Content-Length", 0))
            piece = bytearray(PIECE)
            view = memoryview(piece)
            while left > 0:
                n = self.rfile.readinto(view[:min(left, PIECE)])
                if not n:
                    return
                left -= n
            self.reply(*relay("PUT", self.path, self.forwarded_headers(), b"\0"))

        do_POST = handle_other
        do_DELETE = handle_other
        do_PATCH = handle_other

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("port", server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except (KeyboardInterrupt, SystemExit):
        pass


if __name__ == "__main__":
    main()
