"""A private certificate authority and a server certificate for 127.0.0.1 and
localhost, made with the openssl command-line tool."""

import os
import ssl
import subprocess
import tempfile

CA_DAYS = "3650"
SERVER_DAYS = "825"


def _openssl(*args):
    proc = subprocess.run(["openssl", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], proc.stderr.decode(errors="replace")))


def _new_key(path):
    _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", path)
    os.chmod(path, 0o600)


def ensure_ca(state_dir):
    """Create ca.pem and ca.key in state_dir, or keep the pair found there so
    that a person who trusts the CA once can restart the sandbox."""
    ca_cert = os.path.join(state_dir, "ca.pem")
    ca_key = os.path.join(state_dir, "ca.key")
    if os.path.exists(ca_cert) and os.path.exists(ca_key):
        return ca_cert, ca_key
    _new_key(ca_key)
    _openssl(
        "req", "-x509", "-new", "-key", ca_key, "-sha256", "-days", CA_DAYS,
        "-subj", "/O=ML Sandbox/CN=ML Sandbox Local CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign",
        "-addext", "subjectKeyIdentifier=hash",
        "-out", ca_cert,
    )
    return ca_cert, ca_key


def issue_server_cert(state_dir, ca_cert, ca_key):
    """A new server key and certificate for 127.0.0.1, ::1 and localhost."""
    key = os.path.join(state_dir, "server.key")
    cert = os.path.join(state_dir, "server.pem")
    _new_key(key)
    with tempfile.TemporaryDirectory() as tmp:
        csr = os.path.join(tmp, "server.csr")
        ext = os.path.join(tmp, "server.ext")
        with open(ext, "w") as f:
            f.write(
                "basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n"
                "subjectKeyIdentifier=hash\n"
                "authorityKeyIdentifier=keyid:always\n"
            )
        _openssl("req", "-new", "-key", key, "-subj", "/O=ML Sandbox/CN=127.0.0.1", "-out", csr)
        _openssl(
            "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key,
            "-CAcreateserial", "-CAserial", os.path.join(tmp, "ca.srl"),
            "-days", SERVER_DAYS, "-sha256", "-extfile", ext, "-out", cert,
        )
    return cert, key


def server_context(state_dir):
    """Make (or reuse) the CA, issue the server certificate, and return the
    server's SSL context and the path of the CA file."""
    ca_cert, ca_key = ensure_ca(state_dir)
    cert, key = issue_server_cert(state_dir, ca_cert, ca_key)
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    return ctx, ca_cert
