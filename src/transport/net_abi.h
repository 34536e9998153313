// The C interface between the plugin and its network module.
//
// The plugin executable carries no network libraries: libcurl, OpenSSL and
// Boost.Beast live in a loadable module (machine-learning-net.so) that is
// opened only when a command first needs the network. Both sides link their
// own copy of the C++ runtime, so nothing but plain C data crosses this line,
// and no exception ever leaves the module.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ML_NET_ABI_VERSION 10

typedef struct ml_header {
  const char* name;
  const char* value;
} ml_header;

// Receives bytes of a reply body or of a WebSocket message. Returns the
// number of bytes taken; anything else aborts the transfer.
typedef size_t (*ml_sink_fn)(void* ctx, const char* data, size_t len);

// Told that a stream is about to wait for data that has not arrived yet.
typedef void (*ml_wait_fn)(void* ctx);

// Reports transfer progress: bytes done and total (0 when unknown), for the
// upload and the download direction. Returning non-zero aborts the transfer.
typedef int (*ml_progress_fn)(void* ctx, unsigned long long down_done,
                              unsigned long long down_total,
                              unsigned long long up_done,
                              unsigned long long up_total);

// Why no complete reply arrived, as far as the module can tell (ml_cause).
#define ML_CAUSE_NONE 0     // not a connection failure: a rule or a receiver
#define ML_CAUSE_OTHER 1    // something else; `reason` says what
#define ML_CAUSE_RESOLVE 2  // the host name could not be resolved
#define ML_CAUSE_REFUSED 3  // the connection was refused
#define ML_CAUSE_TIMEOUT 4  // the connection or the request timed out
#define ML_CAUSE_CERTIFICATE 5  // the server's certificate did not pass
#define ML_CAUSE_PROXY 6        // the proxy refused the tunnel
#define ML_CAUSE_CUT 7          // closed before the reply was complete
#define ML_CAUSE_TLS 8          // the TLS handshake failed otherwise

// Which problem an ML_CAUSE_CERTIFICATE or ML_CAUSE_TLS is (ml_cause.tls).
#define ML_TLS_UNKNOWN 0        // not told more closely; `reason` may say
#define ML_TLS_EXPIRED 1        // `tls_date`: when it expired
#define ML_TLS_NOT_YET_VALID 2  // `tls_date`: from when it is valid
#define ML_TLS_OTHER_NAMES 3    // `tls_names`: the names it is for
#define ML_TLS_SELF_SIGNED 4    // signed by itself, not by a trusted CA
#define ML_TLS_UNKNOWN_CA 5     // signed by a CA that is not trusted
#define ML_TLS_REVOKED 6        // revoked by its CA
#define ML_TLS_CA_UNREADABLE 7  // the trusted certificates could not be read
#define ML_TLS_CLIENT_CERTIFICATE 8  // ML_CAUSE_TLS: the server wants one
#define ML_TLS_NO_COMMON_PROTOCOL 9  // ML_CAUSE_TLS: no version or cipher
// The way through the proxy could not be set up: it could not be reached,
// or did not answer in time; `reason` says so, naming the proxy, and
// `advice` may say what to do.
#define ML_CAUSE_PROXY_FAILED 9
// The proxy does not speak what the scheme of its address says (TLS to a
// plain HTTP proxy, say); `reason` names it and `advice` the address to
// write instead. Trying again cannot help.
#define ML_CAUSE_PROXY_SCHEME 10

typedef struct ml_cause {
  int kind;  // ML_CAUSE_*
  // ML_CAUSE_PROXY: the HTTP status of the proxy's refusal, 0 when it gave
  // none.
  long proxy_status;
  // ML_CAUSE_OTHER: a short plain reason, without addresses or credentials;
  // ML_TLS_UNKNOWN: the check's own words, when there are any;
  // ML_CAUSE_PROXY_*: what happened, naming the proxy without credentials;
  // ML_CAUSE_TIMEOUT: how long the set-up may take, or empty.
  char reason[256];
  // ML_CAUSE_CERTIFICATE and ML_CAUSE_TLS: which problem (ML_TLS_*).
  int tls;
  // The certificate concerned: its depth in the server's chain (0: the
  // server's own), and its date as "YYYY-MM-DD HH:MM:SS UTC" for
  // ML_TLS_EXPIRED (the end) and ML_TLS_NOT_YET_VALID (the start).
  int tls_depth;
  char tls_date[32];
  // ML_TLS_OTHER_NAMES: the DNS names and IP addresses the server's
  // certificate is for, ", " between them.
  char tls_names[512];
  // What to do, where the module knows; empty otherwise.
  char advice[256];
} ml_cause;

