// The command-line application: selects the command by its word, separates
// options from arguments, answers help and completion requests, and runs the
// command's handler.
#pragma once

#include <string>
#include <vector>

#include "service/context.h"

namespace cli {

inline constexpr const char* kCompletionOption = "--generate-dl-completion";

// Runs the application over the words after the program path. Returns the
// exit status of an orderly end (0, or 3 for an unknown command word).
int runApp(const std::vector<std::string>& args, service::Context& ctx);

}  // namespace cli
