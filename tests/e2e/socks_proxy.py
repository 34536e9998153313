"""A small SOCKS5 proxy (RFC 1928, with RFC 1929's user name and password)
for the end-to-end tests, and a black hole.

SocksProxy listens on 127.0.0.1 and tunnels CONNECT requests to loopback
addresses only (127.0.0.0/8, ::1, and the names localhost and *.localhost,
which it resolves itself).  It records each request: the address type the
client used ("ipv4", "ipv6" or "name"), the host and port asked for, the user
name given, and whether the tunnel was opened.  A test can make it demand a
user name and password.

BlackHole accepts connections, reads what comes and never answers.

Both run their asyncio loop in a thread (socket_relay.ThreadedServer).
"""

import asyncio
import ipaddress
import struct
import threading

from connect_proxy import loopback_target
from socket_relay import ThreadedServer, pump


class SocksProxy(ThreadedServer):
    what = "the SOCKS5 proxy"

    def __init__(self):
        super().__init__()
        self.seen = []
        self.credentials = None   # (user, password) demanded, or None
        self._lock = threading.Lock()

    def url(self, scheme="socks5", user=None, password=None):
        auth = "" if user is None else "%s:%s@" % (user, password or "")
        return "%s://%s127.0.0.1:%d" % (scheme, auth, self.port)

    def demand(self, user, password):
        self.credentials = (user, password)

    def requests(self):
        with self._lock:
            return [dict(entry) for entry in self.seen]

    async def _login(self, reader, writer):
        """The method negotiation and, when demanded, the login; the user
        name given, or None."""
        version, count = await reader.readexactly(2)
        methods = await reader.readexactly(count)
        if version != 5:
            return False, None
        wanted = 2 if self.credentials else 0
        if wanted not in methods:
            writer.write(b"\x05\xff")
            return False, None
        writer.write(bytes([5, wanted]))
        if not wanted:
            return True, None
        _, size = await reader.readexactly(2)
        user = (await reader.readexactly(size)).decode("utf-8", "replace")
        size = (await reader.readexactly(1))[0]
        password = (await reader.readexactly(size)).decode("utf-8", "replace")
        accepted = (user, password) == self.credentials
        writer.write(b"\x01\x00" if accepted else b"\x01\x01")
        return accepted, user

    async def serve(self, reader, writer):
        accepted, user = await self._login(reader, writer)
        if not accepted:
            await writer.drain()
            return
        _, command, _, kind = await reader.readexactly(4)
        if kind == 1:
            host, kind_name = str(ipaddress.IPv4Address(await reader.readexactly(4))), "ipv4"
        elif kind == 4:
            host, kind_name = str(ipaddress.IPv6Address(await reader.readexactly(16))), "ipv6"
        else:
            size = (await reader.readexactly(1))[0]
            host, kind_name = (await reader.readexactly(size)).decode("latin-1"), "name"
        port = struct.unpack("!H", await reader.readexactly(2))[0]
        entry = {"kind": kind_name, "host": host, "port": port, "user": user, "opened": False}
        with self._lock:
            self.seen.append(entry)
        address = loopback_target(host)
        reply = 0 if command == 1 and address else 2
        up_writer = None
        if reply == 0:
            try:
                up_reader, up_writer = await asyncio.open_connection(address, port)
            except OSError:
                reply = 5
        writer.write(bytes([5, reply, 0, 1, 0, 0, 0, 0, 0, 0]))
        await writer.drain()
        if reply != 0:
            return
        entry["opened"] = True
        try:
            await asyncio.gather(pump(reader, up_writer), pump(up_reader, writer))
        finally:
            up_writer.close()


class BlackHole(ThreadedServer):
    what = "the black hole"

    async def serve(self, reader, writer):
        while await reader.read(65536):
            pass
