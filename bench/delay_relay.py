"""A TCP relay on loopback that adds a round-trip time.

Loopback has no delay and this kernel has no netem, so the relay holds every
chunk it forwards for half the round trip in each direction, in order. A
new connection's first chunk from the client is held one round trip longer:
the time the TCP handshake would have taken before the client could send.
It counts the connections it accepted.

    relay = DelayRelay(target_port, rtt=0.1).start()
    ... connect to 127.0.0.1:relay.port ...
    relay.stop()
"""

import asyncio
import threading
import time


class DelayRelay:
    def __init__(self, target_port, rtt, target_host="127.0.0.1"):
        self.target = (target_host, target_port)
        self.rtt = rtt
        self.port = None
        self.connections = 0
        self._loop = None
        self._server = None
        self._thread = None
        self._ready = threading.Event()

    def start(self):
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        if not self._ready.wait(10):
            raise RuntimeError("the delay relay did not start")
        return self

    def stop(self):
        if self._loop is not None:
            self._loop.call_soon_threadsafe(self._loop.stop)
            self._thread.join(10)

    def reset_count(self):
        self.connections = 0

    def _run(self):
        self._loop = asyncio.new_event_loop()
        asyncio.set_event_loop(self._loop)
        self._server = self._loop.run_until_complete(
            asyncio.start_server(self._serve, "127.0.0.1", 0))
        self.port = self._server.sockets[0].getsockname()[1]
        self._ready.set()
        try:
            self._loop.run_forever()
        finally:
            self._server.close()
            tasks = asyncio.all_tasks(self._loop)
            for task in tasks:
                task.cancel()
            self._loop.run_until_complete(asyncio.gather(*tasks, return_exceptions=True))
            self._loop.close()

    async def _serve(self, client_reader, client_writer):
        self.connections += 1
        try:
            up_reader, up_writer = await asyncio.open_connection(*self.target)
        except OSError:
            client_writer.close()
            return
        half = self.rtt / 2
        await asyncio.gather(
            self._pump(client_reader, up_writer, half, first_extra=self.rtt),
            self._pump(up_reader, client_writer, half, first_extra=0.0),
            return_exceptions=True)
        for writer in (client_writer, up_writer):
            writer.close()

    async def _pump(self, reader, writer, delay, first_extra):
        """Forwards what `reader` gives to `writer`, each chunk `delay` seconds
        after it arrived (the first one `first_extra` later still)."""
        queue = asyncio.Queue()

        async def deliver():
            while True:
                due, data = await queue.get()
                wait = due - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                if data is None:
                    try:
                        writer.write_eof()
                    except (OSError, RuntimeError):
                        writer.close()
                    return
                writer.write(data)
                await writer.drain()

        sender = asyncio.ensure_future(deliver())
        extra = first_extra
        try:
            while True:
                data = await reader.read(65536)
                queue.put_nowait((time.monotonic() + delay + extra, data or None))
                extra = 0.0
                if not data:
                    break
            await sender
        except (OSError, asyncio.CancelledError):
            writer.close()
        finally:
            if not sender.done():
                sender.cancel()
                await asyncio.gather(sender, return_exceptions=True)
