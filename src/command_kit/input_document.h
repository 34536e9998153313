// Files named on the command line: read whole, and JSON or YAML documents
// turned into the JSON text that is sent to the service.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "service/context.h"

namespace command_kit {

// The whole file, or "Could not read the following file '<path>'." and a
// stop (exit 1); the system's reason ("No such file or directory") follows
// on standard error.
std::string readFileOrStop(service::Context& ctx, const std::string& path);

// The name standing for standard input where a command reads a document
// from it ("-"), and the name its messages give it.
inline constexpr std::string_view kStandardInputWord = "-";
inline constexpr std::string_view kStandardInputName = "<stdin>";

// readFileOrStop, or standard input read to its end when `path` is "-" (a
// file of that name is "./-"); on a terminal, a line on standard error
// says how to end it first. `shownPath` receives the name for messages.
std::string readFileOrStdinOrStop(service::Context& ctx,
                                  const std::string& path,
                                  std::string& shownPath);

// readInputDocument, with "-" read from standard input.
std::string readInputDocumentOrStdin(service::Context& ctx,
                                     const std::string& path);

// On standard error, where JSON text that does not parse went wrong:
// "FILE:LINE:COLUMN: what the reader says".
void sayJsonParseError(service::Context& ctx, const std::string& path,
                       std::string_view text,
                       const nlohmann::json::parse_error& error);

// The input document of a file: a file starting with "{" is JSON and is
// returned exactly as written once it parses; anything else is YAML,
// normalised and re-encoded as compact JSON with keys in byte order.
std::string readInputDocument(service::Context& ctx, const std::string& path);

// The same for text already read; `path` only names it in messages.
std::string inputDocumentFromText(service::Context& ctx,
                                  const std::string& path,
                                  const std::string& content);

}  // namespace command_kit
