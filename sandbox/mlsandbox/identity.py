"""Token endpoint and the bearer-token check of every other /v3/ path."""

import base64
import binascii
import secrets

from aiohttp import web

from . import responses
from .responses import ApiError

TOKEN_PATH = "/v3/identity/token"


def basic_credentials(request):
    """(user, password) from a Basic Authorization header, or None."""
    header = request.headers.get("Authorization", "")
    scheme, _, value = header.partition(" ")
    if scheme.lower() != "basic" or not value:
        return None
    try:
        decoded = base64.b64decode(value.strip(), validate=True).decode("utf-8")
    except (binascii.Error, UnicodeDecodeError):
        return None
    user, sep, password = decoded.partition(":")
    if not sep:
        return None
    return user, password


def check_bearer(request, state):
    header = request.headers.get("Authorization")
    if not header:
        raise ApiError(401, "missing_token", "Authorization header with a bearer token is required.")
    scheme, _, token = header.partition(" ")
    if scheme != "Bearer" or not token:
        raise ApiError(401, "invalid_authorization", "Authorization must be 'Bearer <token>'.")
    if token not in state.tokens:
        raise ApiError(401, "invalid_token", "The bearer token is invalid or has expired.")


def setup(app, state):
    async def token(request):
        creds = basic_credentials(request)
        if creds is None:
            raise ApiError(401, "missing_credentials",
                           "Basic authentication with the user name and password is required.",
                           headers={"WWW-Authenticate": 'Basic realm="ml-sandbox"'})
        if creds != (state.config.username, state.config.password):
            raise ApiError(401, "invalid_credentials", "The user name or password is incorrect.",
                           headers={"WWW-Authenticate": 'Basic realm="ml-sandbox"'})
        value = state.config.token or secrets.token_urlsafe(32)
        state.tokens.add(value)
        return responses.json_response({"token": value})

    app.router.add_get(TOKEN_PATH, token)

    @web.middleware
    async def bearer_middleware(request, handler):
        if request.path.startswith("/v3/") and request.path != TOKEN_PATH:
            check_bearer(request, state)
        return await handler(request)

    app.middlewares.append(bearer_middleware)
