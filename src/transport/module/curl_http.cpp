#include "transport/module/curl_http.h"

#include <curl/curl.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "transport/module/c_text.h"
#include "transport/module/connect_limit.h"
#include "transport/module/curl_url.h"
#include "transport/module/failure_cause.h"
#include "transport/module/proxy.h"
#include "transport/module/proxy_cause.h"
#include "transport/module/redirect_guard.h"
#include "transport/module/request_body.h"
#include "transport/module/sigv4_query.h"
#include "transport/module/tls_witness.h"

namespace transport::module {

namespace {

// Bytes libcurl reads from a request body at a time.
constexpr long kUploadBufferSize = 512L * 1024;

// A request that cannot be sent as given; what() says why.
class RequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request started ahead: it waits, connected, until it is let go.
struct Hold {
  enum class Verdict { Waiting, Send, Drop };
  std::mutex mutex;
  std::condition_variable changed;
  Verdict verdict = Verdict::Waiting;

  void decide(Verdict v) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      verdict = v;
    }
    changed.notify_all();
  }
  bool dropped() {
    std::lock_guard<std::mutex> lock(mutex);
    return verdict == Verdict::Drop;
  }
  bool awaitSend() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return verdict != Verdict::Waiting; });
    return verdict == Verdict::Send;
  }
};

struct Transfer {
  const ml_http_request* request = nullptr;
  ml_http_result* result = nullptr;
  CURL* easy = nullptr;
  std::optional<RequestBody> body;
  // Watches redirects when they are followed and the request has a body.
  std::optional<RedirectGuard> redirects;
  // Set when one of our callbacks stopped the transfer, with the reason.
  std::string failure;
  // The failure is a refusal the user must be told about, in its own words.
  bool reported = false;
  // Set for a request started ahead: it is held before it is sent.
  Hold* hold = nullptr;
  // Requests sent so far (redirects and libcurl's own resends included), and
  // whether any reply header arrived since the last one was sent.
  int sent = 0;
  bool replyStarted = false;
  // The connection was cut before any reply, and libcurl was stopped from
  // sending the request again.
  bool resendRefused = false;
  // The final reply's headers are in `result`.
  bool headersTaken = false;
  // What the TLS handshake of a new connection showed.
  std::shared_ptr<TlsWitness> tls;
};

// Copies one header of the final reply into `out`; empty when the reply has
// none or it does not fit.
void copyHeader(CURL* easy, const char* name, char* out, size_t size) {
  out[0] = '\0';
  curl_header* header = nullptr;
  if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
      !header->value) {
    return;
  }
  std::string_view value = header->value;
  if (value.size() < size) copyText(value, out, size);
}

// The headers of the final reply that say what its body is.
void takeReplyHeaders(CURL* easy, ml_http_result& result) {
  copyHeader(easy, "ETag", result.etag, sizeof result.etag);
  copyHeader(easy, "Last-Modified", result.last_modified,
             sizeof result.last_modified);
  copyHeader(easy, "Content-Length", result.content_length,
             sizeof result.content_length);
  copyHeader(easy, "Content-Range", result.content_range,
             sizeof result.content_range);
  copyHeader(easy, "Content-MD5", result.content_md5,
             sizeof result.content_md5);
  copyHeader(easy, "Accept-Ranges", result.accept_ranges,
             sizeof result.accept_ranges);
  copyHeader(easy, "Server", result.server, sizeof result.server);
}

size_t onWrite(char* data, size_t size, size_t count, void* ctx) {
  auto* transfer = static_cast<Transfer*>(ctx);
  size_t len = size * count;
  const ml_http_request& request = *transfer->request;
  // Only the final reply's body is written here (redirects that are
  // followed never reach the sink), so this is that reply's status.
  long status = 0;
  curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
  transfer->result->status = status;
  if (!transfer->headersTaken) {
    takeReplyHeaders(transfer->easy, *transfer->result);
    transfer->headersTaken = true;
  }
  try {
    if (request.sink(request.sink_ctx, data, len) == len) return len;
  } catch (...) {
  }
  transfer->failure = "the reply body was refused by its receiver";
  return len == 0 ? 1 : 0;
}

