"""What the relays on loopback share: an asyncio server that runs its loop in
a thread of its own, and the copy of bytes from one socket to another.

Used by the CONNECT proxy of the end-to-end tests (connect_proxy.py) and by
the delay relay of the benchmarks (bench/delay_relay.py, which puts this
folder on its path as the other benchmark scripts that borrow from the
tests do).
"""

import asyncio
import threading

PIECE = 65536


class ThreadedServer:
    """A TCP server on 127.0.0.1 (a free port, `port` once started) whose
    asyncio loop runs in a daemon thread, so that a synchronous caller can
    start it, use it and stop it.  A subclass serves each connection in
    `serve(reader, writer)`; the writer is closed after it."""

    what = "the server"   # for the error when it does not start

    def __init__(self):
        self.port = None
        self._loop = None
        self._server = None
        self._thread = None
        self._ready = threading.Event()
        self._tasks = set()

    def start(self, timeout=30):
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        if not self._ready.wait(timeout):
            raise RuntimeError("%s did not start" % self.what)
        return self

    def stop(self, timeout=30):
        """Stops listening, ends the connections being served and the loop."""
        if self._loop is not None:
            asyncio.run_coroutine_threadsafe(self._shutdown(), self._loop).result(timeout)
            self._loop.call_soon_threadsafe(self._loop.stop)
            self._thread.join(timeout)

    async def serve(self, reader, writer):
        raise NotImplementedError

    def _run(self):
        self._loop = asyncio.new_event_loop()
        asyncio.set_event_loop(self._loop)
        self._server = self._loop.run_until_complete(
            asyncio.start_server(self._serve, "127.0.0.1", 0))
        self.port = self._server.sockets[0].getsockname()[1]
        self._ready.set()
        self._loop.run_forever()
        self._loop.close()

    async def _shutdown(self):
        self._server.close()
        for task in list(self._tasks):
            task.cancel()
        await asyncio.gather(*self._tasks, return_exceptions=True)
        await self._server.wait_closed()

    async def _serve(self, reader, writer):
        task = asyncio.current_task()
        self._tasks.add(task)
        try:
            await self.serve(reader, writer)
        except (asyncio.CancelledError, ConnectionError, asyncio.IncompleteReadError,
                asyncio.LimitOverrunError):
            pass
        finally:
            self._tasks.discard(task)
            writer.close()


async def pump(source, sink, counted=None):
    """Copies what `source` gives (an asyncio reader, or anything with its
    `read`) to the writer `sink` until the source ends, then ends the sink's
    sending half.  `counted(n)` learns the size of every piece copied.  A
    failure of either side ends the copy."""
    try:
        while True:
            data = await source.read(PIECE)
            if not data:
                break
            if counted is not None:
                counted(len(data))
            sink.write(data)
            await sink.drain()
    except OSError:
        pass
    finally:
        try:
            if sink.can_write_eof():
                sink.write_eof()
        except (OSError, RuntimeError):
            pass
