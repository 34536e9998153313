#include "command_kit/input_document.h"

#include <algorithm>
#include <utility>

#include "service/documents.h"
#include "service/error_report.h"
#include "util/files.h"
#include "util/json_parse.h"
#include "util/json_text.h"
#include "util/stop.h"
#include "util/yaml_document.h"

namespace command_kit {

namespace {

[[noreturn]] void unreadable(service::Context& ctx, const std::string& path,
                             const std::string& reason) {
  ctx.ui.say("Could not read the following file '" + ctx.ui.entityName(path) +
             "'.");
  ctx.ui.errorText(reason + "\n");
  throw util::Stop(1, util::kReported);
}

// On standard error, where a document that does not parse went wrong:
// "FILE:LINE:COLUMN: what the reader says".
void sayWhere(service::Context& ctx, const std::string& path, int line,
              int column, std::string_view what) {
  // The reader may quote what it read: a long token is cut, at a character.
  constexpr std::size_t kMaxQuoted = 160;
  std::string said(what);
  if (said.size() > kMaxQuoted) {
    std::size_t cut = kMaxQuoted;
    while (cut > 0 && (static_cast<unsigned char>(said[cut]) & 0xC0) == 0x80)
      --cut;
    said = said.substr(0, cut) + "...";
  }
  std::string where = path;
  if (line > 0) where += ":" + std::to_string(line);
  if (line > 0 && column > 0) where += ":" + std::to_string(column);
  ctx.ui.errorText(where + ": " + said + "\n");
}

// The line and column (from 1) of the byte before `end` of `text`.
std::pair<int, int> lineAndColumn(std::string_view text, std::size_t end) {
  end = std::min(end, text.size());
  int line = 1, column = 1;
  for (std::size_t i = 0; i + 1 < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

// nlohmann's message without its prefix and position
// ("[json.exception.parse_error.101] parse error at line 1, column 2: ").
std::string_view jsonReason(std::string_view what) {
  auto colon = what.find(": ");
  return colon == std::string_view::npos ? what : what.substr(colon + 2);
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
  std::string error;
  if (util::readWholeFile(path, content, &error) != util::ReadStatus::Ok)
    unreadable(ctx, path, error);
  return content;
}

std::string readFileOrStdinOrStop(service::Context& ctx,
                                  const std::string& path,
                                  std::string& shownPath) {
  shownPath = path;
  if (path != kStandardInputWord) return readFileOrStop(ctx, path);
  shownPath = kStandardInputName;
  if (util::standardInputIsTerminal()) {
    ctx.ui.errorText(
        "Reading the document from standard input; end it with Ctrl-D.\n",
        false);
  }
  std::string content;
  std::string error;
  if (util::readStandardInput(content, &error) != util::ReadStatus::Ok)
    unreadable(ctx, shownPath, error);
  return content;
}

std::string readInputDocumentOrStdin(service::Context& ctx,
                                     const std::string& path) {
  std::string shownPath;
  std::string content = readFileOrStdinOrStop(ctx, path, shownPath);
  return inputDocumentFromText(ctx, shownPath, content);
}

void sayJsonParseError(service::Context& ctx, const std::string& path,
                       std::string_view text,
                       const nlohmann::json::parse_error& error) {
  auto [line, column] = lineAndColumn(text, error.byte);
  sayWhere(ctx, path, line, column, jsonReason(error.what()));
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
      sayJsonParseError(ctx, path, content, e);
      throw util::Stop(1, util::kReported);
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
  } catch (const util::YamlError& e) {
    ctx.ui.say("Please check if the input yml file is valid.");
    sayWhere(ctx, path, e.line, e.column, e.what());
    throw util::Stop(1, util::kReported);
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
