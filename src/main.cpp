// machine-learning: the Nimbrel host's plugin for the machine-learning
// service. Wires the real streams, environment, network and clock.
#include <unistd.h>

#include <csignal>

#include "plugin/entry.h"
#include "terminal/output_stream.h"
#include "transport/net_module.h"
#include "util/clock.h"
#include "util/env.h"

int main(int argc, char** argv) {
  // A closed pipe on the reading side is a write error, which the output
  // ignores, not a reason to die.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit (`ulimit -f`) a write fails with EFBIG and is
  // reported like any failed write, instead of the process dying silently.
  std::signal(SIGXFSZ, SIG_IGN);

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  util::ProcessEnvironment env;
  transport::ModuleNetwork network(transport::executableDir());
  util::SteadyClock clock;
  // Static, so that an exit from anywhere still flushes what is buffered.
  static terminal::FdOutputStream out(STDOUT_FILENO, true);
  static terminal::FdOutputStream err(STDERR_FILENO, false);
  plugin::Process process{out,
                          err,
                          env,
                          ::isatty(STDOUT_FILENO) == 1,
                          ::isatty(STDERR_FILENO) == 1,
                          network,
                          network,
                          clock};
  return plugin::startWithArgs(args, process);
}
