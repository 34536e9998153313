"""A local stand-in for the remote machine-learning service.

The sandbox keeps every resource in memory, serves the service's REST paths
over HTTPS on the loopback interface and offers test controls under
``/_sandbox/``.  ``sandbox/run`` starts it; see ``sandbox/README.md``.
"""
