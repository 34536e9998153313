// Reads from S3-compatible object storage: signed GETs with path-style
// addresses, sent on the HttpClient, and the storage's error texts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "transport/http.h"

namespace transport {

// A store and the keys to sign its requests with.
struct StorageClient {
  std::string endpoint;  // as the run names it; no scheme means plain http
  std::string region;
  std::string accessKeyId;
  std::string secretAccessKey;
};

// Reads the host of an endpoint URL (the scheme is optional): without user
// information, port, path, and without the brackets of an IPv6 address.
// Nothing when it names no host.
std::optional<std::string> readEndpointHost(std::string_view endpoint);

// Reads the signing region of an endpoint from its host alone (never from
// its port or path): the text between the first and the second full stop
// of the host, or from the first one to its end ("s3.eu-de.example" gives
// "eu-de", "store.lan" gives "lan", "127.0.0.1" gives "0"). A host without
// a full stop (a single name, an IPv6 address), or with nothing between its
// full stops, names no region: S3's own default, "us-east-1". Nothing when the
// endpoint names no host at all.
std::optional<std::string> readSigningRegion(std::string_view endpoint);

// Builds endpoint/bucket/key, path-style. The bucket is one path segment; the
// key keeps its "/" separators exactly (a leading "/" gives "//") and every
// other byte outside the unreserved characters is encoded.
std::string buildObjectUrl(std::string_view endpoint, std::string_view bucket,
                           std::string_view key);

// Formats the storage's own error text for a refused read: "Code: Message"
// from an S3 XML error body, or the status line when the body carries
// neither.
std::string formatStorageError(long status, std::string_view body);

// The outcome of a read: the storage's refusal and a failed transfer are
// not exceptions but an error text the caller reports.
struct ObjectRead {
  bool ok = false;
  std::string body;      // the whole object, when ok and read whole
  std::string error;     // the storage's or the connection's error text
  bool missing = false;  // refused as NoSuchKey: no object has the key
  transport::FailureCause cause;  // of a connection that failed
};

// Receives the object's body as it arrives.
using ObjectSink = std::function<void(std::string_view chunk)>;

// Sends GetObject with the body given to `sink` as it arrives, once the storage
// has accepted the read. Not ok when the storage refused it (its error text
// is read from the start of the refusal's body) or when the transfer failed,
// which may be after part of the body reached the sink. A transfer cut
// mid-body is resumed from the byte reached (HttpRequest::resumable); when
// the body must start over from byte 0, `restart` (unset: it cannot) is
// called first and says whether the sink can take it again.
ObjectRead streamObject(HttpClient& http, const StorageClient& client,
                        std::string_view bucket, std::string_view key,
                        const ObjectSink& sink,
                        std::function<bool()> restart = {});

// Sends GetObject and keeps the whole object body; fails as streamObject.
ObjectRead getObject(HttpClient& http, const StorageClient& client,
                     std::string_view bucket, std::string_view key);

}  // namespace transport