// Sees every header line of every reply, redirects included, before
// libcurl acts on it; stops the transfer before a redirect that would take
// the body to another origin.
size_t onHeader(char* data, size_t size, size_t count, void* ctx) {
  auto* transfer = static_cast<Transfer*>(ctx);
  size_t len = size * count;
  transfer->replyStarted = true;
  if (!transfer->redirects) return len;
  try {
    char* current = nullptr;
    curl_easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &current);
    std::optional<std::string> refusal = transfer->redirects->onHeaderLine(
        std::string_view(data, len), current ? current : "");
    if (!refusal) return len;
    transfer->failure = *refusal;
    transfer->reported = true;
  } catch (...) {
    transfer->failure = "a reply header could not be read";
  }
  return len == 0 ? 1 : 0;
}

// Called on a connection, fresh or kept, before each request is sent on it.
// A request started ahead waits here for its verdict. libcurl sends a
// request again on a fresh connection when a kept one ended with nothing
// received; the request was sent, though, and may have been acted on, so
// that is stopped here and the transfer fails as a cut connection: whether
// to send it again is the caller's rule to apply (reads are tried again,
// writes are not). A kept connection found closed before the request is
// sent is replaced by libcurl before this is called, and nothing is lost.
int onBeforeSend(void* ctx, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(ctx);
  if (transfer->hold && transfer->sent == 0 && !transfer->hold->awaitSend()) {
    transfer->failure = "the request was not sent";
    return CURL_PREREQFUNC_ABORT;
  }
  if (transfer->sent > 0 && !transfer->replyStarted) {
    transfer->failure = "the connection was closed before any reply";
    transfer->resendRefused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  ++transfer->sent;
  transfer->replyStarted = false;
  return CURL_PREREQFUNC_OK;
}

// Called with the OpenSSL context of each new connection before its
// handshake: the witness of the handshake is attached to it.
CURLcode onTlsContext(CURL*, void* tlsContext, void* ctx) {
  auto* transfer = static_cast<Transfer*>(ctx);
  auto* context = static_cast<SSL_CTX*>(tlsContext);
  if (watchTls(context)) {
    if (auto witness = attachTlsWitness(context)) transfer->tls = witness;
  }
  return CURLE_OK;
}

size_t onRead(char* out, size_t size, size_t count, void* ctx) {
  auto* transfer = static_cast<Transfer*>(ctx);
  try {
    return transfer->body->read(out, size * count);
  } catch (const std::exception& e) {
    transfer->failure = e.what();
  } catch (...) {
    transfer->failure = "the request body could not be read";
  }
  return CURL_READFUNC_ABORT;
}

int onSeek(void* ctx, curl_off_t offset, int origin) {
  auto* transfer = static_cast<Transfer*>(ctx);
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  return transfer->body->seek(static_cast<std::uint64_t>(offset))
             ? CURL_SEEKFUNC_OK
             : CURL_SEEKFUNC_FAIL;
}

int onProgress(void* ctx, curl_off_t downTotal, curl_off_t downDone,
               curl_off_t upTotal, curl_off_t upDone) {
  auto* transfer = static_cast<Transfer*>(ctx);
  const ml_http_request& request = *transfer->request;
  // A request dropped while its connection is still being opened.
  if (transfer->hold && transfer->sent == 0) {
    if (!transfer->hold->dropped()) return 0;
    transfer->failure = "the request was not sent";
    return 1;
  }
  if (!request.progress) return 0;
  auto u = [](curl_off_t v) {
    return static_cast<unsigned long long>(v < 0 ? 0 : v);
  };
  try {
    if (request.progress(request.progress_ctx, u(downDone), u(downTotal),
                         u(upDone), u(upTotal)) == 0) {
      return 0;
    }
  } catch (...) {
  }
  transfer->failure = "the transfer was stopped by its progress receiver";
  return 1;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (c <= 32 || c >= 127) return false;
    if (std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) !=
        std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool isFieldValue(std::string_view text) {
  for (unsigned char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list_); }

  void add(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (!grown) throw std::bad_alloc();
    list_ = grown;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

template <typename Value>
void set(CURL* easy, CURLoption option, Value value, const char* what) {
  CURLcode rc = curl_easy_setopt(easy, option, value);
  if (rc != CURLE_OK) {
    throw RequestError(std::string("libcurl refused ") + what + ": " +
                       curl_easy_strerror(rc));
  }
}

void globalInit() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) {
    throw RequestError(std::string("libcurl could not be initialised: ") +
                       curl_easy_strerror(rc));
  }
}

// Connections, TLS sessions and resolved names kept for the whole process
// and shared by every request's handle, as HTTP libraries keep them for
// their clients: the requests of a command to one origin travel on one
// connection. A request started ahead runs on a thread of its own, so the
// share is locked.
class SharedConnections {
 public:
  SharedConnections() : share_(curl_share_init()) {
    if (!share_) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    for (curl_lock_data data :
         {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION,
          CURL_LOCK_DATA_DNS}) {
      curl_share_setopt(share_, CURLSHOPT_SHARE, data);
    }
  }
  SharedConnections(const SharedConnections&) = delete;
  SharedConnections& operator=(const SharedConnections&) = delete;
  // Never cleaned up: the connections close with the process.

  CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* ctx) {
    static_cast<SharedConnections*>(ctx)->mutexes_[index(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* ctx) {
    static_cast<SharedConnections*>(ctx)->mutexes_[index(data)].unlock();
  }
  static size_t index(curl_lock_data data) {
    auto i = static_cast<size_t>(data);
    return i < kLocks ? i : 0;
  }

  static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
  CURLSH* share_;
  std::mutex mutexes_[kLocks];
};

CURLSH* sharedConnections() {
  static SharedConnections* shared = new SharedConnections();
  return shared->get();
}

const char* nonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

bool hasHeader(const ml_http_request& request, std::string_view name) {
  for (size_t i = 0; i < request.header_count; ++i) {
    if (equalsIgnoreCase(request.headers[i].name, name)) return true;
  }
  return false;
}

// The caller's headers, exactly; plus, unless the request is signed, the
// removal of those libcurl would otherwise add on its own.
void buildHeaders(const ml_http_request& request, Transfer& transfer,
                  HeaderList& headers) {
  for (size_t i = 0; i < request.header_count; ++i) {
    const ml_header& header = request.headers[i];
    std::string_view name = header.name ? header.name : "";
    std::string_view value = header.value ? header.value : "";
    if (!isToken(name) || !isFieldValue(value)) {
      throw RequestError("invalid request header '" + std::string(name) + "'");
    }
    // "Name;" is libcurl's way of sending a header with an empty value.
    headers.add(value.empty() ? std::string(name) + ";"
                              : std::string(name) + ": " + std::string(value));
  }
  if (request.sigv4_region) {
    // S3 wants the payload hash as a header, and libcurl signs it when the
    // caller gives it. Removal entries ("Name:") must not be used here:
    // libcurl would sign headers it then leaves out.
    if (!hasHeader(request, "x-amz-content-sha256")) {
      std::string hash = transfer.body
                             ? transfer.body->sha256Hex()
                             : RequestBody::memory(nullptr, 0).sha256Hex();
      headers.add("x-amz-content-sha256: " + hash);
    }
    return;
  }
  for (const char* name : {"Accept", "Expect", "Content-Type"}) {
    if (!hasHeader(request, name)) headers.add(std::string(name) + ":");
  }
}

void setMethodAndBody(CURL* easy, const ml_http_request& request,
                      Transfer& transfer) {
  std::string_view method = request.method;
  if (!isToken(method)) {
    throw RequestError("invalid request method '" + std::string(method) + "'");
  }
  if (!transfer.body) {
    if (method == "GET") {
      set(easy, CURLOPT_HTTPGET, 1L, "GET");
    } else if (method == "HEAD") {
      set(easy, CURLOPT_NOBODY, 1L, "HEAD");
    } else {
      set(easy, CURLOPT_CUSTOMREQUEST, request.method, "the method");
    }
    return;
  }
  auto size = static_cast<curl_off_t>(transfer.body->size());
  // Large bodies are files: read in large pieces, they cost a fraction of
  // the reads and socket polls of libcurl's 64 KiB default.
  set(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize, "the upload buffer");
  set(easy, CURLOPT_READFUNCTION, &onRead, "the body reader");
  set(easy, CURLOPT_READDATA, static_cast<void*>(&transfer), "the body");
  set(easy, CURLOPT_SEEKFUNCTION, &onSeek, "the body rewinder");
  set(easy, CURLOPT_SEEKDATA, static_cast<void*>(&transfer), "the body");
  if (method == "PUT") {
    set(easy, CURLOPT_UPLOAD, 1L, "PUT");
    set(easy, CURLOPT_INFILESIZE_LARGE, size, "the body length");
    return;
  }
  // A POST reads the body through the read function when no POSTFIELDS are
  // set; other methods with a body go the same way under their own name.
  set(easy, CURLOPT_POST, 1L, "POST");
  set(easy, CURLOPT_POSTFIELDSIZE_LARGE, size, "the body length");
  if (method != "POST") {
    set(easy, CURLOPT_CUSTOMREQUEST, request.method, "the method");
  }
}

bool methodCarriesBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

void configure(CURL* easy, const ml_http_request& request, Transfer& transfer,
               HeaderList& headers, std::string& url, char* errorBuffer) {
  set(easy, CURLOPT_ERRORBUFFER, errorBuffer, "the error buffer");
  set(easy, CURLOPT_NOSIGNAL, 1L, "NOSIGNAL");
  set(easy, CURLOPT_PROTOCOLS_STR, "http,https", "the protocols");
  set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https", "the protocols");
  if (CURLSH* share = sharedConnections()) {
    set(easy, CURLOPT_SHARE, share, "the shared connections");
  }
  set(easy, CURLOPT_PREREQFUNCTION, &onBeforeSend, "the send check");
  set(easy, CURLOPT_PREREQDATA, static_cast<void*>(&transfer),
      "the send check");
  set(easy, CURLOPT_HEADERFUNCTION, &onHeader, "the header receiver");
  set(easy, CURLOPT_HEADERDATA, static_cast<void*>(&transfer),
      "the header receiver");

  url = request.sigv4_region ? canonicalQueryOrder(request.url) : request.url;
  set(easy, CURLOPT_URL, url.c_str(), "the URL");
  // Object keys are taken as they are: "/bucket//key" stays so on the wire
  // and in the signature.
  set(easy, CURLOPT_PATH_AS_IS, 1L, "PATH_AS_IS");

  if (request.body_file) {
    transfer.body.emplace(RequestBody::file(request.body_file));
  } else if (request.body_len > 0 || methodCarriesBody(request.method)) {
    transfer.body.emplace(RequestBody::memory(request.body, request.body_len));
  }
  setMethodAndBody(easy, request, transfer);
  buildHeaders(request, transfer, headers);
  set(easy, CURLOPT_HTTPHEADER, headers.get(), "the headers");

  set(easy, CURLOPT_WRITEFUNCTION, &onWrite, "the body receiver");
  set(easy, CURLOPT_WRITEDATA, static_cast<void*>(&transfer), "the receiver");
  if (request.progress || transfer.hold) {
    set(easy, CURLOPT_XFERINFOFUNCTION, &onProgress, "the progress receiver");
    set(easy, CURLOPT_XFERINFODATA, static_cast<void*>(&transfer),
        "the progress receiver");
    set(easy, CURLOPT_NOPROGRESS, 0L, "progress");
  }

  if (request.follow_redirects) {
    // libcurl keeps Authorization headers and credentials to the origin of
    // the first request (CURLOPT_UNRESTRICTED_AUTH stays off); the body is
    // kept there by the redirect guard. POST is turned into GET on 301, 302
    // and 303 (CURLOPT_POSTREDIR stays 0).
    set(easy, CURLOPT_FOLLOWLOCATION, 1L, "redirects");
    set(easy, CURLOPT_MAXREDIRS, 10L, "redirects");
    if (transfer.body) transfer.redirects.emplace(request.method, url, true);
  }
  if (request.timeout_ms > 0) {
    set(easy, CURLOPT_TIMEOUT_MS, request.timeout_ms, "the time limit");
  }
  // The connection's set-up (TCP, a proxy's handshake and tunnel, TLS) is
  // bounded; the request, once sent, waits for its reply without a limit.
  set(easy, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>(connectLimit().count()), "the connection time limit");

  // A libcurl built without OpenSSL has no such hook; the causes of its
  // certificate failures are then told less closely.
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &onTlsContext);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&transfer));
  set(easy, CURLOPT_SSL_VERIFYPEER, 1L, "certificate checks");
  // TLS 1.2 at least, as the stream: older versions are deprecated
  // (RFC 8996), and a server that offers nothing newer is then told apart.
  set(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2),
      "the TLS version");
  set(easy, CURLOPT_SSL_VERIFYHOST, 2L, "certificate checks");
  if (const char* file = nonEmptyEnv("SSL_CERT_FILE")) {
    set(easy, CURLOPT_CAINFO, file, "SSL_CERT_FILE");
  }
  if (const char* dir = nonEmptyEnv("SSL_CERT_DIR")) {
    set(easy, CURLOPT_CAPATH, dir, "SSL_CERT_DIR");
  }

  if (request.basic_user) {
    set(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC),
        "basic authentication");
    set(easy, CURLOPT_USERNAME, request.basic_user, "the user name");
    set(easy, CURLOPT_PASSWORD,
        request.basic_password ? request.basic_password : "", "the password");
  }
  if (request.sigv4_region) {
    std::string reason;
    std::optional<std::string> sigv4 = curlSigV4Parameter(
        request.sigv4_region,
        request.sigv4_service ? request.sigv4_service : "", reason);
    if (!sigv4) throw RequestError(reason);
    set(easy, CURLOPT_AWS_SIGV4, sigv4->c_str(), "AWS signing");
    set(easy, CURLOPT_USERNAME, request.sigv4_key ? request.sigv4_key : "",
        "the access key");
    set(easy, CURLOPT_PASSWORD,
        request.sigv4_secret ? request.sigv4_secret : "", "the secret key");
  }
}

