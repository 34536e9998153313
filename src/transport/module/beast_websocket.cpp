#include "transport/module/beast_websocket.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "transport/module/c_text.h"
#include "transport/module/connect_limit.h"
#include "transport/module/failure_cause.h"
#include "transport/module/proxy.h"
#include "transport/module/proxy_cause.h"
#include "transport/module/tls_witness.h"
#include "transport/module/ws_url.h"

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;
using tcp = boost::asio::ip::tcp;

namespace transport::module {

// The TCP layer under a stream's TLS. Its asynchronous operations are the
// socket's own (connecting, the handshakes); its synchronous reads and
// writes go straight to the socket without an event loop, so receiving a
// message that has already arrived costs no system call at all. Before a
// read waits for data that has not arrived, it calls the waiting hook once
// (the receiver's moment to flush its output). Once the stream is closing,
// every wait ends at a deadline: then the layer reports a timeout and marks
// the connection cut. While a read waits on an open stream, the layer keeps
// the connection alive with pings (keepAlive).
class DirectStream {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using lowest_layer_type = next_layer_type::socket_type;
  using executor_type = next_layer_type::executor_type;

  explicit DirectStream(boost::asio::io_context& io) : tcp_(io) {}

  executor_type get_executor() noexcept { return tcp_.get_executor(); }
  next_layer_type& next_layer() noexcept { return tcp_; }
  lowest_layer_type& lowest_layer() noexcept { return tcp_.socket(); }

  // Called once before the next read waits for data; cleared when called.
  void beforeWaiting(std::function<void()> hook) { hook_ = std::move(hook); }
  // Asked before every wait: whether the stream is closing, so that the
  // wait is bounded.
  void closingWhen(std::function<bool()> closing) {
    closing_ = std::move(closing);
  }
  // Bounds every wait from now on, as when closing.
  void closeNow() { closingNow_ = true; }
  // Whether a wait ran past the closing deadline.
  bool cut() const { return cut_; }
  // From now on, while a read waits: `ping` (which sends one) after every
  // `interval` of silence from the server, so that nothing on the way
  // takes the connection for idle; the wait fails as timed out when
  // nothing at all arrived within `answerWithin` of the first unanswered
  // ping. A ping is sent from inside the read, between two reads of the
  // TLS layer, where a write of its own may go out.
  void keepAlive(std::chrono::milliseconds interval,
                 std::chrono::milliseconds answerWithin,
                 std::function<boost::system::error_code()> ping) {
    interval_ = interval;
    answerWithin_ = std::max(answerWithin, interval);
    ping_ = std::move(ping);
    heard_ = Clock::now();
  }
  // Whether a wait failed because a ping went unanswered.
  bool unanswered() const { return unanswered_; }
  // Why sending a ping failed, when it did.
  const boost::system::error_code& pingFailure() const { return pingFailure_; }
  std::chrono::milliseconds answerWithin() const { return answerWithin_; }
  // From now on a read that would wait ends the stream instead.
  void endReadsNow() { readsEnded_ = true; }
  // Takes whatever has arrived and is unread, without waiting.
  void drain() {
    char unread[4096];
    while (::recv(fd(), unread, sizeof unread, MSG_DONTWAIT) > 0) {
    }
  }

  template <typename MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers,
                        boost::system::error_code& ec) {
    boost::asio::mutable_buffer target = firstNonEmpty(buffers);
    ec = {};
    if (target.size() == 0) return 0;
    while (true) {
      ssize_t n = ::recv(fd(), target.data(), target.size(), MSG_DONTWAIT);
      if (n > 0) {
        if (keepingAlive()) heard();
        return static_cast<std::size_t>(n);
      }
      if (n == 0) {
        ec = boost::asio::error::eof;
        return 0;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        ec.assign(errno, boost::system::system_category());
        return 0;
      }
      if (readsEnded_) {
        ec = boost::asio::error::eof;
        return 0;
      }
      if (hook_) std::exchange(hook_, nullptr)();
      if (!wait(POLLIN, ec)) return 0;
    }
  }

