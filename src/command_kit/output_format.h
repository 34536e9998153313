// `--output json` (`-o json`): a command's result as one JSON document on
// standard output, for scripts; `--output text`, the default, prints for
// people. In json mode the command keeps its result with keepResult() where
// it would print its table, view or success line; the process entry writes
// it once the command has ended well (terminal::Ui::writeResult), and ends
// with status 1 when there is none.
#pragma once

#include <string_view>

#include "command_kit/command_args.h"
#include "service/context.h"
#include "service/documents.h"

namespace command_kit {

inline constexpr std::string_view kOutputFormats[] = {"json", "text"};
inline constexpr Option kOutputOption{
    .longName = "output",
    .shortName = "o",
    .kind = Option::Kind::Value,
    .values = kOutputFormats,
    .help =
        "json prints the result as one JSON document on standard output "
        "(the lines for people go to standard error); text is the "
        "default"};

// Whether the command was asked for JSON.
inline bool jsonOutput(const service::Context& ctx) {
  return ctx.ui.jsonMode();
}

// In json mode, keeps `resource` (in the wire form: keys in byte order) as
// the command's result; nothing in text mode.
void keepResult(service::Context& ctx, const service::Document& resource);

// In json mode, keeps the reply body, which must be a JSON object, as the
// result; nothing in text mode, where the body is not read.
void keepReply(service::Context& ctx, const std::string& body);

// In json mode, reports that `form` (a download, "libraries download") has
// no JSON result and returns true: the command then does nothing else. False in
// text mode.
bool refuseJsonOutput(service::Context& ctx, std::string_view form);

// After a success, the next step a person could not guess, as one line on
// standard error ("Next: ...") once the whole command has ended well
// (terminal::Ui::setNextStep); nothing in json mode.
void sayNextStep(service::Context& ctx, std::string_view step);

// In json mode, reads the resource at `path` (no progress line) and keeps
// it as the result; for commands whose own reply is not the resource. False
// after a reported refusal.
bool keepResourceAt(service::Context& ctx, const std::string& path);

}  // namespace command_kit
