#include "plugin/entry.h"

#include <charconv>
#include <cstring>
#include <exception>

#include "cli/app.h"
#include "plugin/host_config.h"
#include "plugin/metadata.h"
#include "plugin/translations.h"
#include "service/context.h"
#include "terminal/ui.h"
#include "util/stop.h"

namespace plugin {

int recoveryStatus(const char* text) {
  if (!text) return 1;
  const char* begin = text;
  const char* end = text + std::strlen(text);
  if (begin != end && *begin == '+') ++begin;
  int status = 0;
  auto [ptr, ec] = std::from_chars(begin, end, status);
  if (ec != std::errc() || ptr != end || begin == end) return 1;
  return status;
}

int startWithArgs(const std::vector<std::string>& args, Process& process) {
  if (args.size() == 1 && args[0] == "SendMetadata") {
    process.out << handshakeJson();
    process.out.flush();
    return 0;
  }

  HostContext host(process.env, "machine-learning");
  std::string locale;
  try {
    locale = host.locale();
  } catch (const ConfigError& e) {
    process.err << "configuration error: " << e.what() << '\n';
    process.err.flush();
    return 2;
  }

  terminal::Ui ui(process.out, process.err,
                  terminal::Colors(terminal::colorsWanted(process.env,
                                                          process.stdoutIsTerminal)),
                  statusWordsFor(locale));
  ui.setErrIsTerminal(process.stderrIsTerminal);
  service::Context ctx{ui, process.env, process.http, process.websocket, process.clock};
  int status = 1;
  try {
    status = cli::runApp(args, ctx);
  } catch (const util::Stop& stop) {
    status = stop.status();
  } catch (const transport::ModuleUnavailable& e) {
    ui.failed(e.what());
    status = 1;
  } catch (const std::exception& e) {
    status = recoveryStatus(e.what());
  } catch (...) {
    status = 1;
  }
  process.out.flush();
  process.err.flush();
  return status;
}

}  // namespace plugin