typedef struct ml_http_request {
  const char* method;  // "GET", "POST", "PUT", "PATCH", "DELETE"
  const char* url;
  const ml_header* headers;
  size_t header_count;
  // Body: either in memory (body, body_len; body may be NULL for none) or
  // streamed from a file (body_file non-NULL; sent with its length).
  const char* body;
  size_t body_len;
  const char* body_file;
  // HTTP basic authentication when basic_user is non-NULL.
  const char* basic_user;
  const char* basic_password;
  // AWS Signature Version 4 when sigv4_region is non-NULL: the region and
  // the service of the credential scope (e.g. "eu-de", "s3"), each as it is
  // to appear there, never read out of the URL; the access key id and secret
  // key go in sigv4_key and sigv4_secret.
  const char* sigv4_region;
  const char* sigv4_service;
  const char* sigv4_key;
  const char* sigv4_secret;
  long timeout_ms;  // whole request, 0 for none
  // Non-zero: follow redirects. Credentials never leave the origin of the
  // first request, and neither does the body: a redirect that would send it
  // to another origin ends the request with `reported` set.
  int follow_redirects;
  ml_sink_fn sink;  // reply body receiver; required
  void* sink_ctx;
  ml_progress_fn progress;  // optional
  void* progress_ctx;
} ml_http_request;

typedef struct ml_http_result {
  // HTTP status of the final reply, 0 when none arrived. Already set when
  // the first byte of that reply's body reaches the sink, so the sink can
  // tell an object from an error document as it arrives.
  long status;
  int ok;  // non-zero when a complete reply arrived
  // When !ok: non-zero when the request was stopped by a rule the user must
  // be told about (a redirect that would take the body to another origin);
  // error then says so. Zero for plain network failures.
  int reported;
  char error[1024];  // when !ok: what went wrong, for people
  // The final reply's Retry-After in seconds from now (a date already past
  // counts as 0), or -1 when it had none that could be read.
  long long retry_after;
  ml_cause cause;  // when !ok
  // Headers of the final reply that say what its body is, as they arrived
  // (empty when absent or too long to hold), set with `status`.
  char etag[256];
  char last_modified[64];
  char content_length[32];
  char content_range[128];
  char content_md5[64];
  char accept_ranges[32];
  char server[128];  // who answered, as its Server header names it
} ml_http_result;

typedef struct ml_ws ml_ws;
typedef struct ml_http_job ml_http_job;
typedef struct ml_ws_job ml_ws_job;

typedef struct ml_ws_config {
  const char* url;  // wss://host[:port]/path[?query]
  const char* origin;
  const ml_header* headers;
  size_t header_count;
  const char* subprotocol;  // offered; an answer naming another fails
  size_t max_message;       // bytes; a larger message is a receive failure
  // While a receive waits: a ping after every ping_interval_ms of silence
  // from the server (0: no pings), and the connection taken as cut when
  // nothing at all arrives within pong_timeout_ms of the first unanswered
  // ping.
  long ping_interval_ms;
  long pong_timeout_ms;
} ml_ws_config;

// Outcomes of ml_ws_receive.
#define ML_WS_MESSAGE 1
#define ML_WS_ENDED 0  // the server sent a close frame
#define ML_WS_FAILED (-1)
// The connection ended between two messages without a close frame (the
// server or something on the way hung up, or a ping went unanswered).
#define ML_WS_CUT 2
// A receive failure of the connection itself: reset, or ended within a
// message.
#define ML_WS_BROKEN (-2)