  template <typename ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers,
                         boost::system::error_code& ec) {
    boost::asio::const_buffer source = firstNonEmpty(buffers);
    ec = {};
    if (source.size() == 0) return 0;
    while (true) {
      ssize_t n = ::send(fd(), source.data(), source.size(),
                         MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        ec.assign(errno, boost::system::system_category());
        return 0;
      }
      if (!wait(POLLOUT, ec)) return 0;
    }
  }

  template <typename Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  template <typename Buffers>
  std::size_t write_some(const Buffers& buffers) {
    boost::system::error_code ec;
    std::size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  template <typename Buffers, typename Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return tcp_.async_read_some(buffers, std::forward<Handler>(handler));
  }

  template <typename Buffers, typename Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    return tcp_.async_write_some(buffers, std::forward<Handler>(handler));
  }

 private:
  template <typename Buffers>
  static auto firstNonEmpty(const Buffers& buffers) {
    auto it = boost::asio::buffer_sequence_begin(buffers);
    auto end = boost::asio::buffer_sequence_end(buffers);
    for (; it != end; ++it) {
      if (it->size() > 0) break;
    }
    using Buffer = std::decay_t<decltype(*it)>;
    return it == end ? Buffer() : Buffer(*it);
  }

  int fd() { return tcp_.socket().native_handle(); }

  using Clock = std::chrono::steady_clock;

  bool keepingAlive() const { return interval_.count() > 0; }
  void heard() {
    heard_ = Clock::now();
    unansweredSince_.reset();
  }

  // When the next ping is due, or the answer to the first unanswered one.
  Clock::time_point keepAliveDue() const {
    Clock::time_point due = std::max(heard_, pinged_) + interval_;
    if (unansweredSince_)
      due = std::min(due, *unansweredSince_ + answerWithin_);
    return due;
  }

  // At a wait's time-out: fails with `ec` set when a ping went unanswered
  // too long or could not be sent; else sends one when it is due.
  bool keepAliveAtTimeout(boost::system::error_code& ec) {
    Clock::time_point now = Clock::now();
    if (unansweredSince_ && now >= *unansweredSince_ + answerWithin_) {
      unanswered_ = true;
      ec = boost::beast::error::timeout;
      return false;
    }
    if (pinging_ || now < std::max(heard_, pinged_) + interval_) return true;
    pinging_ = true;
    boost::system::error_code failure = ping_();
    pinging_ = false;
    pinged_ = now;
    if (!unansweredSince_) unansweredSince_ = now;
    if (failure) {
      pingFailure_ = failure;
      ec = failure;
      return false;
    }
    return true;
  }

  // Waits until the socket is ready for `events`; false with `ec` set when
  // it failed, the closing deadline passed or a ping went unanswered.
  bool wait(short events, boost::system::error_code& ec) {
    while (true) {
      int timeout = -1;
      bool closing = closingNow_ || (closing_ && closing_());
      bool keepAlive = !closing && events == POLLIN && keepingAlive();
      if (keepAlive) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(
            keepAliveDue() - Clock::now());
        timeout = static_cast<int>(std::max<long long>(left.count(), 0));
      }
      if (closing) {
        if (!deadline_) deadline_ = Clock::now() + kCloseTimeout;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ -
                                                                 Clock::now());
        if (left.count() <= 0) {
          cut_ = true;
          ec = boost::beast::error::timeout;
          return false;
        }
        timeout = static_cast<int>(left.count());
      }
      pollfd ready{fd(), events, 0};
      int n = ::poll(&ready, 1, timeout);
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) {
        ec.assign(errno, boost::system::system_category());
        return false;
      }
      if (n == 0 && keepAlive && !keepAliveAtTimeout(ec)) return false;
    }
  }

  // How long the closing handshake may take, ours or the server's.
  static constexpr std::chrono::seconds kCloseTimeout{2};

  next_layer_type tcp_;
  std::function<void()> hook_;
  std::function<bool()> closing_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool closingNow_ = false;
  bool cut_ = false;
  bool readsEnded_ = false;
  // Keeping the connection alive: none while the interval is zero.
  std::chrono::milliseconds interval_{0};
  std::chrono::milliseconds answerWithin_{0};
  std::function<boost::system::error_code()> ping_;
  Clock::time_point heard_{};
  Clock::time_point pinged_{};
  std::optional<Clock::time_point> unansweredSince_;
  bool pinging_ = false;
  bool unanswered_ = false;
  boost::system::error_code pingFailure_;
};

// The end of a stream once its close frames have crossed: TLS's
// close_notify is sent, and the connection is left without waiting for the
// server to end it, which costs a round trip at the end of every stream (a
// client may end the connection once it has sent and received a close
// frame; every message has been read by then). What has arrived unread is
// taken first: closing a socket with unread bytes would reset the
// connection before what was sent on it arrives. Found by the WebSocket
// stream through argument-dependent lookup, in place of Beast's own, which
// waits for the server's close_notify.
void teardown(boost::beast::role_type,
              boost::beast::ssl_stream<DirectStream>& stream,
              boost::system::error_code& ec) {
  DirectStream& direct = stream.next_layer();
  direct.endReadsNow();
  stream.shutdown(ec);
  direct.drain();
  ec = {};
}

}  // namespace transport::module

using WsStream =
    websocket::stream<beast::ssl_stream<transport::module::DirectStream>>;

