/*
 * Connects the transport's HTTP and WebSocket interfaces to a network module's C function table,
 * loaded with dlopen and checked against ML_NET_ABI_VERSION. ModuleNetwork loads the module the
 * first time it is used. Each HTTP request becomes a CRequest whose C fields point into the
 * caller's HttpRequest. The module hands the body to sinkThunk, which first calls the headers
 * callback once and then either appends to a string or forwards the chunk to a BodySink. Callbacks
 * run under the module's C frames, so their exceptions are stored in SinkState or WaitState and
 * rethrown after the module returns. A module failure becomes ReportedError or TransportError with
 * a FailureCause. Prepared requests and pending streams own a job that the module has already
 * started; using it finishes the job, and so does destroying it unused.
 */
#include "transport/net_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "transport/body_buffer.h"
#include "transport/url.h"

namespace transport {

namespace {

// The file name tried in each candidate directory of loadNetModule.
constexpr const char* kModuleName = "machine-learning-net.so";

// The C view of a header list: each entry points into the strings of `headers`, so those Headers
// must outlive this object and stay unchanged while the module reads it.
struct CHeaders {
  explicit CHeaders(const Headers& headers) {
    list.reserve(headers.size());
    for (const auto& [name, value] : headers) {
      list.push_back(ml_header{name.c_str(), value.c_str()});
    }
  }
  std::vector<ml_header> list;
};

// The context sinkThunk receives. The callers here set either `buffer` or `sink`, and `buffer`
// wins if both are set. `result` supplies the status and headers passed to `sink` and `onHeaders`.
// `failure` holds the first exception a callback threw, to be rethrown once the module has
// returned.
struct SinkState {
  const BodySink* sink = nullptr;
  std::string* buffer = nullptr;
  const ml_http_result* result = nullptr;  // with `sink`: whose body it is
  const HeadersFn* onHeaders = nullptr;    // told before the first byte
  std::exception_ptr failure;
};

// A text of a fixed field of the C interface, which may fill it whole.
std::string fixedText(const char* field, std::size_t size) {
  // strnlen stops at the field's end, so a field filled to its last byte, with no NUL, gives the
  // whole field as text.
  return std::string(field, ::strnlen(field, size));
}

ReplyHeaders replyHeadersOf(const ml_http_result& result) {
  auto text = fixedText;
  ReplyHeaders out;
  out.etag = text(result.etag, sizeof result.etag);
  out.lastModified = text(result.last_modified, sizeof result.last_modified);
  out.contentLength = text(result.content_length, sizeof result.content_length);
  out.contentRange = text(result.content_range, sizeof result.content_range);
  out.contentMd5 = text(result.content_md5, sizeof result.content_md5);
  out.acceptRanges = text(result.accept_ranges, sizeof result.accept_ranges);
  out.server = text(result.server, sizeof result.server);
  return out;
}

// Returns len to accept a chunk and 0 when the sink declines it or any callback throws.
size_t sinkThunk(void* ctx, const char* data, size_t len) {
  auto* state = static_cast<SinkState*>(ctx);
  try {
    if (state->onHeaders) {
      const HeadersFn* told = state->onHeaders;
      // The pointer is cleared before the call, so the headers callback runs only on the first
      // chunk, even if it throws.
      state->onHeaders = nullptr;
      (*told)(state->result->status, replyHeadersOf(*state->result));
    }
    // The buffer path ignores the status: every chunk is appended, whatever the response.
    if (state->buffer) {
      state->buffer->append(data, len);
      return len;
    }
    // The status goes with each chunk so the sink can tell a wanted body from an error body, as
    // streamObject does.
    return (*state->sink)(state->result->status, std::string_view(data, len))
               ? len
               : 0;
  } catch (...) {
    // Stored rather than thrown, so no exception unwinds through the module's C frames.
    state->failure = std::current_exception();
    return 0;
  }
}

// Reports 1 when the progress callback throws and 0 otherwise; the exception itself is dropped and
// never rethrown.
int progressThunk(void* ctx, unsigned long long downDone,
                  unsigned long long downTotal, unsigned long long upDone,
                  unsigned long long upTotal) {
  const auto* fn = static_cast<const ProgressFn*>(ctx);
  try {
    (*fn)(Progress{downDone, downTotal, upDone, upTotal});
  } catch (...) {
    return 1;
  }
  return 0;
}

TlsProblem tlsProblemOf(int code) {
  switch (code) {
    case ML_TLS_EXPIRED:
      return TlsProblem::Expired;
    case ML_TLS_NOT_YET_VALID:
      return TlsProblem::NotYetValid;
    case ML_TLS_OTHER_NAMES:
      return TlsProblem::OtherNames;
    case ML_TLS_SELF_SIGNED:
      return TlsProblem::SelfSigned;
    case ML_TLS_UNKNOWN_CA:
      return TlsProblem::UnknownCa;
    case ML_TLS_REVOKED:
      return TlsProblem::Revoked;
    case ML_TLS_CA_UNREADABLE:
      return TlsProblem::CaUnreadable;
    case ML_TLS_CLIENT_CERTIFICATE:
      return TlsProblem::ClientCertificate;
    case ML_TLS_NO_COMMON_PROTOCOL:
      return TlsProblem::NoCommonProtocol;
    default:
      // Any code not listed above, including future ones, maps to Unknown.
      return TlsProblem::Unknown;
  }
}

// The certificate's or the handshake's problem, as the module told it.
void takeTlsProblem(const ml_cause& cause, FailureCause& out) {
  // Used for both certificate and handshake causes, so both carry depth, date and names.
  out.tls = tlsProblemOf(cause.tls);
  out.tlsDepth = cause.tls_depth;
  out.tlsDate = fixedText(cause.tls_date, sizeof cause.tls_date);
  out.tlsNames = fixedText(cause.tls_names, sizeof cause.tls_names);
}

// The cause the module reported for a request to `url`.
FailureCause failureCauseOf(const ml_cause& cause, std::string_view url) {
  FailureCause out;
  // Reason and advice are copied for every kind, ML_CAUSE_NONE included.
  out.reason = fixedText(cause.reason, sizeof cause.reason);
  out.advice = fixedText(cause.advice, sizeof cause.advice);
  switch (cause.kind) {
    case ML_CAUSE_NONE:
      // With no cause, kind and address keep the values a default-constructed FailureCause has.
      return out;
    case ML_CAUSE_RESOLVE:
      out.kind = CauseKind::HostNotResolved;
      break;
    case ML_CAUSE_REFUSED:
      out.kind = CauseKind::ConnectionRefused;
      break;
    case ML_CAUSE_TIMEOUT:
      out.kind = CauseKind::TimedOut;
      break;
    case ML_CAUSE_CERTIFICATE:
      out.kind = CauseKind::UntrustedCertificate;
      takeTlsProblem(cause, out);
      break;
    case ML_CAUSE_TLS:
      out.kind = CauseKind::TlsHandshake;
      takeTlsProblem(cause, out);
      break;
    case ML_CAUSE_PROXY:
      out.kind = CauseKind::ProxyRefused;
      out.proxyStatus = cause.proxy_status;
      break;
    case ML_CAUSE_CUT:
      out.kind = CauseKind::ConnectionCut;
      break;
    case ML_CAUSE_PROXY_FAILED:
      out.kind = CauseKind::ProxyFailed;
      break;
    case ML_CAUSE_PROXY_SCHEME:
      out.kind = CauseKind::ProxyMismatch;
      break;
    default:
      out.kind = CauseKind::Other;
      break;
  }
  // Only the display form of the URL is kept: scheme, host and port, with no user information,
  // path or query.
  out.address = displayAddress(url);
  return out;
}

// The receiver's hook for the moment a stream is about to wait; what it
// throws is carried past the module and thrown again.
struct WaitState {
  const std::function<void()>* hook;
  std::exception_ptr failure;
};

void waitThunk(void* ctx) {
  auto* state = static_cast<WaitState*>(ctx);
  // Once the hook has failed, later waits skip it, so only the first exception is kept for receive
  // to rethrow.
  if (state->failure) return;
  try {
    (*state->hook)();
  } catch (...) {
    state->failure = std::current_exception();
  }
}

// Owns `ws_` and closes it in the destructor. Copying is deleted so the handle is closed exactly
// once. `api_` refers to the module's function table.
class ModuleWebSocket : public WebSocket {
 public:
  ModuleWebSocket(const ml_net_api& api, ml_ws* ws,
                  std::function<void()> beforeWaiting)
      : api_(api), ws_(ws), beforeWaiting_(std::move(beforeWaiting)) {}
  ~ModuleWebSocket() override { api_.ws_close(ws_); }
  ModuleWebSocket(const ModuleWebSocket&) = delete;
  ModuleWebSocket& operator=(const ModuleWebSocket&) = delete;

  // Collects one message into out.data through sinkThunk's buffer path. The wait hook is passed to
  // the module only when beforeWaiting_ is set.
  WsReceive receive() override {
    WsReceive out;
    SinkState state;
    state.buffer = &out.data;
    WaitState waiting{&beforeWaiting_, nullptr};
    // Zeroed so the error reads as empty text if the module writes nothing into it.
    char error[1024] = {0};
    int rc = api_.ws_receive(ws_, sinkThunk, &state,
                             beforeWaiting_ ? waitThunk : nullptr, &waiting,
                             error, sizeof error);
    // A wait-hook failure is rethrown before a sink failure, and either one wins over the return
    // code.
    if (waiting.failure) std::rethrow_exception(waiting.failure);
    if (state.failure) std::rethrow_exception(state.failure);
    if (rc == ML_WS_MESSAGE) {
      out.kind = WsReceive::Kind::Message;
    } else if (rc == ML_WS_ENDED) {
      out.kind = WsReceive::Kind::Ended;
      // Data appended before the stream ended is dropped, so Ended never carries a partial
      // message.
      out.data.clear();
    } else {
      // Every code other than MESSAGE and ENDED lands here: ML_WS_CUT gives Cut and all others
      // give Failed. connectionBroke is set only for ML_WS_BROKEN, which therefore always comes
      // with Failed.
      out.kind =
          rc == ML_WS_CUT ? WsReceive::Kind::Cut : WsReceive::Kind::Failed;
      out.connectionBroke = rc == ML_WS_BROKEN;
      out.data.clear();
      out.error = error;
    }
    return out;
  }

 private:
  const ml_net_api& api_;
  ml_ws* ws_;
  std::function<void()> beforeWaiting_;
};

// A request in the module's terms, pointing into `request`, which must
// outlive it.
struct CRequest {
  // Also points `state` at `result` and at the request's headers callback, so `state` and `result`
  // must outlive the module call too. The progress hook is installed only when `progress` is
  // non-null and callable. The const_cast only fits the void* context; progressThunk reads the
  // callback as const.
  CRequest(const HttpRequest& request, SinkState& state,
           const ProgressFn* progress, ml_http_result& result)
      : headers(request.headers) {
    ml_http_request& c = this->request;
    c.method = request.method.c_str();
    c.url = request.url.c_str();
    c.headers = headers.list.data();
    c.header_count = headers.list.size();
    c.body = request.body.data();
    c.body_len = request.body.size();
    c.body_file = request.bodyFile ? request.bodyFile->c_str() : nullptr;
    if (request.basicAuth) {
      c.basic_user = request.basicAuth->user.c_str();
      c.basic_password = request.basicAuth->password.c_str();
    }
    if (request.sigv4) {
      c.sigv4_region = request.sigv4->region.c_str();
      c.sigv4_service = request.sigv4->service.c_str();
      c.sigv4_key = request.sigv4->accessKeyId.c_str();
      c.sigv4_secret = request.sigv4->secretAccessKey.c_str();
    }
    c.timeout_ms = static_cast<long>(request.timeout.count());
    c.follow_redirects = request.followRedirects ? 1 : 0;
    c.sink = sinkThunk;
    state.result = &result;
    // Only a non-empty callback is linked, because sinkThunk calls whatever non-null pointer it
    // finds.
    if (request.onHeaders) state.onHeaders = &request.onHeaders;
    c.sink_ctx = &state;
    if (progress && *progress) {
      c.progress = progressThunk;
      c.progress_ctx = const_cast<ProgressFn*>(progress);
    }
  }
  CHeaders headers;
  // Value-initialised, so the fields left unset (basic auth, SigV4, progress, body file) are null
  // or zero.
  ml_http_request request{};
};

// The response to a request the module performed, or what it failed with.
HttpResponse outcome(const ml_http_result& result, const SinkState& state,
                     const std::string& url) {
  // An exception stored by a callback takes precedence over whatever the module reported.
  if (state.failure) std::rethrow_exception(state.failure);
  if (!result.ok) {
    FailureCause cause = failureCauseOf(result.cause, url);
    // Both error types carry the same cause; only `reported` chooses between them.
    if (result.reported) throw ReportedError(result.error, std::move(cause));
    throw TransportError(result.error, std::move(cause));
  }
  HttpResponse response;
  response.status = result.status;
  response.headers = replyHeadersOf(result);
  // A negative value means the response named no retry delay.
  if (result.retry_after >= 0) {
    response.retryAfter = std::chrono::seconds(result.retry_after);
  }
  return response;
}

// A request started in the module, connected and held there until sent.
class ModulePreparedRequest : public PreparedRequest {
 public:
  // Keeps its own copy of the request, so the C pointers point into request_. The C request links
  // to the members sink_ and forward_, which stay empty until send fills them.
  ModulePreparedRequest(const ml_net_api& api, const HttpRequest& request)
      : api_(api), request_(request) {
    state_.sink = &sink_;
    c_.emplace(request_, state_, &forward_, result_);
    // When http_start returns null, send falls back to http_perform with the same C request.
    job_ = api_.http_start(&c_->request, &result_);
  }
  ~ModulePreparedRequest() override {
    // A job never sent is finished with 0; send finishes it with 1.
    if (job_) api_.http_finish(job_, 0);
  }
  ModulePreparedRequest(const ModulePreparedRequest&) = delete;
  ModulePreparedRequest& operator=(const ModulePreparedRequest&) = delete;

