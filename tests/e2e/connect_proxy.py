"""A small HTTP CONNECT proxy for the end-to-end tests.

It listens on 127.0.0.1, answers ``CONNECT host:port`` by opening a tunnel
to that port on loopback (it never connects anywhere else: ``localhost``,
``*.localhost``, 127.0.0.0/8 and ::1 only), and records every request it
gets: the method, the target, the ``Host`` and ``Proxy-Authorization``
fields, its answer and the bytes it carried each way.  A test can make it
demand credentials (answered with 407 otherwise) or refuse chosen requests
with a status of its choice, or hang up on them without an answer.

It runs its own asyncio loop in a thread (socket_relay.ThreadedServer);
``start()`` and ``stop()`` are called by the test fixture.
"""

import asyncio
import base64
import ipaddress
import threading

from socket_relay import ThreadedServer, pump

REASONS = {200: "Connection established", 403: "Forbidden", 404: "Not Found",
           407: "Proxy Authentication Required", 501: "Not Implemented", 502: "Bad Gateway",
           503: "Service Unavailable"}
MAX_HEAD = 64 * 1024


def loopback_target(host):
    """The address to connect to for a CONNECT host, or None when the host
    is not a loopback one."""
    if host.startswith("[") and host.endswith("]"):
        host = host[1:-1]
    name = host.lower().rstrip(".")
    if name == "localhost" or name.endswith(".localhost"):
        return "127.0.0.1"
    try:
        address = ipaddress.ip_address(host)
    except ValueError:
        return None
    return str(address) if address.is_loopback else None


def split_target(target):
    """("host", port) of a CONNECT target "host:port" or "[v6]:port"."""
    host, sep, port = target.rpartition(":")
    if not sep or not port.isdigit() or not host:
        return None
    return host, int(port)


class ConnectProxy(ThreadedServer):
    what = "the CONNECT proxy"

    def __init__(self):
        super().__init__()
        self.seen = []              # one dict per request, in arrival order
        self.credentials = None     # (user, password) demanded, or None
        self.refusals = {}          # request index -> status (0: hang up, -1: never answer)
        self._lock = threading.Lock()

    # --- control, from the test's thread -------------------------------------------

    def url(self, user=None, password=None, host="127.0.0.1"):
        """The proxy's address, with percent-encoded credentials when given."""
        from urllib.parse import quote
        auth = ""
        if user is not None:
            auth = quote(user, safe="")
            if password is not None:
                auth += ":" + quote(password, safe="")
            auth += "@"
        return "http://%s%s:%d" % (auth, host, self.port)

    def demand(self, user, password):
        self.credentials = (user, password)

    def refuse(self, index, status):
        """Answer the request with this index (0-based, counted from the last
        clear()) with `status`; 0 hangs up without an answer, -1 never
        answers."""
        self.refusals[index] = status

    def clear(self):
        with self._lock:
            self.seen = []
            self.refusals = {}

    def requests(self):
        with self._lock:
            return [dict(entry) for entry in self.seen]

    def targets(self):
        return [entry["target"] for entry in self.requests()]

    # --- the loop --------------------------------------------------------------------

    def _expected_authorization(self):
        if self.credentials is None:
            return None
        user, password = self.credentials
        return "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()

    async def serve(self, reader, writer):
        head = await reader.readuntil(b"\r\n\r\n")
        if len(head) > MAX_HEAD:
            return
        lines = head.decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        method, target = (parts[0], parts[1]) if len(parts) >= 3 else ("", "")
        fields = {}
        for line in lines[1:]:
            name, sep, value = line.partition(":")
            if sep:
                fields.setdefault(name.strip().lower(), value.strip())
        entry = {"method": method, "target": target, "host": fields.get("host"),
                 "proxy_authorization": fields.get("proxy-authorization"),
                 "status": None, "up": 0, "down": 0}
        with self._lock:
            index = len(self.seen)
            self.seen.append(entry)
            refusal = self.refusals.get(index)

        where = split_target(target) if method == "CONNECT" else None
        address = loopback_target(where[0]) if where else None
        if refusal == 0:
            entry["status"] = 0
            return
        if refusal == -1:
            entry["status"] = -1
            while await reader.read(65536):
                pass
            return
        if refusal is not None:
            status = refusal
        elif method != "CONNECT":
            status = 501
        elif where is None or address is None:
            status = 403
        elif (self.credentials is not None
              and entry["proxy_authorization"] != self._expected_authorization()):
            status = 407
        else:
            status = 200
        if status != 200:
            entry["status"] = status
            extra = 'Proxy-Authenticate: Basic realm="tests"\r\n' if status == 407 else ""
            writer.write(("HTTP/1.1 %d %s\r\n%sContent-Length: 0\r\nConnection: close\r\n\r\n"
                          % (status, REASONS.get(status, "Refused"), extra)).encode("latin-1"))
            await writer.drain()
            return
        try:
            up_reader, up_writer = await asyncio.open_connection(address, where[1])
        except OSError:
            entry["status"] = 502
            writer.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            await writer.drain()
            return
        entry["status"] = 200
        writer.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        await writer.drain()
        try:
            await asyncio.gather(pump(reader, up_writer, lambda n: self._carried(entry, "up", n)),
                                 pump(up_reader, writer, lambda n: self._carried(entry, "down", n)))
        finally:
            up_writer.close()

    @staticmethod
    def _carried(entry, direction, size):
        entry[direction] += size
