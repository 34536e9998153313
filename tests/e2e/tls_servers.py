"""Certificates that go wrong, made with the openssl command, and a TLS
server on loopback that presents them.

- ``Certificates(folder)``: a CA of the test's own and, signed by it or by
  themselves, server certificates for 127.0.0.1 that have expired, are not
  valid yet, name other hosts, or are valid; ``trust(*files)`` writes one
  CA file that trusts them all.
- ``TlsFront``: a server on 127.0.0.1 (a free port) that hands its first
  ``relayed`` connections on, bytes as they are, to another port (the
  sandbox, so that a command gets its token there) and answers the others
  with TLS: its certificate, a client certificate demanded, or only
  TLS 1.0.  A handshake that fails ends the connection.
"""

import socket
import ssl
import subprocess
import threading

CA_CONFIG = """[ca]
default_ca = test_ca
[test_ca]
database = {folder}/index.txt
new_certs_dir = {folder}
certificate = {folder}/ca.pem
private_key = {folder}/ca.key
serial = {folder}/serial
default_md = sha256
policy = any_name
copy_extensions = copy
unique_subject = no
[any_name]
commonName = supplied
"""


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


class Certificates:
    def __init__(self, folder):
        self.folder = folder
        (folder / "index.txt").write_text("")
        (folder / "serial").write_text("01\n")
        (folder / "ca.cnf").write_text(CA_CONFIG.format(folder=folder))
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                "-subj", "/CN=test CA", "-keyout", "ca.key", "-out", "ca.pem", cwd=folder)
        self.ca = folder / "ca.pem"

    def server(self, name, names="IP:127.0.0.1", start=None, end=None, self_signed=False):
        """(certificate, key) for the names (subjectAltName form), signed by
        the CA (or by itself), valid from `start` to `end` (YYYYMMDDHHMMSSZ;
        by default from now for a day)."""
        cert, key = self.folder / (name + ".pem"), self.folder / (name + ".key")
        if self_signed:
            openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=" + name, "-addext", "subjectAltName=" + names,
                    "-keyout", str(key), "-out", str(cert), cwd=self.folder)
            return cert, key
        csr = self.folder / (name + ".csr")
        openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name,
                "-addext", "subjectAltName=" + names, "-keyout", str(key), "-out", str(csr),
                cwd=self.folder)
        dates = ["-startdate", start, "-enddate", end] if start else ["-days", "1"]
        openssl("ca", "-batch", "-notext", "-config", "ca.cnf", "-in", str(csr), "-out", str(cert),
                *dates, cwd=self.folder)
        return cert, key

    def trust(self, *files):
        """One CA file holding `files`."""
        bundle = self.folder / "trusted.pem"
        bundle.write_text("".join(f.read_text() for f in files))
        return bundle


class TlsFront:
    """Blocking sockets, a thread per connection: OpenSSL writes its alert
    (a client certificate required, a protocol version refused) to the
    socket before the connection ends, as a real server does."""

    def __init__(self, cert, key, relay_port=None, relayed=0, client_ca=None, tls10_only=False):
        self.relay_port, self.relayed = relay_port, relayed
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if tls10_only:
            self.context.set_ciphers("DEFAULT:@SECLEVEL=0")
            self.context.minimum_version = ssl.TLSVersion.TLSv1
            self.context.maximum_version = ssl.TLSVersion.TLSv1
        self.context.load_cert_chain(str(cert), str(key))
        if client_ca is not None:
            self.context.verify_mode = ssl.CERT_REQUIRED
            self.context.load_verify_locations(str(client_ca))
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.threads = []
        self.open = []

    def start(self):
        self._spawn(self._accept)
        return self

    def stop(self):
        for sock in [self.listener] + self.open:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()
        for thread in self.threads:
            thread.join(30)

    def url(self, scheme="https"):
        return "%s://127.0.0.1:%d" % (scheme, self.port)

    def _spawn(self, target, *args):
        thread = threading.Thread(target=target, args=args, daemon=True)
        self.threads.append(thread)
        thread.start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.open.append(conn)
            if self.relayed > 0:
                self.relayed -= 1
                there = socket.create_connection(("127.0.0.1", self.relay_port))
                self.open.append(there)
                self._spawn(copy, conn, there)
                self._spawn(copy, there, conn)
            else:
                self._spawn(self._handshake, conn)

    def _handshake(self, conn):
        tls = self.context.wrap_socket(conn, server_side=True, do_handshake_on_connect=False)
        self.open.append(tls)
        try:
            tls.do_handshake()
            tls.recv(65536)   # a request, if the handshake passed
        except (ssl.SSLError, OSError):
            # Read what the client sent before closing, so that the alert
            # is not lost to a reset (a lingering close, as nginx does).
            try:
                tls.shutdown(socket.SHUT_WR)
                tls.settimeout(5)
                while tls.recv(65536):
                    pass
            except OSError:
                pass
        tls.close()


def copy(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass
