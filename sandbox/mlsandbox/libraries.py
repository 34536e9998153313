"""Libraries: custom code packages (gzip archives) for scoring time."""

import copy

from . import assets, responses
from .responses import bad_request, nonempty_text, object_member

BASE = "/v3/libraries"
FAMILY = "libraries"
GZIP = "application/gzip"


def check_library(entity):
    nonempty_text(entity, "name", "the library")
    nonempty_text(entity, "version", "the library")
    platform = object_member(entity, "platform", "the library")
    nonempty_text(platform, "name", "platform")
    versions = platform.get("versions")
    if (not isinstance(versions, list) or not versions
            or not all(isinstance(v, str) and v for v in versions)):
        raise bad_request("'platform.versions' must be a non-empty list of strings.")
    if "description" in entity and not isinstance(entity["description"], str):
        raise bad_request("'description' must be a string.")


def make_library(state, doc, guid=None, created_at=None):
    entity = copy.deepcopy(doc)
    entity.setdefault("description", "")
    item = responses.resource(state.base_url, BASE + "/{guid}", entity, guid=guid, created_at=created_at)
    entity["content_url"] = item["metadata"]["url"] + "/content"
    return item


def setup(app, state):
    assets.add_document_routes(app, state, BASE, FAMILY, "Library", check_library, make_library,
                               content_type=GZIP)
