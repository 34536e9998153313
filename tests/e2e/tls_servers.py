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

import asyncio
import ssl
import subprocess

from socket_relay import ThreadedServer, pump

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


class TlsFront(ThreadedServer):
    what = "the TLS test server"

    def __init__(self, cert, key, relay_port=None, relayed=0, client_ca=None, tls10_only=False):
        super().__init__()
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

    def url(self, scheme="https"):
        return "%s://127.0.0.1:%d" % (scheme, self.port)

    async def serve(self, reader, writer):
        if self.relayed > 0:
            self.relayed -= 1
            there_reader, there_writer = await asyncio.open_connection("127.0.0.1", self.relay_port)
            try:
                await asyncio.gather(pump(reader, there_writer), pump(there_reader, writer))
            finally:
                there_writer.close()
            return
        try:
            await writer.start_tls(self.context)
            await reader.read(65536)   # a request, if the handshake passed
        except (ssl.SSLError, OSError):
            pass
