// `--wait`: following a resource a command created until it reaches a final
// state, one line for each state it passes through.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "command_kit/command_args.h"
#include "service/context.h"
#include "service/documents.h"

namespace command_kit {

// The option of the commands that create something that changes state.
inline constexpr Option kWaitOption{
    .longName = "wait",
    .shortName = "",
    .kind = Option::Kind::NoValue,
    .help =
        "follow what the command created (or shows) until it is ready or "
        "has failed, and end with status 1 when it failed"};

enum class Outcome { Going, Succeeded, Failed };

// How a kind of resource shows its state.
struct StateReader {
  std::string_view noun;  // "Training run": starts the state lines
  // The state word; stops the command when the resource has none.
  std::string (*state)(const service::Document& resource);
  Outcome (*outcome)(std::string_view state);
  // What the service says about a failure, or "".
  std::string (*message)(const service::Document& resource);
};

// A resource to follow.
struct Followed {
  const StateReader& reader;
  std::string id;    // as the lines name it
  std::string path;  // read with GET
  // How the user sees it later, e.g. "nb ml show models M".
  std::string command;
};

inline constexpr std::chrono::milliseconds kFirstPollWait{1000};
inline constexpr std::chrono::milliseconds kLongestPollWait{30000};

// The wait after the poll that followed a wait of `previous`: half as long
// again, up to kLongestPollWait.
std::chrono::milliseconds growPollWait(std::chrono::milliseconds previous);

// The wait before the next poll: what the last reply's Retry-After asks
// for (never more than a read retry waits), else `backoff`.
std::chrono::milliseconds pollWait(
    std::chrono::milliseconds backoff,
    const std::optional<std::chrono::seconds>& retryAfter);

// Reads the resource at once, then after each wait, until its state is
// final; prints each new state as one line, and on a terminal a spinner with
// the time waited between them. Returns the resource in its final state
// when it succeeded, and keeps it as the command's result (keepResult). A final
// failure is reported with the state and the service's message and stops the
// command with status 1, as does a refused read (after the service error
// report). The interrupt key ends the process with status 130 and a line saying
// that the resource goes on.
service::Document waitForOutcome(service::Context& ctx, const Followed& what);

// The `message` of the first element of the `errors` list at `path`, when
// there is one and it is text; an element may be the JSON text of an
// object. "" otherwise.
std::string firstErrorMessage(const service::Document& resource,
                              std::string_view path);

}  // namespace command_kit
