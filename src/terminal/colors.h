// ANSI colours for the roles the output uses.
#pragma once

#include <string>
#include <string_view>

#include "util/env.h"

namespace terminal {

// Colours are on when the first non-empty of VORLANECLOUD_COLOR and
// NIMBREL_COLOR is exactly "true", off when it is exactly "false". Otherwise
// they are off when NO_COLOR is set (any non-empty value); on a terminal they
// are on unless TERM is "dumb"; into a file or pipe they are on only when
// CLICOLOR_FORCE is set to anything but "0".
bool shouldUseColors(const util::Environment& env, bool stdoutIsTerminal);

class Colors {
 public:
  explicit Colors(bool on) : on_(on) {}
  bool on() const { return on_; }

  std::string header(std::string_view text) const { return wrap("1", text); }
  std::string failure(std::string_view text) const {
    return wrap("31;1", text);
  }
  std::string success(std::string_view text) const {
    return wrap("32;1", text);
  }
  std::string entityName(std::string_view text) const {
    return wrap("36;1", text);
  }
  std::string prompt(std::string_view text) const { return wrap("36;1", text); }
  std::string tableContentHeader(std::string_view text) const {
    return wrap("36;1", text);
  }
  std::string warning(std::string_view text) const {
    return wrap("35;1", text);
  }

 private:
  std::string wrap(std::string_view sgr, std::string_view text) const;
  bool on_;
};

}  // namespace terminal
