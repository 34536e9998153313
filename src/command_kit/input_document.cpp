#include "command_kit/input_document.h"

#include "service/documents.h"
#include "service/error_report.h"
#include "util/files.h"
#include "util/json_parse.h"
#include "util/json_text.h"
#include "util/stop.h"
#include "util/yaml_document.h"

namespace command_kit {

namespace {

[[noreturn]] void unreadable(service::Context& ctx, const std::string& path) {
  ctx.ui.say("Could not read the following file '" + ctx.ui.entityName(path) +
             "'.");
  throw util::Stop(1, util::kReported);
}

[[noreturn]] void tooLarge(service::Context& ctx, const std::string& path,
                           const std::string& why) {
  ctx.ui.say("The document in '" + ctx.ui.entityName(path) + "' is " + why +
             ".");
  throw util::Stop(1, "the document in '" + path + "' is " + why + ".");
}

// Which key, on which line, is not a string, and what YAML reads it as.
std::string keyMessage(service::Context& ctx, const std::string& path,
                       const util::KeyError& e) {
  std::string shown;
  for (char c : e.key()) {
    shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  }
  std::string where = " on line " + std::to_string(e.line()) + " of '" +
                      ctx.ui.entityName(path) + "'";
  if (e.kind() == "a list" || e.kind() == "a mapping") {
    return "The key" + where + " is " + e.kind() + ", not a string.";
  }
  if (shown.empty()) return "The key" + where + " is empty, not a string.";
  std::string message = "The key '" + shown + "'" + where + " is read as " +
                        e.kind() + ", not a string";
  // An alias names a value; anything else can be quoted.
  return message + (shown[0] == '*' ? "." : ": quote it to make it one.");
}

}  // namespace

std::string readFileOrStop(service::Context& ctx, const std::string& path) {
  std::string content;
  if (util::readWholeFile(path, content) != util::ReadStatus::Ok)
    unreadable(ctx, path);
  return content;
}

std::string readInputDocument(service::Context& ctx, const std::string& path) {
  return inputDocumentFromText(ctx, path, readFileOrStop(ctx, path));
}

std::string inputDocumentFromText(service::Context& ctx,
                                  const std::string& path,
                                  const std::string& content) {
  service::readingDocument(ctx, "the file '" + path + "'");
  if (content.empty()) throw util::Stop(1, "is empty", util::StopIn::Document);
  if (content[0] == '{') {
    try {
      service::parseJson(content);
    } catch (const util::TooDeep& e) {
      tooLarge(ctx, path, e.what());
    } catch (const nlohmann::json::parse_error& e) {
      ctx.ui.say("Please check if the input json file is valid.");
      throw util::Stop(1,
                       "is not valid JSON (the error is at byte " +
                           std::to_string(e.byte) + ")",
                       util::StopIn::Document);
    } catch (const std::exception&) {
      ctx.ui.say("Please check if the input json file is valid.");
      throw util::Stop(1, "is not valid JSON", util::StopIn::Document);
    }
    return content;
  }
  // The YAML parser holds a whole flow collection in memory at a cost of up
  // to a few hundred bytes per input byte; no manifest comes near this size.
  constexpr std::size_t kMaxYamlBytes = 8u << 20;
  if (content.size() > kMaxYamlBytes) {
    tooLarge(ctx, path, "larger than 8 MiB, too large to read as YAML");
  }
  nlohmann::json doc;
  try {
    doc = util::yamlToDocument(content, service::kMaxDocumentDepth);
  } catch (const util::YamlError&) {
    ctx.ui.say("Please check if the input yml file is valid.");
    throw util::Stop(1, "is not valid YAML", util::StopIn::Document);
  } catch (const util::TooDeep& e) {
    tooLarge(ctx, path, e.what());
  } catch (const util::LimitError& e) {
    tooLarge(ctx, path, e.what());
  } catch (const util::KeyError& e) {
    // Refused as always with status 1 and nothing on standard output; the
    // reason goes to standard error.
    ctx.ui.errorText(keyMessage(ctx, path, e) + "\n");
    throw util::Stop(1, util::kReported);
  }
  return service::wireJsonOrStop(doc);
}

}  // namespace command_kit
