"""Real third-party servers between the plugin and the sandbox: nginx (the
Debian package) as a TLS front end.

- ``TestCA``: a private CA made with the openssl command-line tool, and
  server certificates it signs for 127.0.0.1 and localhost.
- ``NginxFront``: nginx on two free loopback ports, started and stopped by
  the tests, with its configuration, pid file, logs and temporary files in a
  directory of its own.  The first port fronts the service (requests and
  the WebSocket stream), the second the object store's HTTPS listener with
  the ``Host`` field kept as the client sent it, so that the store's
  Signature Version 4 check sees what the plugin signed.  nginx speaks TLS
  to both with the sandbox's CA and checks the sandbox's certificate.
- ``FRONT_ENDS``: the front-end variants the tests run through.

It runs as root (workers as "nobody", the directory readable by them) and
as any other user (no ``user`` directive, nothing outside the directory).
"""

import dataclasses
import grp
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.parse
from pathlib import Path

START_DEADLINE = 20
STOP_GRACE = 10
BIND_ATTEMPTS = 5


def _openssl(*args, cwd=None):
    proc = subprocess.run(["openssl", *args], cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], proc.stderr.decode(errors="replace")))


def _new_key(path):
    _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", str(path))
    os.chmod(path, 0o600)


class TestCA:
    """A CA of the tests' own in `directory` (ca.pem, ca.key)."""

    __test__ = False    # not a test class, whatever its name

    def __init__(self, directory, name="ML Tests Front End CA"):
        self.directory = Path(directory)
        self.cert = self.directory / "ca.pem"
        self.key = self.directory / "ca.key"
        _new_key(self.key)
        _openssl("req", "-x509", "-new", "-key", str(self.key), "-sha256", "-days", "2",
                 "-subj", "/O=ML Tests/CN=%s" % name,
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                 "-addext", "subjectKeyIdentifier=hash",
                 "-out", str(self.cert))

    def issue(self, stem, names="IP:127.0.0.1,DNS:localhost"):
        """A server key and certificate (stem.key, stem.pem) for `names`."""
        key, cert = self.directory / (stem + ".key"), self.directory / (stem + ".pem")
        csr, ext = self.directory / (stem + ".csr"), self.directory / (stem + ".ext")
        _new_key(key)
        ext.write_text("basicConstraints=critical,CA:FALSE\n"
                       "keyUsage=critical,digitalSignature,keyEncipherment\n"
                       "extendedKeyUsage=serverAuth\n"
                       "subjectAltName=%s\n"
                       "authorityKeyIdentifier=keyid:always\n" % names)
        _openssl("req", "-new", "-key", str(key), "-subj", "/O=ML Tests/CN=127.0.0.1",
                 "-out", str(csr))
        _openssl("x509", "-req", "-in", str(csr), "-CA", str(self.cert), "-CAkey", str(self.key),
                 "-CAcreateserial", "-CAserial", str(self.directory / "ca.srl"), "-days", "2",
                 "-sha256", "-extfile", str(ext), "-out", str(cert))
        return cert, key


# --- the variants ---------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class FrontEnd:
    """One nginx set-up: what `listen` adds, its TLS versions, directives for
    the http block, and what the access log must show of every request it
    passed."""
    listen: str = ""
    ssl_protocols: str = "TLSv1.2 TLSv1.3"     # nginx 1.22 leaves TLS 1.3 out by default
    directives: str = ""
    protocol: str = None        # the HTTP version of every request but the upgrade
    one_request_per_connection: bool = False

    @property
    def tls(self):
        """The TLS version of every connection, when only one is allowed."""
        versions = self.ssl_protocols.split()
        return versions[0] if len(versions) == 1 else None


FRONT_ENDS = {
    "http1.1": FrontEnd(protocol="HTTP/1.1"),             # no h2 offered by ALPN
    "http2": FrontEnd(listen=" http2", protocol="HTTP/2.0"),  # the stream's upgrade stays HTTP/1.1
    "tls1.2": FrontEnd(ssl_protocols="TLSv1.2"),
    "tls1.3": FrontEnd(ssl_protocols="TLSv1.3"),
    "body-64k": FrontEnd(directives="client_max_body_size 64k;"),      # larger bodies get 413
    # a proxied connection silent for 3 s is closed, WebSocket streams included
    "read-timeout-3s": FrontEnd(directives="proxy_read_timeout 3s;"),
    # the connection closes after each reply
    "keepalive-1": FrontEnd(directives="keepalive_requests 1;", one_request_per_connection=True),
}

READ_TIMEOUT = 3    # seconds, the proxy_read_timeout of "read-timeout-3s"


# --- nginx ------------------------------------------------------------------------

def nginx_binary():
    """The nginx program, or None when it is not installed."""
    return shutil.which("nginx", path=os.pathsep.join(
        [os.environ.get("PATH", ""), "/usr/sbin", "/usr/local/sbin"]))


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _worker_user():
    """The `user` directive: workers of a master running as root run as
    "nobody" (root where there is none); for any other user nginx cannot
    switch and needs none."""
    if os.geteuid() != 0:
        return ""
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        return "user root;"
    return "user %s %s;" % (nobody.pw_name, grp.getgrgid(nobody.pw_gid).gr_name)


