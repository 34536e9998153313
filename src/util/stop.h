// Ends the running command early with an exit status. Thrown where a command
// "stops": after an unreadable input file, a reply member of the wrong kind,
// a network failure. The process entry turns it into the exit status; what()
// is the status in decimal, like any other failure whose text is a number.
#pragma once

#include <exception>
#include <string>

namespace util {

class Stop : public std::exception {
 public:
  explicit Stop(int status = 1)
      : status_(status), text_(std::to_string(status)) {}
  int status() const { return status_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  int status_;
  std::string text_;
};

}  // namespace util