  // The sink and progress are stored before the job is finished, because sinkThunk and forward_
  // reach them through pointers made in the constructor.
  HttpResponse send(const BodySink& sink, const ProgressFn& progress) override {
    sink_ = sink;
    progress_ = progress;
    if (job_) {
      // exchange clears job_, so the destructor does not finish the job again. A later send goes
      // through http_perform.
      api_.http_finish(std::exchange(job_, nullptr), 1);
    } else {
      api_.http_perform(&c_->request, &result_);
    }
    return outcome(result_, state_, request_.url);
  }

 private:
  const ml_net_api& api_;
  HttpRequest request_;
  BodySink sink_;
  ProgressFn progress_;
  // A fixed wrapper whose address CRequest keeps while progress_ changes. It is never empty, so
  // the progress hook is always installed.
  const ProgressFn forward_ = [this](const Progress& done) {
    if (progress_) progress_(done);
  };
  SinkState state_;
  ml_http_result result_{};
  // Points into request_, state_, forward_ and result_. With copying deleted and no move declared,
  // the object cannot be moved, so those pointers stay valid.
  std::optional<CRequest> c_;
  ml_http_job* job_ = nullptr;
};

// Opens a stream, on the connection `job` opened ahead when there is one.
std::unique_ptr<WebSocket> openStream(const ml_net_api& net, ml_ws_job* job,
                                      const WebSocketConfig& config) {
  // `headers` lives until ws_finish returns; the C config points into it and into `config`. A null
  // job asks the module for a fresh connection.
  CHeaders headers(config.headers);
  ml_ws_config c{};
  c.url = config.url.c_str();
  c.origin = config.origin.c_str();
  c.headers = headers.list.data();
  c.header_count = headers.list.size();
  c.subprotocol = config.subprotocol.c_str();
  c.max_message = config.maxMessage;
  c.ping_interval_ms = static_cast<long>(config.pingInterval.count());
  c.pong_timeout_ms = static_cast<long>(config.pongTimeout.count());
  char error[1024] = {0};
  int reported = 0;
  ml_cause cause{};
  ml_ws* ws = net.ws_finish(job, &c, error, sizeof error, &reported, &cause);
  if (!ws) {
    FailureCause named = failureCauseOf(cause, config.url);
    if (reported) throw ReportedError(error, std::move(named));
    throw TransportError(error, std::move(named));
  }
  // The wait hook is copied into the socket, so `config` need not outlive it.
  return std::make_unique<ModuleWebSocket>(net, ws, config.beforeWaiting);
}

// Holds a job started by ws_start. open hands the job over once, through exchange. A second open
// passes null, which opens a fresh connection just as ModuleNetwork::open does. A job never opened
// is finished in the destructor with no config and no error buffers.
class ModulePendingStream : public PendingStream {
 public:
  ModulePendingStream(const ml_net_api& api, ml_ws_job* job)
      : api_(api), job_(job) {}
  ~ModulePendingStream() override {
    if (job_) api_.ws_finish(job_, nullptr, nullptr, 0, nullptr, nullptr);
  }
  ModulePendingStream(const ModulePendingStream&) = delete;
  ModulePendingStream& operator=(const ModulePendingStream&) = delete;

