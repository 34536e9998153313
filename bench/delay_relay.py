"""A TCP relay on loopback that adds a round-trip time.

Loopback has no delay and this kernel has no netem, so the relay holds every
chunk it forwards for half the round trip in each direction, in order. A
new connection's first chunk from the client is held one round trip longer:
the time the TCP handshake would have taken before the client could send.
It counts the connections it accepted.

    relay = DelayRelay(target_port, rtt=0.1).start()
    ... connect to 127.0.0.1:relay.port ...
    relay.stop()

The server's thread and the copying are those of the tests' CONNECT proxy
(tests/e2e/socket_relay.py).
"""

import asyncio
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "e2e"))
from socket_relay import PIECE, ThreadedServer, pump  # noqa: E402


class DelayRelay(ThreadedServer):
    what = "the delay relay"

    def __init__(self, target_port, rtt, target_host="127.0.0.1"):
        super().__init__()
        self.target = (target_host, target_port)
        self.rtt = rtt
        self.connections = 0

    def reset_count(self):
        self.connections = 0

    async def serve(self, client_reader, client_writer):
        self.connections += 1
        try:
            up_reader, up_writer = await asyncio.open_connection(*self.target)
        except OSError:
            return
        half = self.rtt / 2
        held = [Held(client_reader, half, first_extra=self.rtt), Held(up_reader, half)]
        try:
            await asyncio.gather(pump(held[0], up_writer), pump(held[1], client_writer),
                                 return_exceptions=True)
        finally:
            for reader in held:
                reader.close()
            up_writer.close()


class Held:
    """A reader that reads ahead from `reader` and gives out each chunk
    `delay` seconds after it arrived (the first one `first_extra` later
    still), in order; a failed read is the end."""

    def __init__(self, reader, delay, first_extra=0.0):
        self._queue = asyncio.Queue()
        self._filler = asyncio.ensure_future(self._fill(reader, delay, first_extra))

    async def _fill(self, reader, delay, extra):
        data = True
        while data:
            try:
                data = await reader.read(PIECE)
            except OSError:
                data = b""
            self._queue.put_nowait((time.monotonic() + delay + extra, data))
            extra = 0.0

    async def read(self, size=-1):
        due, data = await self._queue.get()
        wait = due - time.monotonic()
        if wait > 0:
            await asyncio.sleep(wait)
        return data

    def close(self):
        self._filler.cancel()
