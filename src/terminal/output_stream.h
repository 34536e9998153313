// The byte streams commands write to. Only texts and single characters go
// in: the plugin formats numbers itself, so nothing here needs a locale, and
// the process does not pay for the iostreams set-up at every start.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <type_traits>

namespace terminal {

class OutputStream {
 public:
  virtual ~OutputStream() = default;

  virtual void write(std::string_view text) = 0;
  virtual void flush() {}
  // The errno of the first write that failed, 0 while none has.
  virtual int writeError() const { return 0; }

  OutputStream& operator<<(std::string_view text) {
    write(text);
    return *this;
  }
  OutputStream& operator<<(char c) {
    write(std::string_view(&c, 1));
    return *this;
  }
  // Numbers would otherwise convert to char silently.
  template <typename T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, char>) OutputStream&
  operator<<(T) = delete;
};

// A file descriptor, written with write(2). Buffered streams keep up to
// 64 KiB until flushed; unbuffered ones write at once. After the first
// write error (a closed pipe, a full disk) nothing more is written; the
// error is kept for writeError(), and the process entry reports it. The
// descriptor stays its opener's (standard output or error): the stream never
// closes it.
class FdOutputStream : public OutputStream {
 public:
  FdOutputStream(int fd, bool buffered) : fd_(fd), buffered_(buffered) {}
  ~FdOutputStream() override { flush(); }
  FdOutputStream(const FdOutputStream&) = delete;
  FdOutputStream& operator=(const FdOutputStream&) = delete;

  void write(std::string_view text) override;
  void flush() override;
  int writeError() const override { return error_; }

 private:
  void writeOut(std::string_view text);

  int fd_;
  bool buffered_;
  bool failed_ = false;
  int error_ = 0;
  std::string buffer_;
};

// Whether output written to the stream was lost otherwise than by its reader
// going away (a closed pipe, EPIPE, is not reported: `| head -1` is normal
// use): a full disk, an I/O error, a file-size limit.
inline bool outputLost(const OutputStream& stream) {
  int error = stream.writeError();
  return error != 0 && error != EPIPE;
}

// Keeps what is written, for tests and for output built before it is sent.
class StringOutputStream : public OutputStream {
 public:
  void write(std::string_view text) override { text_ += text; }
  const std::string& str() const { return text_; }
  void str(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;
};

}  // namespace terminal