// The handle behind the C interface's opaque ml_ws. The TLS context is set
// up completely before the stream is made from it: OpenSSL copies settings
// such as the verify mode into each connection when it is created. Opening
// runs on the io_context; messages are then read synchronously through the
// DirectStream layer, whose waits are bounded once the stream is closing.
struct ml_ws {
  enum class State { Open, Ended, Failed };

  explicit ml_ws(ssl::context context)
      : tls(std::move(context)),
        witness(transport::module::attachTlsWitness(tls.native_handle())),
        stream(io, tls) {
    direct().closingWhen([this] { return closeReceived || !stream.is_open(); });
  }

  transport::module::DirectStream& direct() {
    return stream.next_layer().next_layer();
  }

  net::io_context io;
  ssl::context tls;
  // What the TLS handshake showed, for the cause of its failure.
  std::shared_ptr<transport::module::TlsWitness> witness;
  WsStream stream;
  // What is left of the time limit on opening: each step of the set-up
  // spends it, and the reads, once open, have none.
  transport::module::ConnectBudget setup{transport::module::connectLimit()};
  // Kept between messages; given back when a large message grew it.
  beast::flat_buffer message;
  bool closeReceived = false;
  State state = State::Open;
};

namespace transport::module {

namespace {

// Runs one asynchronous step of opening to its end on the handle's own
// io_context; `start` is given the completion handler. The step may take
// what is left of the set-up's time limit: past it, the connection is
// closed and the step ends with beast::error::timeout.
template <typename Start>
error_code runToEnd(ml_ws& ws, Start&& start) {
  if (ws.setup.spent()) return beast::error::timeout;
  beast::tcp_stream& timed = ws.direct().next_layer();
  timed.expires_after(ws.setup.left());
  auto began = ConnectBudget::Clock::now();
  error_code result;
  bool done = false;
  start([&result, &done](error_code ec, auto&&...) {
    result = ec;
    done = true;
  });
  ws.io.restart();
  while (!done) {
    if (ws.io.run_one() == 0) {
      result = net::error::make_error_code(net::error::operation_aborted);
      break;
    }
  }
  timed.expires_never();
  ws.setup.spend(ConnectBudget::Clock::now() - began);
  // A step that outlived the limit without the stream's own timer (the
  // name's resolution) counts as timed out too.
  if (result && ws.setup.spent()) result = beast::error::timeout;
  return result;
}

bool timedOut(const error_code& ec) { return ec == beast::error::timeout; }

std::string within(const ml_ws& ws) {
  return " within " + limitText(ws.setup.limit());
}

std::string describe(const error_code& ec) {
  return ec.message() + " [" + ec.category().name() + ":" +
         std::to_string(ec.value()) + "]";
}

// A failure to open; without a cause of its own, what() is the reason.
class OpenError : public std::runtime_error {
 public:
  explicit OpenError(const std::string& what)
      : std::runtime_error(what), cause(makeCause(ML_CAUSE_OTHER, 0, what)) {}
  OpenError(const std::string& what, const ml_cause& cause)
      : std::runtime_error(what), cause(cause) {}

