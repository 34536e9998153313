/*
 * Builds the metadata handshake record by appending to one string. The plugin version comes from
 * the build constants, while the minimum CLI and SDK versions are fixed here. Each row of
 * cli::commandTable becomes one command object, in table order. Every variable text goes through
 * appendJsonString, and the fixed fragments are written literally.
 */
#include "plugin/metadata.h"

#include "cli/commands.h"
#include "util/build_info.h"
#include "util/json_text.h"

namespace plugin {

namespace {

struct Version {
  long long major, minor, build;
};

constexpr Version kVersion{util::kVersionMajor, util::kVersionMinor,
                           util::kVersionPatch};
constexpr Version kMinCliVersion{0, 4, 0};
constexpr Version kSdkVersion{0, 3, 0};

// For example, {0, 4, 0} gives {"Major":0,"Minor":4,"Build":0}.
void appendVersion(std::string& out, const Version& v) {
  out += "{\"Major\":" + std::to_string(v.major) +
         ",\"Minor\":" + std::to_string(v.minor) +
         ",\"Build\":" + std::to_string(v.build) + "}";
}

// Both the name and the text are escaped and quoted, which gives "name":"text".
void appendField(std::string& out, std::string_view name, std::string_view text) {
  util::appendJsonString(out, name);
  out += ':';
  util::appendJsonString(out, text);
}

}  // namespace

std::string handshakeJson() {
  std::string out = "{";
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
  // The first flag puts commas only between objects, so an empty table gives "Commands":[].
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
    // Every command is listed with no flags and as not hidden.
    out += ",\"Flags\":[],\"Hidden\":false,";
    appendField(out, "Stage", "");
    out += '}';
  }
  out += "],\"SDKVersion\":";
  appendVersion(out, kSdkVersion);
  out += ",\"DelegateBashCompletion\":false}";
  return out;
}

}  // namespace plugin
