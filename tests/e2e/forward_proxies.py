"""Real third-party servers in the way of the plugin, for the end-to-end
tests: tinyproxy as the forward proxy, `openssl s_server` with the
certificates that go wrong in practice, and an S3 server that checks
Signature Version 4 (the npm package @20minutes/s3rver).

Each server is started on 127.0.0.1 on a free port with its configuration,
pid file and log in a directory of its own, and stopped by the fixture that
started it.  The servers come from Debian packages (tinyproxy, openssl) and
from the npm registry (the S3 server, put into .deps/ by
scripts/install-deps); a test whose server is not installed is skipped with
the command that installs it.
"""

import contextlib
import os
import shutil
import socket
import subprocess
import time
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
S3_SERVER_MODULES = REPO / ".deps" / "s3-server" / "node_modules"
S3_SERVER_SCRIPT = Path(__file__).resolve().parent / "s3_server.js"
START_DEADLINE = 30
INSTALL_HINT = "run scripts/install-deps"


def free_port():
    """A port on 127.0.0.1 that nothing listens on right now (for servers
    that cannot pick one themselves)."""
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def require_program(name):
    path = shutil.which(name)
    if path is None:
        pytest.skip("%s is not installed (%s)" % (name, INSTALL_HINT))
    return path


class ServerProcess:
    """A server as a child process with its output in `log_path`; start()
    waits until its port accepts connections."""

    def __init__(self, args, log_path, port, env=None):
        self.args = [str(a) for a in args]
        self.log_path = Path(log_path)
        self.port = port
        self.env = env
        self.proc = None

    def start(self):
        self._log = open(self.log_path, "ab")
        self.proc = subprocess.Popen(self.args, stdout=self._log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, env=self.env)
        deadline = time.monotonic() + START_DEADLINE
        while not self._accepts():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("%s did not start; its log:\n%s"
                                   % (self.args[0], self.log_text()))
            time.sleep(0.1)
        return self

    def _accepts(self):
        with contextlib.suppress(OSError), socket.create_connection(("127.0.0.1", self.port), 1):
            return True
        return False

    def log_text(self):
        return self.log_path.read_text(errors="replace") if self.log_path.exists() else ""

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._log.close()
        self.proc = None


# --- tinyproxy ------------------------------------------------------------------------

class Tinyproxy(ServerProcess):
    """tinyproxy on 127.0.0.1, answering CONNECT to any port, optionally
    with BasicAuth and an idle `Timeout` (seconds) of its own."""

    def __init__(self, base, credentials=None, timeout=600):
        base.mkdir(parents=True, exist_ok=True)
        port = free_port()
        lines = ["Port %d" % port, "Listen 127.0.0.1", "Timeout %d" % timeout,
                 'PidFile "%s"' % (base / "tinyproxy.pid"),
                 'LogFile "%s"' % (base / "tinyproxy.log"),
                 "LogLevel Info", "MaxClients 50", "Allow 127.0.0.1"]
        if credentials is not None:
            lines.append("BasicAuth %s %s" % credentials)
        config = base / "tinyproxy.conf"
        config.write_text("\n".join(lines) + "\n")
        super().__init__([require_program("tinyproxy"), "-d", "-c", config],
                         base / "tinyproxy.out", port)
        self.credentials = credentials
        self.timeout = timeout
        self.events = base / "tinyproxy.log"

    def url(self, scheme="http", credentials=None):
        auth = "%s:%s@" % credentials if credentials else ""
        return "%s://%s127.0.0.1:%d" % (scheme, auth, self.port)

    def own_url(self):
        """The address with the proxy's own credentials, if it has any."""
        return self.url(credentials=self.credentials)

    def tunnels(self, target):
        """How many CONNECT requests for `target` (host:port) it has logged."""
        text = self.events.read_text(errors="replace") if self.events.exists() else ""
        return text.count("CONNECT %s HTTP/1.1" % target)


@contextlib.contextmanager
def running(server):
    server.start()
    try:
        yield server
    finally:
        server.stop()


# --- certificates and openssl s_server -------------------------------------------------

def openssl(*args, cwd):
    subprocess.run(["openssl", *[str(a) for a in args]], cwd=cwd, check=True,
                   capture_output=True, timeout=60)


# Elliptic-curve keys: quick to make, and served by every TLS stack.
NEW_KEY = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1")

