// Ends the running command early with an exit status. Thrown where a command
// "stops": after an unreadable input file, a reply member of the wrong kind,
// a network failure. The process entry turns it into the exit status; what()
// is the status in decimal, like any other failure whose text is a number.
//
// Every stop says why on standard error. It carries the line (its reason),
// which the process entry prints after everything else as "error: <reason>",
// or it is thrown as `kReported` after the function that met the failure
// printed its own line there.
#pragma once

#include <exception>
#include <string>

namespace util {

// The line that says why was already written on standard error.
struct Reported {};
inline constexpr Reported kReported{};

// Where the reason belongs: to the command, or to a member of the document
// the command is reading (a reply, an input file, a stream message), which
// the line then names before the reason.
enum class StopIn { Command, Document };

class Stop : public std::exception {
 public:
  Stop(int status, std::string reason, StopIn in = StopIn::Command)
      : status_(status),
        text_(std::to_string(status)),
        reason_(std::move(reason)),
        in_(in) {}
  Stop(int status, Reported) : status_(status), text_(std::to_string(status)) {}
  int status() const { return status_; }
  const char* what() const noexcept override { return text_.c_str(); }
  // What failed and, where the user can act, what to do; empty for a stop
  // whose line was already written.
  const std::string& reason() const { return reason_; }
  StopIn in() const { return in_; }

 private:
  int status_;
  std::string text_;
  std::string reason_;
  StopIn in_ = StopIn::Command;
};

}  // namespace util
