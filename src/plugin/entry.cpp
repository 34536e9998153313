#include "plugin/entry.h"

#include <charconv>
#include <cstring>
#include <exception>
#include <optional>

#include "cli/app.h"
#include "cli/commands.h"
#include "plugin/host_config.h"
#include "service/context.h"
#include "service/error_report.h"
#include "service/read_retries.h"
#include "terminal/ui.h"
#include "terminal/width.h"
#include "util/build_info.h"
#include "util/json_text.h"
#include "util/stop.h"

namespace plugin {

int parseRecoveryStatus(const char* text) {
  if (!text) return 1;
  const char* begin = text;
  const char* end = text + std::strlen(text);
  if (begin != end && *begin == '+') ++begin;
  int status = 0;
  auto [ptr, ec] = std::from_chars(begin, end, status);
  if (ec != std::errc() || ptr != end || begin == end) return 1;
  return status;
}

namespace {

struct Version {
  long long major, minor, build;
};

constexpr Version kVersion{util::kVersionMajor, util::kVersionMinor,
                           util::kVersionPatch};
constexpr Version kMinCliVersion{0, 4, 0};
constexpr Version kSdkVersion{0, 3, 0};

void appendVersion(std::string& out, const Version& v) {
  out += "{\"Major\":" + std::to_string(v.major) +
         ",\"Minor\":" + std::to_string(v.minor) +
         ",\"Build\":" + std::to_string(v.build) + "}";
}

void appendField(std::string& out, std::string_view name,
                 std::string_view text) {
  util::appendJsonString(out, name);
  out += ':';
  util::appendJsonString(out, text);
}

// The handshake record as one line of compact JSON, fields in declaration
// order at every level, without a trailing line break.
std::string buildHandshakeJson() {
  std::string out;
  out.reserve(16 * 1024);  // the record is about 7 KiB: no regrowth
  out += '{';
  appendField(out, "Name", "machine-learning");
  out += ",\"Aliases\":null,\"Version\":";
  appendVersion(out, kVersion);
  out += ",\"MinCliVersion\":";
  appendVersion(out, kMinCliVersion);
  out += ",\"Namespaces\":[{";
  appendField(out, "ParentName", "");
  out += ',';
  appendField(out, "Name", "ml");
  out += ",\"Aliases\":null,";
  appendField(out, "Description",
              "Manage machine learning lifecycle on Vorlane Cloud");
  out += ',';
  appendField(out, "Stage", "");
  out += "}],\"Commands\":[";
  bool first = true;
  for (const auto& row : cli::commandTable()) {
    if (!first) out += ',';
    first = false;
    out += '{';
    appendField(out, "Namespace", "ml");
    out += ',';
    appendField(out, "Name", row.name);
    out += ',';
    appendField(out, "Alias", "");
    out += ",\"Aliases\":null,";
    appendField(out, "Description", row.description);
    out += ',';
    appendField(out, "Usage", row.usage);
    out += ",\"Flags\":[],\"Hidden\":false,";
    appendField(out, "Stage", "");
    out += '}';
  }
  out += "],\"SDKVersion\":";
  appendVersion(out, kSdkVersion);
  out += ",\"DelegateBashCompletion\":false}";
  return out;
}

// Flushes both streams. Output that could not be written (other than to a
// reader that went away) is a failure: one line on standard error naming
// the error, and exit status 1 where the command had succeeded.
int finish(Process& process, int status) {
  process.out.flush();
  if (terminal::outputLost(process.out)) {
    process.err << "error: could not write to standard output: "
                << std::strerror(process.out.writeError()) << '\n';
    if (status == 0) status = 1;
  }
  process.err.flush();
  return status;
}

// Whether ML_STRICT_EXIT is on. A value that is neither on nor off is said
// on standard error, and counts as off.
bool strictExit(const util::Environment& env, terminal::Ui& ui) {
  std::string value = env.get("ML_STRICT_EXIT");
  std::optional<bool> on = util::readSwitch(value);
  if (!on) {
    ui.errorText("Note: ML_STRICT_EXIT='" + terminal::visible(value) +
                     "' is neither on (1, true, yes, on) nor off (0, false, "
                     "no, off); it counts as off.\n",
                 false);
  }
  return on.value_or(false);
}

}  // namespace

int startWithArgs(const std::vector<std::string>& args, Process& process) {
  if (args.size() == 1 && args[0] == "SendMetadata") {
    process.out << buildHandshakeJson();
    return finish(process, 0);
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
                  terminal::Colors(terminal::shouldUseColors(
                      process.env, process.stdoutIsTerminal)),
                  findStatusWords(locale));
  // Transfer progress redraws its line with escape sequences, which a dumb
  // terminal cannot show.
  ui.setErrIsTerminal(process.stderrIsTerminal &&
                      process.env.get("TERM") != "dumb");
  ui.setOutIsTerminal(process.stdoutIsTerminal);
  // Reads are tried again when the service is busy or unreachable, except
  // for completion: a key press is answered within its time limit, and
  // silently.
  bool completing = !args.empty() && args.back() == cli::kCompletionOption;
  service::RetryingHttp retrying(process.http, ui, process.env, process.clock);
  transport::HttpClient& http = completing ? process.http : retrying;
  service::Context ctx{ui, process.env, http, process.websocket, process.clock};
  int status = 1;
  try {
    status = cli::runApp(args, ctx);
  } catch (const util::Stop& stop) {
    status = stop.status();
    service::reportStop(ctx, stop);
  } catch (const transport::ModuleUnavailable& e) {
    ui.failed(e.what());
    status = 1;
  } catch (const std::exception& e) {
    status = parseRecoveryStatus(e.what());
  } catch (...) {
    status = 1;
  }
  // A command asked for JSON succeeds only by writing its result: a failure
  // it reported and left at status 0 ends with 1.
  bool noResult = false;
  if (ui.jsonMode() && (status != 0 || !ui.writeResult())) {
    if (status == 0) {
      status = 1;
      noResult = true;
    }
  }
  // No failure ends without a line that says so; finish() names a write
  // error of standard output.
  if ((status != 0 || ui.failureReported()) && !ui.failureExplained() &&
      !terminal::outputLost(process.out)) {
    service::reportUnexplained(ctx, status, noResult);
  }
  if (status == 0) ui.writeNextStep();
  // ML_STRICT_EXIT gives scripts in text mode the same rule: a run that
  // printed FAILED, a usage text or an option error, told a failure in its
  // own words, or was cut short, did not succeed.
  if (!completing && strictExit(process.env, ui) && status == 0 &&
      (ui.failureReported() || ui.usageShown() || ui.failureNoted() ||
       ui.cutShort())) {
    status = 1;
    if (!ui.failureExplained() && !ui.notedFailure().empty()) {
      ui.errorLine(ui.notedFailure());
    }
  }
  return finish(process, status);
}

}  // namespace plugin