  ml_cause cause;
};

// A failure to open that the user must be told about: the proxy.
class ReportedOpenError : public OpenError {
 public:
  using OpenError::OpenError;
};

// The cause of a failed connection attempt.
ml_cause socketCause(const error_code& ec) {
  if (ec == net::error::connection_refused) {
    return makeCause(ML_CAUSE_REFUSED);
  }
  if (ec == net::error::timed_out) return makeCause(ML_CAUSE_TIMEOUT);
  return makeCause(ML_CAUSE_OTHER, 0, ec.message());
}

// The cause of a failure once connected: a connection that ended or was
// reset was cut.
ml_cause exchangeCause(const error_code& ec) {
  if (ec == net::error::eof || ec == ssl::error::stream_truncated ||
      ec == net::error::connection_reset || ec == net::error::broken_pipe ||
      ec == beast::error::timeout) {
    return makeCause(ML_CAUSE_CUT);
  }
  return makeCause(ML_CAUSE_OTHER, 0, ec.message());
}

ml_cause tunnelCause() { return makeCause(ML_CAUSE_PROXY); }

// The longest answer to CONNECT read, header fields included.
constexpr std::size_t kMaxProxyReply = 16 * 1024;

ssl::context tlsContext() {
  ssl::context tls(ssl::context::tls_client);
  error_code ec;
  tls.set_verify_mode(ssl::verify_peer, ec);
  if (ec) throw OpenError("cannot enable certificate checks: " + describe(ec));
  // The system's trusted certificates; OpenSSL honours SSL_CERT_FILE and
  // SSL_CERT_DIR here.
  tls.set_default_verify_paths(ec);
  if (ec) throw OpenError("cannot load trusted certificates: " + describe(ec));
  watchTls(tls.native_handle());
  SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
  return tls;
}

// Names the peer the certificate must be for, and sends it as SNI.
void prepareTls(ml_ws& ws, const WsUrl& url) {
  error_code ec;
  ws.stream.next_layer().set_verify_mode(ssl::verify_peer, ec);
  if (ec) throw OpenError("cannot enable certificate checks: " + describe(ec));
  SSL* session = ws.stream.next_layer().native_handle();
  X509_VERIFY_PARAM* param = SSL_get0_param(session);
  if (url.ipLiteral) {
    // No SNI for addresses; the certificate must name the address.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str()) != 1) {
      throw OpenError("cannot check the certificate of " + url.host);
    }
  } else {
    if (SSL_set_tlsext_host_name(session, url.host.c_str()) != 1 ||
        SSL_set1_host(session, url.host.c_str()) != 1) {
      throw OpenError("cannot check the certificate of " + url.host);
    }
    X509_VERIFY_PARAM_set_hostflags(param,
                                    X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  }
}

// Opens the tunnel to the stream's host through `proxy`, on the connection
// to the proxy: CONNECT, then the proxy's answer, which must be 2xx and be
// all that it sent.
void tunnel(ml_ws& ws, const WsUrl& url, const Proxy& proxy) {
  std::string target =
      (url.host.find(':') != std::string::npos ? "[" + url.host + "]"
                                               : url.host) +
      ":" + url.port;
  std::string lead =
      "the proxy " + proxy.display + " (from " + proxy.variable + ")";
  auto& tcp = beast::get_lowest_layer(ws.stream);
  std::string request = connectRequest(proxy, url.host, url.port);
  error_code ec = runToEnd(ws, [&](auto handler) {
    net::async_write(tcp, net::buffer(request), handler);
  });
  if (timedOut(ec)) {
    throw ReportedOpenError(
        lead + " took no tunnel request" + within(ws),
        proxyTimeoutCause(proxy, ProxyStep::Tunnel, ws.setup.limit()));
  }
  if (ec) {
    throw ReportedOpenError("cannot ask " + lead + " for a tunnel to " +
                                target + ": " + describe(ec),
                            tunnelCause());
  }
  std::string answer;
  ec = runToEnd(ws, [&](auto handler) {
    net::async_read_until(tcp, net::dynamic_buffer(answer, kMaxProxyReply),
                          "\r\n\r\n", handler);
  });
  if (looksLikeTls(answer)) {
    throw ReportedOpenError(
        lead + " answered the tunnel request for " + target +
            " with TLS: it is an HTTPS proxy, which streams cannot go through",
        proxySpeaksTlsCause(proxy));
  }
  if (timedOut(ec)) {
    throw ReportedOpenError(
        lead + " gave no answer to the tunnel request for " + target +
            within(ws),
        proxyTimeoutCause(proxy, ProxyStep::Tunnel, ws.setup.limit()));
  }
  if (ec == net::error::not_found) {
    throw ReportedOpenError(lead + " answered the tunnel request for " +
                                target + " with more than " +
                                std::to_string(kMaxProxyReply) +
                                " bytes of header",
                            tunnelCause());
  }
  if (ec) {
    throw ReportedOpenError(lead +
                                " gave no answer to the tunnel request for " +
                                target + ": " + describe(ec),
                            tunnelCause());
  }
  std::size_t end = answer.find("\r\n\r\n") + 4;
  checkConnectReply(proxy, target, std::string_view(answer).substr(0, end));
  if (answer.size() > end) {
    throw ReportedOpenError(
        lead + " sent data before the tunnel to " + target + " was ready",
        tunnelCause());
  }
}

// One exchange of the SOCKS handshake with `proxy`: sends `message` and
// reads exactly `size` bytes of its answer.
std::string socksExchange(ml_ws& ws, const Proxy& proxy,
                          const std::string& message, std::size_t size,
                          ProxyStep step) {
  auto& tcp = ws.direct().next_layer();
  error_code ec;
  if (!message.empty()) {
    ec = runToEnd(ws, [&](auto handler) {
      net::async_write(tcp, net::buffer(message), handler);
    });
  }
  std::string answer(size, '\0');
  if (!ec) {
    ec = runToEnd(ws, [&](auto handler) {
      net::async_read(tcp, net::buffer(answer), handler);
    });
  }
  std::string lead =
      "the proxy " + proxy.display + " (from " + proxy.variable + ")";
  if (timedOut(ec)) {
    throw ReportedOpenError(
        lead + " did not answer the SOCKS handshake" + within(ws),
        proxyTimeoutCause(proxy, step, ws.setup.limit()));
  }
  if (ec) {
    throw ReportedOpenError(
        lead +
            " ended the connection during the SOCKS handshake: " + describe(ec),
        adviceCause(ML_CAUSE_PROXY_FAILED,
                    lead + " ended the connection during the SOCKS handshake",
                    "check that it is a SOCKS5 proxy"));
  }
  return answer;
}

// The address a socks5:// proxy is asked for: the name is resolved here.
std::string resolvedForSocks(ml_ws& ws, const WsUrl& url) {
  if (url.ipLiteral) return url.host;
  tcp::resolver resolver(ws.io);
  tcp::resolver::results_type endpoints;
  error_code ec = runToEnd(ws, [&](auto handler) {
    resolver.async_resolve(
        url.host, url.port,
        [&endpoints, handler](error_code e, tcp::resolver::results_type r) {
          endpoints = std::move(r);
          handler(e);
        });
  });
  if (ec || endpoints.empty()) {
    throw OpenError("cannot resolve '" + url.host + "': " + describe(ec),
                    makeCause(ML_CAUSE_RESOLVE));
  }
  return endpoints.begin()->endpoint().address().to_string();
}

// Opens the tunnel to the stream's host through a SOCKS5 proxy (RFC 1928,
// with RFC 1929's user name and password when its address has them): the
// name is resolved here for socks5://, by the proxy for socks5h://.
void socksTunnel(ml_ws& ws, const WsUrl& url, const Proxy& proxy) {
  std::string target =
      (url.host.find(':') != std::string::npos ? "[" + url.host + "]"
                                               : url.host) +
      ":" + url.port;
  std::string choice =
      socksExchange(ws, proxy, socksGreeting(proxy), 2, ProxyStep::Handshake);
  if (checkSocksChoice(proxy, choice)) {
    checkSocksLogin(proxy, socksExchange(ws, proxy, socksLogin(proxy), 2,
                                         ProxyStep::Handshake));
  }
  std::string host =
      proxy.kind == ProxyKind::Socks5 ? resolvedForSocks(ws, url) : url.host;
  std::string head = socksExchange(
      ws, proxy, socksConnect(proxy, host, url.port), 5, ProxyStep::Tunnel);
  std::size_t length = socksReplyLength(proxy, head);
  std::string answer = head + socksExchange(ws, proxy, "", length - head.size(),
                                            ProxyStep::Tunnel);
  checkSocksReply(proxy, target, answer);
}

// Connects to the stream's host, or through `proxy` when there is one.
void connect(ml_ws& ws, const WsUrl& url, const std::optional<Proxy>& proxy) {
  const std::string& host = proxy ? proxy->host : url.host;
  const std::string& port = proxy ? proxy->port : url.port;
  std::string lead =
      proxy ? "the proxy " + proxy->display + " (from " + proxy->variable + ")"
            : url.hostHeader;
  tcp::resolver resolver(ws.io);
  tcp::resolver::results_type endpoints;
  error_code ec = runToEnd(ws, [&](auto handler) {
    resolver.async_resolve(
        host, port,
        [&endpoints, handler](error_code e, tcp::resolver::results_type r) {
          endpoints = std::move(r);
          handler(e);
        });
  });
  if (ec && proxy) {
    throw ReportedOpenError(
        "cannot resolve " + lead + ": " + describe(ec),
        makeCause(ML_CAUSE_OTHER, 0, "the proxy's host could not be resolved"));
  }
  if (ec) {
    throw OpenError("cannot resolve '" + url.host + "': " + describe(ec),
                    makeCause(ML_CAUSE_RESOLVE));
  }
  ec = runToEnd(ws, [&](auto handler) {
    ws.direct().next_layer().async_connect(endpoints, handler);
  });
  if (ec && proxy) {
    ml_cause cause =
        timedOut(ec)
            ? proxyTimeoutCause(*proxy, ProxyStep::Connect, ws.setup.limit())
            : proxyUnreachableCause(*proxy, ec == net::error::connection_refused
                                                ? ""
                                                : ec.message());
    throw ReportedOpenError(
        "cannot connect to " + lead +
            (timedOut(ec) ? within(ws) : ": " + describe(ec)),
        cause);
  }
  if (timedOut(ec)) {
    throw OpenError("cannot connect to " + url.hostHeader + within(ws),
                    setupTimeoutCause(ws.setup.limit()));
  }
  if (ec) {
    throw OpenError("cannot connect to " + url.hostHeader + ": " + describe(ec),
                    socketCause(ec));
  }
  beast::get_lowest_layer(ws.stream).socket().set_option(tcp::no_delay(true),
                                                         ec);
  if (!proxy) return;
  if (proxy->kind == ProxyKind::Http) {
    tunnel(ws, url, *proxy);
  } else {
    socksTunnel(ws, url, *proxy);
  }
}

// The cause of a failure on a connection whose TLS handshake the witness
// saw: what it tells, else the certificate's check, else the exchange's.
ml_cause handshakeCause(const ml_ws& ws, const error_code& ec, long verify) {
  if (ws.witness) {
    if (auto cause = tlsCause(*ws.witness, false)) return *cause;
  }
  if (verify != X509_V_OK) return makeCause(ML_CAUSE_CERTIFICATE);
  return exchangeCause(ec);
}

void tlsHandshake(ml_ws& ws, const WsUrl& url) {
  error_code ec = runToEnd(ws, [&](auto handler) {
    ws.stream.next_layer().async_handshake(ssl::stream_base::client, handler);
  });
  if (!ec) return;
  if (timedOut(ec)) {
    throw OpenError(
        "TLS handshake with " + url.hostHeader + " did not finish" + within(ws),
        setupTimeoutCause(ws.setup.limit()));
  }
  std::string text =
      "TLS handshake with " + url.hostHeader + " failed: " + describe(ec);
  long verify = SSL_get_verify_result(ws.stream.next_layer().native_handle());
  if (verify != X509_V_OK) {
    text += " (certificate: ";
    text += X509_verify_cert_error_string(verify);
    text += ")";
  }
  throw OpenError(text, handshakeCause(ws, ec, verify));
}

void wsHandshake(ml_ws& ws, const WsUrl& url, const ml_ws_config& config) {
  std::string origin = config.origin ? config.origin : "";
  std::string subprotocol = config.subprotocol ? config.subprotocol : "";
  std::vector<std::pair<std::string, std::string>> extra;
  for (std::size_t i = 0; i < config.header_count; ++i) {
    const ml_header& h = config.headers[i];
    std::string name = h.name ? h.name : "";
    std::string value = h.value ? h.value : "";
    if (name.empty() || name.find_first_of(": \r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      throw OpenError("invalid handshake header '" + name + "'");
    }
    extra.emplace_back(std::move(name), std::move(value));
  }
  ws.stream.set_option(websocket::stream_base::decorator(
      [origin, subprotocol, extra](websocket::request_type& request) {
        request.erase(http::field::user_agent);
        if (!origin.empty()) request.set(http::field::origin, origin);
        for (const auto& [name, value] : extra) request.insert(name, value);
        if (!subprotocol.empty()) {
          request.set(http::field::sec_websocket_protocol, subprotocol);
        }
      }));
  // No time limits from the library: the opening handshake and the reads
  // wait as long as the server takes; closing is bounded by DirectStream.
  websocket::stream_base::timeout none{};
  none.handshake_timeout = websocket::stream_base::none();
  none.idle_timeout = websocket::stream_base::none();
  none.keep_alive_pings = false;
  ws.stream.set_option(none);
  ws.stream.read_message_max(config.max_message);
  ws.stream.control_callback(
      [&ws](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::close) ws.closeReceived = true;
      });

  websocket::response_type response;
  error_code ec = runToEnd(ws, [&](auto handler) {
    ws.stream.async_handshake(response, url.hostHeader, url.target, handler);
  });
  if (ec == websocket::error::upgrade_declined) {
    std::string status = std::to_string(response.result_int());
    throw OpenError(
        "the server refused the WebSocket upgrade: HTTP " + status + " " +
            std::string(response.reason()),
        makeCause(
            ML_CAUSE_OTHER, 0,
            "the server refused the WebSocket upgrade with HTTP " + status));
  }
  if (timedOut(ec)) {
    throw OpenError("WebSocket handshake did not finish" + within(ws),
                    setupTimeoutCause(ws.setup.limit()));
  }
  if (ec) {
    // A server that wants a client certificate says so under TLS 1.3 only
    // once the handshake is over for the client: at its first read.
    throw OpenError("WebSocket handshake failed: " + describe(ec),
                    handshakeCause(ws, ec, X509_V_OK));
  }

  auto chosen = response[http::field::sec_websocket_protocol];
  if (!chosen.empty() && chosen != subprotocol) {
    throw OpenError("the server chose the subprotocol '" + std::string(chosen) +
                    "', not the offered '" + subprotocol + "'");
  }
  if (config.ping_interval_ms > 0) {
    ws.direct().keepAlive(std::chrono::milliseconds(config.ping_interval_ms),
                          std::chrono::milliseconds(config.pong_timeout_ms),
                          [&ws] {
                            error_code ec;
                            ws.stream.ping({}, ec);
                            return ec;
                          });
  }
}

void checkConfig(const ml_ws_config* config) {
  if (!config || !config->url ||
      (config->header_count > 0 && !config->headers)) {
    throw OpenError("incomplete stream configuration");
  }
}

// The largest message buffer kept from one message to the next.
constexpr std::size_t kKeptMessageBuffer = 64 * 1024;

bool endOfConnection(const error_code& ec) {
  return ec == net::error::eof || ec == ssl::error::stream_truncated;
}

// A receive that ended without a close frame: the connection was cut
// between two messages (ML_WS_CUT), broke (ML_WS_BROKEN), or the receive
// failed otherwise. The reason goes into `error`.
int endWithoutCloseFrame(ml_ws& ws, const error_code& ec, bool closingCut,
                         char* error, std::size_t errorLen) {
  const DirectStream& direct = ws.direct();
  bool midMessage = ws.message.size() > 0 || !ws.stream.is_message_done();
  ws.state = ml_ws::State::Failed;
  if (direct.unanswered()) {
    ws.state = ml_ws::State::Ended;
    auto bound = std::chrono::ceil<std::chrono::seconds>(direct.answerWithin());
    copyText("the server did not answer a ping within " +
                 std::to_string(bound.count()) + " s",
             error, errorLen);
    return ML_WS_CUT;
  }
  if (direct.pingFailure()) {
    copyText("sending a ping failed: " + describe(direct.pingFailure()), error,
             errorLen);
    return ML_WS_BROKEN;
  }
  if (endOfConnection(ec) && !midMessage) {
    ws.state = ml_ws::State::Ended;
    copyText("the connection ended without a close frame", error, errorLen);
    return ML_WS_CUT;
  }
  bool broken = endOfConnection(ec) || ec == net::error::connection_reset ||
                ec == net::error::broken_pipe;
  std::string text;
  if (closingCut) {
    text = "the stream failed and the server did not finish closing it: ";
  } else if (ec == websocket::error::message_too_big) {
    text = "a message exceeded the limit of " +
           std::to_string(ws.stream.read_message_max()) + " bytes: ";
  } else if (midMessage && broken) {
    text = "the connection ended in the middle of a message: ";
  } else {
    text = "receiving failed: ";
  }
  copyText(text + describe(ec), error, errorLen);
  return broken && !closingCut ? ML_WS_BROKEN : ML_WS_FAILED;
}

}  // namespace

namespace {

// The stream's connection up to its opening handshake: TCP, a proxy's
// tunnel, TLS. `dropped` (may be null) is looked at between the steps.
void connectStream(ml_ws& ws, const WsUrl& url,
                   const std::atomic<bool>* dropped) {
  auto check = [dropped] {
    if (dropped && dropped->load())
      throw OpenError("the stream was not opened");
  };
  std::optional<Proxy> proxy =
      streamProxy(url.host, [](const char* name) { return std::getenv(name); });
  prepareTls(ws, url);
  check();
  connect(ws, url, proxy);
  check();
  tlsHandshake(ws, url);
  check();
}

WsUrl streamUrl(const char* text) {
  std::string reason;
  std::optional<WsUrl> url = parseWsUrl(text, reason);
  if (!url) throw OpenError(reason);
  return *url;
}

// Runs `open`, turning what it throws into the C interface's error, flag
// and cause.
template <typename Open>
ml_ws* openReporting(char* error, std::size_t errorLen, int* reported,
                     ml_cause* cause, Open&& open) noexcept {
  copyText("", error, errorLen);
  if (reported) *reported = 0;
  auto causeIs = [cause](const ml_cause& found) {
    if (cause) *cause = found;
  };
  causeIs(makeCause(ML_CAUSE_NONE));
  try {
    return open();
  } catch (const ReportedOpenError& e) {
    copyText(e.what(), error, errorLen);
    if (reported) *reported = 1;
    causeIs(e.cause);
  } catch (const TunnelRefused& e) {
    copyText(e.what(), error, errorLen);
    if (reported) *reported = 1;
    causeIs(makeCause(ML_CAUSE_PROXY, e.status));
  } catch (const ProxyMismatch& e) {
    copyText(e.what(), error, errorLen);
    if (reported) *reported = 1;
    causeIs(adviceCause(ML_CAUSE_PROXY_SCHEME, e.what(), e.advice));
  } catch (const ProxyError& e) {
    copyText(e.what(), error, errorLen);
    if (reported) *reported = 1;
    causeIs(makeCause(ML_CAUSE_OTHER, 0, "the proxy setting cannot be used"));
  } catch (const OpenError& e) {
    copyText(e.what(), error, errorLen);
    causeIs(e.cause);
  } catch (const std::exception& e) {
    copyText(e.what(), error, errorLen);
    causeIs(makeCause(ML_CAUSE_OTHER, 0, e.what()));
  } catch (...) {
    copyText("unexpected failure while opening the stream", error, errorLen);
    causeIs(makeCause(ML_CAUSE_OTHER, 0, "unexpected failure"));
  }
  return nullptr;
}

}  // namespace

ml_ws* wsOpen(const ml_ws_config* config, char* error, std::size_t errorLen,
              int* reported, ml_cause* cause) noexcept {
  return openReporting(error, errorLen, reported, cause, [config] {
    checkConfig(config);
    WsUrl url = streamUrl(config->url);
    auto ws = std::make_unique<ml_ws>(tlsContext());
    connectStream(*ws, url, nullptr);
    wsHandshake(*ws, url, *config);
    return ws.release();
  });
}

}  // namespace transport::module