std::string describe(CURLcode rc, const char* errorBuffer,
                     const std::string& failure) {
  std::string text = curl_easy_strerror(rc);
  std::string detail = errorBuffer;
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) {
    detail.pop_back();
  }
  if (!detail.empty() && detail != text) text += ": " + detail;
  if (!failure.empty()) text = failure + " (" + text + ")";
  return text;
}

// The final reply's Retry-After: delta-seconds or an HTTP-date, which
// libcurl reads; -1 when the reply had none or it could not be read.
long long retryAfter(CURL* easy) {
  curl_header* header = nullptr;
  if (curl_easy_header(easy, "Retry-After", 0, CURLH_HEADER, -1, &header) !=
      CURLHE_OK) {
    return -1;
  }
  curl_off_t seconds = 0;
  curl_easy_getinfo(easy, CURLINFO_RETRY_AFTER, &seconds);
  if (seconds > 0) return seconds;
  // libcurl gives 0 for "0", for a date already past and for text it cannot
  // read; only the first two mean "now".
  std::string_view value = header->value;
  bool digits = !value.empty() &&
                value.find_first_not_of("0123456789") == std::string_view::npos;
  return digits || curl_getdate(header->value, nullptr) != -1 ? 0 : -1;
}

// The cause of a transfer that failed before its request was sent, when it
// is one of the set-up: the proxy's, named, or the time limit's.
std::optional<ml_cause> setupCause(CURL* easy, CURLcode rc,
                                   const ml_http_request& request,
                                   const std::string& detail) {
  char* current = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
  CurlUrl url = readUrl(current ? current : request.url, 0);
  std::optional<std::string> scheme, host;
  if (url) {
    scheme = urlPart(url.get(), CURLUPART_SCHEME);
    host = urlPart(url.get(), CURLUPART_HOST);
  }
  std::optional<Proxy> proxy;
  if (scheme && host) {
    std::string name = *host;
    if (name.size() > 2 && name.front() == '[') {
      name = name.substr(1, name.size() - 2);
    }
    try {
      proxy = requestProxy(*scheme, name,
                           [](const char* var) { return std::getenv(var); });
    } catch (const ProxyError&) {
    }
  }
  if (proxy) {
    CurlProxySetup setup;
    setup.rc = rc;
    // The local port is known once the TCP connection to the proxy is made
    // (the connect time only once the whole set-up is done).
    long localPort = 0;
    curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &localPort);
    setup.reachedProxy = localPort > 0;
    long socksError = 0;
    curl_easy_getinfo(easy, CURLINFO_PROXY_ERROR, &socksError);
    setup.socksError = socksError;
    setup.detail = detail;
    return curlProxyCause(*proxy, setup, connectLimit());
  }
  if (rc == CURLE_OPERATION_TIMEDOUT && request.timeout_ms <= 0) {
    return setupTimeoutCause(connectLimit());
  }
  return std::nullopt;
}