// The parts of a URL as libcurl's URL parser reads it: the scheme in lower
// case, an IPv6 host in brackets and its zone apart, the path as written
// (no dot segments removed), each part NULL when the URL has none. The
// strings live until the receiver returns.
typedef struct ml_url_parts {
  const char* scheme;
  const char* user;
  const char* password;
  const char* host;
  const char* zone;
  const char* port;  // as written, without a scheme's default
  const char* path;
  const char* query;
  const char* fragment;
} ml_url_parts;

// Flags of url_split.
#define ML_URL_ANY_SCHEME 1u  // read schemes libcurl does not speak, too
#define ML_URL_DECODE 2u      // percent-decode user, password and path

typedef void (*ml_url_fn)(void* ctx, const ml_url_parts* parts);

typedef struct ml_net_api {
  int abi_version;
  // Performs one request. Returns result->ok. Connections, TLS sessions and
  // resolved names are kept for the process: requests to one origin share a
  // connection while the server keeps it open. A kept connection found
  // closed before the request is replaced; a request sent on one that then
  // ended without any reply is not sent again (ML_CAUSE_CUT).
  int (*http_perform)(const ml_http_request* request, ml_http_result* result);
  // Opens a stream; NULL on failure with the reason in error. `reported`
  // (may be NULL) is set non-zero when the failure is one the user must be
  // told about (the proxy of the environment refused or could not be used),
  // zero otherwise; `cause` (may be NULL) receives its cause. The stream
  // goes through the proxy that libcurl would use for an https address
  // (https_proxy, all_proxy, no_proxy; see proxy.h).
  ml_ws* (*ws_open)(const ml_ws_config* config, char* error, size_t error_len,
                    int* reported, ml_cause* cause);
  // Receives one whole message into sink. ML_WS_ENDED when the peer sent a
  // close frame (any code), ML_WS_CUT when the connection ended between
  // messages without one. `wait` (may be
  // NULL) is called at most once, before the module waits for data that has
  // not arrived: a message already received is taken without it.
  int (*ws_receive)(ml_ws* ws, ml_sink_fn sink, void* sink_ctx, ml_wait_fn wait,
                    void* wait_ctx, char* error, size_t error_len);
  // Closes politely where possible and frees the handle.
  void (*ws_close)(ml_ws* ws);
  // Reads an absolute URL and hands its parts to receive. Returns non-zero
  // when the URL could be read (receive was called), zero otherwise.
  int (*url_split)(const char* url, unsigned flags, ml_url_fn receive,
                   void* ctx);
  // Starts a request ahead of its time: on a thread of its own, its
  // connection is opened (TCP, a proxy's tunnel, TLS) or a kept one taken,
  // and the request waits there, unsent, until http_finish. NULL when no
  // thread could be started (send it with http_perform instead). The
  // request, its strings and its receivers, and the result, must live until
  // http_finish; the receivers are called on that thread, only after
  // http_finish was called with `send`.
  ml_http_job* (*http_start)(const ml_http_request* request,
                             ml_http_result* result);
  // `send` non-zero: sends the request and returns once it is done, its
  // outcome in the result given to http_start (which may already hold the
  // failure to connect). Zero: the request is never sent and its connection
  // is closed. Frees the job either way.
  void (*http_finish)(ml_http_job* job, int send);
  // Opens the connection of a stream to `url` ahead (TCP, a proxy's tunnel,
  // TLS) on a thread of its own; nothing is sent on it. NULL when no thread
  // could be started.
  ml_ws_job* (*ws_start)(const char* url);
  // With a configuration for the same URL: waits for that connection and
  // runs the opening handshake on it, as ws_open (a failure to connect is
  // reported as ws_open reports it). With NULL: the connection is stopped
  // and closed, and NULL returned. Frees the job either way; a NULL job is
  // ws_open.
  ml_ws* (*ws_finish)(ml_ws_job* job, const ml_ws_config* config, char* error,
                      size_t error_len, int* reported, ml_cause* cause);
} ml_net_api;

// The one symbol the module exports.
const ml_net_api* ml_net_module(void);

#ifdef __cplusplus
}
#endif
