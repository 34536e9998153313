"""Checking AWS Signature Version 4 on requests to the object store.

The signature is recomputed with botocore's own S3 signer over what arrived:
the method, the raw path (exactly as sent, "//" and percent-encoding kept),
the raw query, the headers the client names in ``SignedHeaders`` with their
received values, the ``x-amz-content-sha256`` value and the request time,
with the secret of the access key id and the region and service of the
credential scope.  S3 does not normalise the path, and neither does this.
"""

import datetime
import email.utils
import hashlib
import re

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.compat import HTTPHeaders
from botocore.credentials import Credentials

ALGORITHM = "AWS4-HMAC-SHA256"
TIME_FORMAT = "%Y%m%dT%H%M%SZ"
MAX_SKEW = datetime.timedelta(minutes=15)
UNSIGNED_PAYLOAD = "UNSIGNED-PAYLOAD"
_SHA256_RE = re.compile(r"[0-9a-f]{64}")


class AuthError(Exception):
    """A refused request: S3's status, error code, message and extra members
    of the error document (name -> text, in order)."""

    def __init__(self, status, code, message, **extra):
        super().__init__(message)
        self.status = status
        self.code = code
        self.message = message
        self.extra = extra


class _Recompute(S3SigV4Auth):
    """botocore's S3 signer, fed the received signed headers instead of
    choosing its own."""

    def __init__(self, credentials, service, region, signed_headers):
        super().__init__(credentials, service, region)
        self._received = signed_headers

    def headers_to_sign(self, request):
        headers = HTTPHeaders()
        for name, values in self._received:
            for value in values:
                headers[name] = value
        return headers


def parse_authorization(header):
    """(access key id, date, region, service, terminator, signed header names,
    signature) from an ``Authorization: AWS4-HMAC-SHA256 ...`` value."""
    scheme, _, rest = header.strip().partition(" ")
    if scheme != ALGORITHM:
        if scheme == "AWS":
            raise AuthError(400, "InvalidRequest",
                            "The authorization mechanism you have provided is not supported. "
                            "Please use AWS4-HMAC-SHA256.")
        raise AuthError(400, "AuthorizationHeaderMalformed",
                        "The authorization header is malformed; the authorization header "
                        "requires three components: Credential, SignedHeaders, and Signature.")
    fields = {}
    for part in rest.split(","):
        name, sep, value = part.strip().partition("=")
        if sep:
            fields[name.strip()] = value.strip()
    if not all(fields.get(k) for k in ("Credential", "SignedHeaders", "Signature")):
        raise AuthError(400, "AuthorizationHeaderMalformed",
                        "The authorization header is malformed; the authorization header "
                        "requires three components: Credential, SignedHeaders, and Signature.")
    scope = fields["Credential"].split("/")
    if len(scope) != 5 or not all(scope):
        raise AuthError(400, "AuthorizationHeaderMalformed",
                        "The authorization header is malformed; the Credential is mal-formed; "
                        "expecting \"<YOUR-AKID>/YYYYMMDD/REGION/SERVICE/aws4_request\".")
    names = fields["SignedHeaders"].split(";")
    return scope[0], scope[1], scope[2], scope[3], scope[4], names, fields["Signature"]


def request_time(headers):
    """The signing time as SigV4 text (from X-Amz-Date, else Date)."""
    value = headers.get("x-amz-date")
    if value is not None:
        try:
            datetime.datetime.strptime(value, TIME_FORMAT)
        except ValueError:
            raise AuthError(403, "AccessDenied",
                            "AWS authentication requires a valid Date or x-amz-date header")
        return value
    value = headers.get("date")
    if value is not None:
        try:
            moment = email.utils.parsedate_to_datetime(value)
        except (TypeError, ValueError):
            moment = None
        if moment is not None:
            if moment.tzinfo is not None:
                moment = moment.astimezone(datetime.timezone.utc).replace(tzinfo=None)
            return moment.strftime(TIME_FORMAT)
    raise AuthError(403, "AccessDenied", "AWS authentication requires a valid Date or x-amz-date header")