void perform(const ml_http_request& request, ml_http_result& result,
             Hold* hold) {
  if (!request.method || !request.url || !request.sink ||
      (request.header_count > 0 && !request.headers)) {
    throw RequestError("incomplete request");
  }
  globalInit();
  Easy easy(curl_easy_init());
  if (!easy) throw RequestError("libcurl could not create a handle");

  Transfer transfer;
  transfer.request = &request;
  transfer.result = &result;
  transfer.easy = easy.get();
  HeaderList headers;
  std::string url;
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  transfer.hold = hold;
  configure(easy.get(), request, transfer, headers, url, errorBuffer);

  CURLcode rc = curl_easy_perform(easy.get());
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  result.status = status;
  result.retry_after = retryAfter(easy.get());
  if (!transfer.headersTaken) takeReplyHeaders(easy.get(), result);
  if (rc == CURLE_OK) {
    result.ok = 1;
    return;
  }
  if (transfer.reported) {
    result.reported = 1;
    copyText(transfer.failure, result.error, sizeof result.error);
    return;
  }
  copyText(describe(rc, errorBuffer, transfer.failure), result.error,
           sizeof result.error);
  if (transfer.tls && (transfer.failure.empty() || transfer.resendRefused)) {
    if (auto tls =
            tlsCause(*transfer.tls, rc == CURLE_PEER_FAILED_VERIFICATION)) {
      result.cause = *tls;
      return;
    }
  }
  if (transfer.resendRefused) {
    result.cause = makeCause(ML_CAUSE_CUT);
    return;
  }
  // A transfer one of our callbacks stopped did not fail for the network.
  if (transfer.failure.empty()) {
    long connectCode = 0;
    long osErrno = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_HTTP_CONNECTCODE, &connectCode);
    curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &osErrno);
    result.cause = curlCause(rc, connectCode, osErrno);
    if (transfer.sent == 0 && connectCode == 0) {
      if (auto setup = setupCause(easy.get(), rc, request, errorBuffer)) {
        result.cause = *setup;
      }
    }
  }
}