  std::unique_ptr<WebSocket> open(const WebSocketConfig& config) override {
    return openStream(api_, std::exchange(job_, nullptr), config);
  }

 private:
  const ml_net_api& api_;
  ml_ws_job* job_;
};

}  // namespace

// readlink writes no NUL, so only the n bytes it returns are used. "." is returned when the link
// cannot be read or holds no "/".
std::string executableDir() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string exe(path, static_cast<size_t>(n));
  auto slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

ModuleNetwork::ModuleNetwork(std::string moduleDir)
    : moduleDir_(std::move(moduleDir)) {}

const ml_net_api& ModuleNetwork::api() {
  // A failed load throws and leaves api_ null, so the next call tries again. A success is cached
  // for this instance only.
  if (!api_) api_ = &loadNetModule(moduleDir_);
  return *api_;
}

// Candidates are tried in order. The first library that opens, exports ml_net_module and reports
// the expected abi_version wins, and its handle stays open because the returned table lives inside
// it. Each rejected path adds its reason to the final error.
const ml_net_api& loadNetModule(const std::string& moduleDir) {
  // Beside the executable (build tree, plugin folder), then the library
  // folder of an installed package.
  const std::string candidates[] = {
      moduleDir + "/" + kModuleName,
      moduleDir + "/../lib/machine-learning/" + kModuleName,
  };
  std::string reasons;
  for (const auto& path : candidates) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      // dlerror can return null; the path is named instead.
      reasons += why ? why : path;
      reasons += "; ";
      continue;
    }
    using Entry = const ml_net_api* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, "ml_net_module"));
    const ml_net_api* api = entry ? entry() : nullptr;
    if (!api || api->abi_version != ML_NET_ABI_VERSION) {
      reasons += path + ": not a matching network module; ";
      ::dlclose(handle);
      continue;
    }
    return *api;
  }
  throw ModuleUnavailable("network support could not be loaded: " + reasons);
}

const ml_net_api& netModule() {
  // Shared by every caller in the process and separate from each ModuleNetwork's api_. A failed
  // load leaves it null, so the next call retries.
  static const ml_net_api* api = nullptr;
  if (!api) api = &loadNetModule(executableDir());
  return *api;
}

HttpResponse ModuleNetwork::perform(const HttpRequest& request, void* sinkState,
                                    const ProgressFn* progress) {
  // `sinkState` must point to a SinkState. The result and the C request live only for this call.
  auto& state = *static_cast<SinkState*>(sinkState);
  ml_http_result result{};
  CRequest c(request, state, progress, result);
  api().http_perform(&c.request, &result);
  return outcome(result, state, request.url);
}

HttpResponse ModuleNetwork::send(const HttpRequest& request) {
  std::string body;
  SinkState state;
  state.buffer = &body;
  // Uses the reported download total to size the body buffer before the bytes arrive.
  const ProgressFn reserve = [&body](const Progress& done) {
    reserveForBody(body, done.downTotal);
  };
  HttpResponse response = perform(request, &state, &reserve);
  response.body = std::move(body);
  return response;
}

HttpResponse ModuleNetwork::send(const HttpRequest& request,
                                 const BodySink& sink,
                                 const ProgressFn& progress) {
  SinkState state;
  state.sink = &sink;
  return perform(request, &state, &progress);
}

std::unique_ptr<PreparedRequest> ModuleNetwork::prepare(
    const HttpRequest& request) {
  // The constructor starts the request in the module at once.
  return std::make_unique<ModulePreparedRequest>(api(), request);
}

std::unique_ptr<WebSocket> ModuleNetwork::open(const WebSocketConfig& config) {
  return openStream(api(), nullptr, config);
}

std::unique_ptr<PendingStream> ModuleNetwork::openAhead(
    const std::string& url) {
  const ml_net_api& net = api();
  // The connection is started now; the pending stream owns the job until it is opened or
  // destroyed.
  return std::make_unique<ModulePendingStream>(net, net.ws_start(url.c_str()));
}

}  // namespace transport