CONFIG = """\
daemon off;
master_process on;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log info;
{user}
events {{ worker_connections 128; }}
http {{
  log_format lines escape=json '{{"port":$server_port,"protocol":"$server_protocol",'
      '"tls":"$ssl_protocol","connection":$connection,"requests":$connection_requests,'
      '"method":"$request_method","uri":"$request_uri","status":$status,'
      '"host":"$http_host","length":$request_length}}';
  access_log {dir}/access.log lines;
  client_body_temp_path {dir}/temp/body;
  proxy_temp_path {dir}/temp/proxy;
  fastcgi_temp_path {dir}/temp/fastcgi;
  uwsgi_temp_path {dir}/temp/uwsgi;
  scgi_temp_path {dir}/temp/scgi;
  ssl_certificate {dir}/front.pem;
  ssl_certificate_key {dir}/front.key;
  ssl_protocols {ssl_protocols};
  map $http_upgrade $connection_upgrade {{ default upgrade; '' close; }}
  proxy_http_version 1.1;
  proxy_set_header Host $http_host;
  proxy_ssl_verify on;
  proxy_ssl_trusted_certificate {upstream_ca};
  proxy_ssl_name localhost;
  {directives}
  server {{
    listen 127.0.0.1:{service_port} ssl{listen};
    location / {{
      proxy_pass {service};
      proxy_set_header Upgrade $http_upgrade;
      proxy_set_header Connection $connection_upgrade;
    }}
  }}
  server {{
    listen 127.0.0.1:{store_port} ssl{listen};
    location / {{ proxy_pass {store}; }}
  }}
}}
"""


class NginxFront:
    """nginx in front of one sandbox, as set up by a FrontEnd.

    `url` and `store_url` are the addresses the plugin is given; `ca_file`
    is the CA of nginx's certificate, the only one the plugin needs to
    trust when everything it sends goes through nginx."""

    def __init__(self, front_end, sandbox_env, object_store_https):
        self.front_end = front_end
        self.sandbox_env = dict(sandbox_env)
        self.service = self.sandbox_env["ML_ENV"]
        self.store = object_store_https
        self.dir = Path(tempfile.mkdtemp(prefix="ml-nginx-", dir="/tmp"))
        os.chmod(self.dir, 0o755)       # the workers run as "nobody" under root
        (self.dir / "temp").mkdir()
        self.ca = TestCA(self.dir)
        self.ca.issue("front")
        self.proc = None
        self.service_port = self.store_port = None

    @property
    def url(self):
        return "https://127.0.0.1:%d" % self.service_port

    @property
    def store_url(self):
        return "https://127.0.0.1:%d" % self.store_port

    @property
    def ca_file(self):
        return str(self.ca.cert)

    def env(self):
        """The plugin's variables for going through nginx: the service, the
        probe and the CA; the sandbox's own CA is not trusted."""
        return dict(self.sandbox_env, ML_ENV=self.url, ML_PROBE_URL=self.url + "/_sandbox/probe",
                    SSL_CERT_FILE=self.ca_file, SSL_CERT_DIR=None, CURL_CA_BUNDLE=None)

    # --- life ------------------------------------------------------------------

    def start(self):
        binary = nginx_binary()
        for _ in range(BIND_ATTEMPTS):
            self.service_port, self.store_port = _free_port(), _free_port()
            self._write_config()
            self.proc = subprocess.Popen(
                [binary, "-p", str(self.dir), "-c", str(self.dir / "nginx.conf"),
                 "-e", str(self.dir / "error.log")],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)
            if self._wait_ready():
                return self
            in_use = "Address already in use" in self.error_log()
            self.stop(remove=False)
            if not in_use:
                break
        raise RuntimeError("nginx did not start; its error log:\n" + self.error_log())

    def stop(self, remove=True):
        """Stop nginx (TERM: a fast shutdown; KILL to its process group after
        a grace time) and remove its directory."""
        if self.proc is not None:
            if self.proc.poll() is None:
                self.proc.send_signal(signal.SIGTERM)
                try:
                    self.proc.wait(timeout=STOP_GRACE)
                except subprocess.TimeoutExpired:
                    os.killpg(self.proc.pid, signal.SIGKILL)
                    self.proc.wait()
            self.proc = None
        if remove:
            shutil.rmtree(self.dir, ignore_errors=True)

    def _write_config(self):
        upstream = "https://127.0.0.1:%d"
        (self.dir / "nginx.conf").write_text(CONFIG.format(
            dir=self.dir, user=_worker_user(), upstream_ca=self.sandbox_env["SSL_CERT_FILE"],
            ssl_protocols=self.front_end.ssl_protocols, directives=self.front_end.directives,
            listen=self.front_end.listen,
            service_port=self.service_port, store_port=self.store_port,
            service=upstream % urllib.parse.urlsplit(self.service).port,
            store=upstream % urllib.parse.urlsplit(self.store).port))

    def _wait_ready(self):
        deadline = time.monotonic() + START_DEADLINE
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            if all(_accepts(port) for port in (self.service_port, self.store_port)):
                return True
            time.sleep(0.05)
        return False

    # --- what it saw -----------------------------------------------------------

    def error_log(self):
        try:
            return (self.dir / "error.log").read_text(errors="replace")
        except OSError:
            return ""

    def log_mark(self):
        """A mark in the access log; entries(mark) gives what came after it."""
        try:
            return (self.dir / "access.log").stat().st_size
        except FileNotFoundError:
            return 0

    def entries(self, mark=0):
        """The access log's entries (dicts, see log_format) after `mark`."""
        try:
            with open(self.dir / "access.log", "rb") as log:
                log.seek(mark)
                text = log.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return []
        return [json.loads(line) for line in text.splitlines() if line.strip()]


def _accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False
