#!/usr/bin/python3
"""A static HTTPS server on loopback for the benchmarks: every file under a
directory is read into memory once at start, and a GET of its path sends it
in one write (OpenSSL does the work, not Python), with Content-Length and
Content-Type: application/json. Any other path is a 404.

    static_https.py DIRECTORY CERT KEY

Prints "port N" once it listens; stops on SIGTERM or SIGINT.
"""
import http.server
import os
import signal
import ssl
import sys


def main():
    root, cert, key = sys.argv[1:4]
    bodies = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                bodies["/" + os.path.relpath(path, root)] = f.read()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Replies go out at once, not after the client's delayed acknowledgement.
        disable_nagle_algorithm = True

        def do_GET(self):
            body = bodies.get(self.path.split("?", 1)[0])
            if body is None:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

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
