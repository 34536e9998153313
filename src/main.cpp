// machine-learning: the Nimbrel host's plugin for the machine-learning
// service. Wires the real streams, environment, network and clock.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "plugin/entry.h"
#include "transport/net_module.h"
#include "util/clock.h"
#include "util/env.h"

int main(int argc, char** argv) {
  // A closed pipe on the reading side is a write error, which the output
  // ignores, not a reason to die.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  util::ProcessEnvironment env;
  transport::ModuleNetwork network(transport::executableDir());
  util::SteadyClock clock;
  plugin::Process process{std::cout, std::cerr, env, ::isatty(STDOUT_FILENO) == 1,
                          ::isatty(STDERR_FILENO) == 1,
                          network,   network,   clock};
  return plugin::startWithArgs(args, process);
}
