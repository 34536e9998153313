// The ways to read a list reply into table rows, timed on the same text:
// the plugin's in-place scanner (util::scanJsonFiltered) handing over member
// texts or building each element, the filtering builder over nlohmann's SAX
// parser (the plugin's fallback for texts the scanner leaves), simdjson's
// on-demand API (which checks only what it reads) and its DOM parser (which
// checks the whole text, as the plugin must). Each makes the four cells of
// `list models` of every element, and all must make the same rows; the
// scanner keeping nothing is the cost of its checking alone. Built and run
// by bench/list_parsers.sh.
//
//   list_parsers REPLY.json [runs]
#include <simdjson.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// The builder lives in an anonymous namespace of its file: included here so
// that this program can drive it on its own.
#include "util/json_filter.cpp"

namespace {

using Row = std::array<std::string, 4>;
using Rows = std::vector<Row>;
const std::array<const char*, 4> kPaths = {
    "metadata.guid", "entity.model_type", "entity.name", "metadata.created_at"};

util::ListFilter filterInto(Rows& rows) {
  util::ListFilter filter;
  filter.listKey = "resources";
  filter.members.assign(kPaths.begin(), kPaths.end());
  filter.onListStart = [&rows] { rows.clear(); };
  filter.onElement = [&rows](nlohmann::json&& element) {
    Row row;
    for (std::size_t i = 0; i < kPaths.size(); ++i) {
      const nlohmann::json* node = &element;
      std::string_view path = kPaths[i];
      while (true) {
        auto dot = path.find('.');
        node = &node->at(std::string(path.substr(0, dot)));
        if (dot == std::string_view::npos) break;
        path.remove_prefix(dot + 1);
      }
      row[i] = node->get<std::string>();
    }
    rows.push_back(std::move(row));
  };
  return filter;
}

Rows byScanner(const std::string& text) {
  Rows rows;
  if (!util::scanJsonFiltered(text, 512, filterInto(rows))) std::abort();
  return rows;
}

// The scanner handing over the member texts, no element built: how the
// plugin reads list replies now.
Rows byScannerTexts(const std::string& text) {
  Rows rows;
  util::ListFilter filter;
  filter.listKey = "resources";
  filter.members.assign(kPaths.begin(), kPaths.end());
  filter.onListStart = [&rows] { rows.clear(); };
  filter.onTexts = [&rows](const util::MemberTexts& texts) {
    Row row;
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = *texts[i];
    rows.push_back(std::move(row));
  };
  if (!util::scanJsonFiltered(text, 512, filter)) std::abort();
  return rows;
}

Rows bySax(const std::string& text) {
  Rows rows;
  nlohmann::json result;
  util::ListFilter filter = filterInto(rows);
  util::FilteringBuilder builder(result, 512, filter);
  nlohmann::json::sax_parse(text, &builder);
  return rows;
}

Rows bySimdjson(const std::string& padded) {
  // `padded` carries SIMDJSON_PADDING spare bytes of capacity.
  static simdjson::ondemand::parser parser;
  Rows rows;
  simdjson::padded_string_view view(padded.data(), padded.size(),
                                    padded.capacity());
  auto doc = parser.iterate(view);
  for (auto element : doc["resources"].get_array()) {
    auto object = element.get_object();
    Row row;
    auto metadata = object["metadata"].get_object();
    row[0] = std::string_view(metadata["guid"].get_string());
    row[3] = std::string_view(metadata["created_at"].get_string());
    auto entity = object["entity"].get_object();
    row[1] = std::string_view(entity["model_type"].get_string());
    row[2] = std::string_view(entity["name"].get_string());
    rows.push_back(std::move(row));
  }
  return rows;
}

// Every byte checked as the scanner checks it, nothing built: what the
// scanner's own reading costs apart from the elements it makes.
Rows byScannerKeepingNothing(const std::string& text) {
  util::ListFilter filter;
  filter.listKey = "resources";
  filter.onElement = [](nlohmann::json&&) {};
  if (!util::scanJsonFiltered(text, 512, filter)) std::abort();
  return {};
}

// simdjson's DOM parser validates the whole text, as the plugin must.
Rows bySimdjsonDom(const std::string& padded) {
  static simdjson::dom::parser parser;
  Rows rows;
  simdjson::dom::element doc =
      parser.parse(padded.data(), padded.size(), false);
  for (simdjson::dom::object element : doc["resources"].get_array()) {
    Row row;
    row[0] = std::string_view(element.at_pointer("/metadata/guid"));
    row[1] = std::string_view(element.at_pointer("/entity/model_type"));
    row[2] = std::string_view(element.at_pointer("/entity/name"));
    row[3] = std::string_view(element.at_pointer("/metadata/created_at"));
    rows.push_back(std::move(row));
  }
  return rows;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);

  struct Way {
    const char* name;
    std::function<Rows(const std::string&)> read;
    std::vector<double> cpu;
  };
  std::vector<Way> ways = {{"scanner, texts", byScannerTexts, {}},
                           {"scanner, elements", byScanner, {}},
                           {"nlohmann SAX", bySax, {}},
                           {"simdjson on-demand", bySimdjson, {}},
                           {"simdjson DOM", bySimdjsonDom, {}},
                           {"scanner, no rows", byScannerKeepingNothing, {}}};
  const Rows expected = byScanner(text);
  // Alternating, so that each way meets the same machine.
  for (int run = 0; run < runs; ++run) {
    for (auto& way : ways) {
      const double before = cpuSeconds();
      Rows rows = way.read(text);
      way.cpu.push_back(cpuSeconds() - before);
      if (!rows.empty() && rows != expected) {
        std::fprintf(stderr, "%s: other rows\n", way.name);
        return 1;
      }
    }
  }
  std::printf("%zu bytes, %zu rows, %d runs; CPU seconds per read\n",
              text.size(), expected.size(), runs);
  std::printf("%-20s %8s %8s %8s %10s\n", "way", "min", "median", "max",
              "MB/s (min)");
  for (auto& way : ways) {
    std::sort(way.cpu.begin(), way.cpu.end());
    std::printf("%-20s %8.4f %8.4f %8.4f %10.0f\n", way.name, way.cpu.front(),
                way.cpu[way.cpu.size() / 2], way.cpu.back(),
                text.size() / 1e6 / way.cpu.front());
  }
}