CA_CONFIG = """\
[ca]
default_ca = tests
[tests]
dir = {dir}
database = {dir}/index.txt
new_certs_dir = {dir}
serial = {dir}/serial
default_md = sha256
policy = anything
copy_extensions = copy
unique_subject = no
[anything]
commonName = supplied
"""


class CertificateAuthority:
    """A CA of the tests' own, made with the openssl CLI, that issues server
    certificates with chosen names and validity."""

    def __init__(self, base):
        require_program("openssl")
        self.base = base
        base.mkdir(parents=True, exist_ok=True)
        self.cert, self.key = base / "ca.pem", base / "ca.key"
        openssl("req", "-x509", *NEW_KEY, "-nodes", "-days", "2",
                "-subj", "/CN=ml-tests CA", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                "-keyout", self.key, "-out", self.cert, cwd=base)
        (base / "index.txt").write_text("")
        (base / "serial").write_text("1000\n")
        self.config = base / "ca.cnf"
        self.config.write_text(CA_CONFIG.format(dir=base))

    def issue(self, name, names, start=None, end=None):
        """(certificate, key) for the subject alternative names `names`
        ("IP:127.0.0.1", "DNS:host"), valid from `start` to `end`
        (YYYYMMDDHHMMSSZ) or for a day from now."""
        key, csr, cert = (self.base / (name + ext) for ext in (".key", ".csr", ".pem"))
        openssl("req", "-new", *NEW_KEY, "-nodes", "-subj", "/CN=" + name,
                "-addext", "subjectAltName=" + ",".join(names), "-keyout", key, "-out", csr,
                cwd=self.base)
        validity = ["-startdate", start, "-enddate", end] if start else ["-days", "1"]
        openssl("ca", "-batch", "-notext", "-config", self.config, "-cert", self.cert,
                "-keyfile", self.key, "-in", csr, "-out", cert, *validity, cwd=self.base)
        return cert, key

    def self_signed(self, name, names):
        key, cert = self.base / (name + ".key"), self.base / (name + ".pem")
        openssl("req", "-x509", *NEW_KEY, "-nodes", "-days", "1", "-subj",
                "/CN=" + name, "-addext", "subjectAltName=" + ",".join(names),
                "-keyout", key, "-out", cert, cwd=self.base)
        return cert, key


class TlsServer(ServerProcess):
    """`openssl s_server -www` on 127.0.0.1 with a certificate and key;
    `client_ca` makes it demand a client certificate issued by that CA."""

    def __init__(self, base, cert, key, client_ca=None):
        port = free_port()
        args = ["openssl", "s_server", "-accept", "127.0.0.1:%d" % port, "-cert", cert,
                "-key", key, "-www"]
        if client_ca is not None:
            args += ["-Verify", "1", "-CAfile", client_ca]
        super().__init__(args, base / ("s_server-%d.log" % port), port)

    @property
    def url(self):
        return "https://127.0.0.1:%d" % self.port


# --- the S3 server ---------------------------------------------------------------------

S3_ACCESS_KEY = "S3RVER"      # the one account the server knows
S3_SECRET_KEY = "S3RVER"


class S3Server(ServerProcess):
    """The S3 server of the npm package @20minutes/s3rver on 127.0.0.1
    (plain HTTP, path-style), with its objects below `base`; it checks the
    Signature Version 4 of every request against its one account."""

    def __init__(self, base, buckets):
        node = require_program("node")
        if not (S3_SERVER_MODULES / "@20minutes" / "s3rver").is_dir():
            pytest.skip("the S3 server is not installed in %s (%s)"
                        % (S3_SERVER_MODULES.parent, INSTALL_HINT))
        port = free_port()
        env = dict(os.environ, NODE_PATH=str(S3_SERVER_MODULES))
        super().__init__([node, S3_SERVER_SCRIPT, base / "objects", port, *buckets],
                         base / "s3-server.log", port, env)

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.port

    def put(self, bucket, key, data):
        """Put an object, signed as any S3 client signs it."""
        import botocore.session
        from botocore.config import Config
        client = botocore.session.get_session().create_client(
            "s3", endpoint_url=self.url, region_name="us-east-1",
            aws_access_key_id=S3_ACCESS_KEY, aws_secret_access_key=S3_SECRET_KEY,
            config=Config(s3={"addressing_style": "path"}, retries={"max_attempts": 1}))
        client.put_object(Bucket=bucket, Key=key, Body=data)
