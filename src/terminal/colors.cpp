/*
 * Decides from the environment whether output is coloured, and wraps texts in SGR escape sequences
 * when it is.
 */
#include "terminal/colors.h"

namespace terminal {

bool shouldUseColors(const util::Environment& env, bool stdoutIsTerminal) {
  std::string setting = env.get("VORLANECLOUD_COLOR");
  if (setting.empty()) setting = env.get("NIMBREL_COLOR");
  if (setting == "false") return false;
  if (setting == "true") return true;
  // NO_COLOR gives way only to an explicit "true" or "false" above.
  if (!env.get("NO_COLOR").empty()) return false;
  if (stdoutIsTerminal) return env.get("TERM") != "dumb";
  std::string force = env.get("CLICOLOR_FORCE");
  return !force.empty() && force != "0";
}

std::string Colors::wrap(std::string_view sgr, std::string_view text) const {
  if (!on_) return std::string(text);
  std::string out;
  // The 7 bytes are ESC '[' (2), 'm' (1) and the reset ESC "[0m" (4).
  out.reserve(text.size() + sgr.size() + 7);
  out += "\x1b[";
  out += sgr;
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

}  // namespace terminal