// A stream whose connection is being opened ahead on a thread of its own.
struct ml_ws_job {
  std::string url;
  std::unique_ptr<ml_ws> ws;
  std::exception_ptr failure;
  std::atomic<bool> dropped{false};
  std::thread worker;
};

namespace transport::module {

ml_ws_job* wsStart(const char* url) noexcept {
  if (!url) return nullptr;
  try {
    auto job = std::make_unique<ml_ws_job>();
    job->url = url;
    job->ws = std::make_unique<ml_ws>(tlsContext());
    ml_ws_job* self = job.get();
    job->worker = std::thread([self] {
      try {
        connectStream(*self->ws, streamUrl(self->url.c_str()), &self->dropped);
      } catch (...) {
        self->failure = std::current_exception();
      }
    });
    return job.release();
  } catch (...) {
    return nullptr;
  }
}

ml_ws* wsFinish(ml_ws_job* job, const ml_ws_config* config, char* error,
                std::size_t errorLen, int* reported, ml_cause* cause) noexcept {
  if (!job) {
    return config ? wsOpen(config, error, errorLen, reported, cause) : nullptr;
  }
  std::unique_ptr<ml_ws_job> started(job);
  if (!config || !config->url || started->url != config->url) {
    // Not wanted: whatever the connection is doing is stopped.
    started->dropped = true;
    ml_ws* ws = started->ws.get();
    net::post(ws->io, [ws] {
      error_code ignored;
      beast::get_lowest_layer(ws->stream).socket().close(ignored);
    });
  }
  started->worker.join();
  if (started->dropped) {
    return config ? wsOpen(config, error, errorLen, reported, cause) : nullptr;
  }
  return openReporting(error, errorLen, reported, cause, [&started, config] {
    checkConfig(config);
    if (started->failure) std::rethrow_exception(started->failure);
    wsHandshake(*started->ws, streamUrl(config->url), *config);
    return started->ws.release();
  });
}

int wsReceive(ml_ws* ws, ml_sink_fn sink, void* sinkCtx, ml_wait_fn wait,
              void* waitCtx, char* error, std::size_t errorLen) noexcept {
  copyText("", error, errorLen);
  try {
    if (!ws || !sink) {
      copyText("no stream to receive from", error, errorLen);
      return ML_WS_FAILED;
    }
    if (ws->state == ml_ws::State::Ended) return ML_WS_ENDED;
    if (ws->state == ml_ws::State::Failed) {
      copyText("the stream has already failed", error, errorLen);
      return ML_WS_FAILED;
    }

    beast::flat_buffer& buffer = ws->message;
    buffer.clear();
    if (buffer.capacity() > kKeptMessageBuffer) buffer.shrink_to_fit();
    if (wait) ws->direct().beforeWaiting([wait, waitCtx] { wait(waitCtx); });
    error_code ec;
    ws->stream.read(buffer, ec);
    ws->direct().beforeWaiting(nullptr);
    bool cut = ws->direct().cut();
    if (!ec) {
      auto data = buffer.data();
      const char* bytes = static_cast<const char*>(data.data());
      if (sink(sinkCtx, bytes, data.size()) != data.size()) {
        ws->state = ml_ws::State::Failed;
        copyText("the message was refused by its receiver", error, errorLen);
        return ML_WS_FAILED;
      }
      return ML_WS_MESSAGE;
    }
    // A close frame ends the stream whatever its code, even when the
    // closing handshake that follows it goes wrong; without one, the
    // connection was cut or the receive failed.
    if (ec == websocket::error::closed || ws->closeReceived) {
      ws->state = ml_ws::State::Ended;
      return ML_WS_ENDED;
    }
    return endWithoutCloseFrame(*ws, ec, cut, error, errorLen);
  } catch (const std::exception& e) {
    copyText(e.what(), error, errorLen);
  } catch (...) {
    copyText("unexpected failure while receiving", error, errorLen);
  }
  if (ws) ws->state = ml_ws::State::Failed;
  return ML_WS_FAILED;
}

void wsClose(ml_ws* ws) noexcept {
  if (!ws) return;
  try {
    if (ws->stream.is_open()) {
      ws->direct().closeNow();
      error_code ignored;
      ws->stream.close(websocket::close_code::normal, ignored);
    }
    error_code ignored;
    beast::get_lowest_layer(ws->stream).socket().close(ignored);
  } catch (...) {
  }
  delete ws;
}

}  // namespace transport::module
