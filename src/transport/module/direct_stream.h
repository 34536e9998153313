// The TCP layer under a stream's TLS. Its asynchronous operations are the
// socket's own (connecting, the handshakes); its synchronous reads and
// writes go straight to the socket without an event loop, so receiving a
// message that has already arrived costs no system call at all. Before a
// read waits for data that has not arrived, it calls the waiting hook once
// (the receiver's moment to flush its output). Once the stream is closing,
// every wait ends at a deadline: then the layer reports a timeout and marks
// the connection cut.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

namespace transport::module {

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

  template <typename MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers,
                        boost::system::error_code& ec) {
    boost::asio::mutable_buffer target = firstNonEmpty(buffers);
    ec = {};
    if (target.size() == 0) return 0;
    while (true) {
      ssize_t n = ::recv(fd(), target.data(), target.size(), MSG_DONTWAIT);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) {
        ec = boost::asio::error::eof;
        return 0;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        ec.assign(errno, boost::system::system_category());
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

  // Waits until the socket is ready for `events`; false with `ec` set when
  // it failed or the closing deadline passed.
  bool wait(short events, boost::system::error_code& ec) {
    using Clock = std::chrono::steady_clock;
    while (true) {
      int timeout = -1;
      if (closingNow_ || (closing_ && closing_())) {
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
};

}  // namespace transport::module