void clear(ml_http_result* result) {
  result->status = 0;
  result->ok = 0;
  result->reported = 0;
  result->error[0] = '\0';
  result->retry_after = -1;
  for (char* text :
       {result->etag, result->last_modified, result->content_length,
        result->content_range, result->content_md5, result->accept_ranges,
        result->server}) {
    text[0] = '\0';
  }
  result->cause = makeCause(ML_CAUSE_NONE);
}

int performCaught(const ml_http_request* request, ml_http_result* result,
                  Hold* hold) noexcept {
  try {
    if (!request) throw RequestError("no request");
    perform(*request, *result, hold);
  } catch (const std::exception& e) {
    result->ok = 0;
    copyText(e.what(), result->error, sizeof result->error);
    result->cause = makeCause(ML_CAUSE_OTHER, 0, e.what());
  } catch (...) {
    result->ok = 0;
    copyText("unexpected failure in the HTTP client", result->error,
             sizeof result->error);
    result->cause = makeCause(ML_CAUSE_OTHER, 0, result->error);
  }
  return result->ok;
}

}  // namespace

struct HeldRequest {
  Hold hold;
  std::thread worker;
};

int httpPerform(const ml_http_request* request,
                ml_http_result* result) noexcept {
  if (!result) return 0;
  clear(result);
  return performCaught(request, result, nullptr);
}

ml_http_job* httpStart(const ml_http_request* request,
                       ml_http_result* result) noexcept {
  if (!result) return nullptr;
  clear(result);
  try {
    globalInit();
    auto job = std::make_unique<HeldRequest>();
    Hold* hold = &job->hold;
    job->worker = std::thread(
        [request, result, hold] { performCaught(request, result, hold); });
    return reinterpret_cast<ml_http_job*>(job.release());
  } catch (...) {
    return nullptr;
  }
}

void httpFinish(ml_http_job* job, int send) noexcept {
  if (!job) return;
  std::unique_ptr<HeldRequest> held(reinterpret_cast<HeldRequest*>(job));
  held->hold.decide(send ? Hold::Verdict::Send : Hold::Verdict::Drop);
  held->worker.join();
}

}  // namespace transport::module
