"""Numbers for the client connections the sandbox serves, so that a request
log can tell which requests travelled on one connection."""

import itertools
import weakref

_numbers = weakref.WeakKeyDictionary()
_peers = {}
_next = itertools.count(1)


def connection_of(request):
    """The number of the connection `request` arrived on: the same for every
    request of one connection, never given to another while this process
    runs."""
    transport = request.transport
    if transport is None:
        return None
    try:
        number = _numbers.get(transport)
        if number is None:
            number = _numbers[transport] = next(_next)
        return number
    except TypeError:  # a transport without weak references: its peer address
        key = (id(transport), transport.get_extra_info("peername"))
        if key not in _peers:
            _peers[key] = next(_next)
        return _peers[key]