def verify(method, raw_path, raw_query, headers, body, secrets_of, expected_region=None):
    """Check one request's signature; return the access key id on success,
    raise AuthError otherwise.

    headers: a case-insensitive multi-dict (aiohttp's request.headers).
    secrets_of(access_key_id): the secrets accepted for that key id (empty
    when the key id is unknown).  expected_region: the store's region, or
    None to accept the region of any credential scope.
    """
    authorization = headers.get("authorization")
    if authorization is None:
        raise AuthError(403, "AccessDenied", "Access Denied")
    key_id, date, region, service, terminator, names, provided = parse_authorization(authorization)
    secrets = list(secrets_of(key_id))
    if not secrets:
        raise AuthError(403, "InvalidAccessKeyId",
                        "The AWS Access Key Id you provided does not exist in our records.",
                        AWSAccessKeyId=key_id)
    if service != "s3":
        raise AuthError(400, "AuthorizationHeaderMalformed",
                        "The authorization header is malformed; incorrect service \"%s\". "
                        "This endpoint belongs to \"s3\"." % service)
    if terminator != "aws4_request":
        raise AuthError(400, "AuthorizationHeaderMalformed",
                        "The authorization header is malformed; incorrect terminal \"%s\". "
                        "This endpoint uses \"aws4_request\"." % terminator)
    if expected_region is not None and region != expected_region:
        raise AuthError(400, "AuthorizationHeaderMalformed",
                        "The authorization header is malformed; the region '%s' is wrong; "
                        "expecting '%s'" % (region, expected_region), Region=expected_region)
    timestamp = request_time(headers)
    if timestamp[:8] != date:
        raise AuthError(400, "AuthorizationHeaderMalformed",
                        "The authorization header is malformed; Invalid credential date. "
                        "Date is not the same as X-Amz-Date.")
    now = datetime.datetime.utcnow()
    moment = datetime.datetime.strptime(timestamp, TIME_FORMAT)
    if abs(now - moment) > MAX_SKEW:
        raise AuthError(403, "RequestTimeTooSkewed",
                        "The difference between the request time and the current time is too large.",
                        RequestTime=timestamp, ServerTime=now.strftime("%Y-%m-%dT%H:%M:%SZ"),
                        MaxAllowedSkewMilliseconds="900000")
    payload_hash = headers.get("x-amz-content-sha256")
    if payload_hash is None:
        raise AuthError(400, "InvalidRequest",
                        "Missing required header for this request: x-amz-content-sha256")
    lowered = [n.lower() for n in names]
    unsigned = sorted({k.lower() for k in headers.keys()
                       if k.lower().startswith("x-amz-") and k.lower() not in lowered})
    if "host" not in lowered:
        unsigned = ["host"] + unsigned
    if unsigned:
        raise AuthError(403, "AccessDenied",
                        "There were headers present in the request which were not signed",
                        HeadersNotSigned=", ".join(unsigned))

    signed = [(name, headers.getall(name, [""])) for name in names]
    request = AWSRequest(method=method, url="http://object-store" + raw_path
                         + ("?" + raw_query if raw_query else ""))
    request.headers["X-Amz-Content-SHA256"] = payload_hash
    request.context["timestamp"] = timestamp
    canonical = string_to_sign = None
    for secret in secrets:
        signer = _Recompute(Credentials(key_id, secret), service, region, signed)
        canonical = signer.canonical_request(request)
        string_to_sign = signer.string_to_sign(request, canonical)
        if signer.signature(string_to_sign, request) == provided:
            break
    else:
        raise AuthError(403, "SignatureDoesNotMatch",
                        "The request signature we calculated does not match the signature you "
                        "provided. Check your key and signing method.",
                        AWSAccessKeyId=key_id, StringToSign=string_to_sign,
                        SignatureProvided=provided,
                        StringToSignBytes=" ".join("%02x" % b for b in string_to_sign.encode()),
                        CanonicalRequest=canonical,
                        CanonicalRequestBytes=" ".join("%02x" % b for b in canonical.encode()))

    if payload_hash != UNSIGNED_PAYLOAD:
        if not _SHA256_RE.fullmatch(payload_hash):
            raise AuthError(400, "InvalidArgument",
                            "x-amz-content-sha256 must be UNSIGNED-PAYLOAD or a valid sha256 value.",
                            ArgumentName="x-amz-content-sha256", ArgumentValue=payload_hash)
        computed = hashlib.sha256(body).hexdigest()
        if computed != payload_hash:
            raise AuthError(400, "XAmzContentSHA256Mismatch",
                            "The provided 'x-amz-content-sha256' header does not match what was "
                            "computed.", ClientComputedContentSHA256=payload_hash,
                            S3ComputedContentSHA256=computed)
    return key_id
