// The event streams of libyaml and libfyaml against the yaml-test-suite
// trees, to choose the YAML parser by measuring (docs/RELIABILITY.md).
//   g++ -O2 -std=c++20 events.cpp -o events -l:libyaml.a -l:libfyaml.a
//   ./events cases.json [ID]     (cases.json from extract.mjs; with an ID,
//                                 the events of that case from each library)
// For each library: error cases refused, well-formed cases accepted, and
// well-formed cases whose events equal the corpus tree (the test-suite
// event notation, +STR ... -STR).
#include <libfyaml.h>
#include <yaml.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Writes the bytes of a scalar the way the test-suite tree writes them. Backslash, newline, tab,
// backspace and carriage return become two-character escapes, and every other byte is copied. The
// length comes from n rather than a terminator, so a scalar holding a NUL byte keeps it. For
// example, a, tab, b becomes the four characters a, backslash, t, b on one line.
std::string escaped(const char* p, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    switch (p[i]) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += p[i];
    }
  }
  return out;
}

// nullopt: the parser refused the text.
std::optional<std::string> libyamlEvents(const std::string& text) {
  // The parser lives on the stack. It is set up before its input is given and released at the end
  // on both the accepted and the refused path, since a refusal only breaks out of the loop.
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_string(
      &parser, reinterpret_cast<const unsigned char*>(text.data()),
      text.size());
  std::string out;
  bool ok = true, done = false;
  // The loop ends either at the stream-end event or at the first event the parser refuses. In the
  // refused case ok turns false and the text gathered so far is dropped in favour of nullopt.
  while (!done) {
    yaml_event_t e;
    if (!yaml_parser_parse(&parser, &e)) {
      ok = false;
      break;
    }
    // Properties follow the tree notation's order, " &anchor" then " <tag>". A null pointer means
    // the property is absent and adds nothing.
    auto props = [&](yaml_char_t* anchor, yaml_char_t* tag) {
      std::string s;
      if (anchor) s += std::string(" &") + reinterpret_cast<char*>(anchor);
      if (tag) s += std::string(" <") + reinterpret_cast<char*>(tag) + ">";
      return s;
    };
    switch (e.type) {
      case YAML_STREAM_START_EVENT:
        out += "+STR\n";
        break;
      case YAML_STREAM_END_EVENT:
        out += "-STR\n";
        done = true;
        break;
      case YAML_DOCUMENT_START_EVENT:
        // An implicit document start has no "---" in the text, so it is written as a bare "+DOC".
        // The same holds for "..." at an implicit end.
        out += e.data.document_start.implicit ? "+DOC\n" : "+DOC ---\n";
        break;
      case YAML_DOCUMENT_END_EVENT:
        out += e.data.document_end.implicit ? "-DOC\n" : "-DOC ...\n";
        break;
      case YAML_MAPPING_START_EVENT:
        out += "+MAP";
        // Only flow mappings carry " {}", which tells them apart from block mappings in the tree.
        if (e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE) out += " {}";
        out +=
            props(e.data.mapping_start.anchor, e.data.mapping_start.tag) + "\n";
        break;
      case YAML_MAPPING_END_EVENT:
        out += "-MAP\n";
        break;
      case YAML_SEQUENCE_START_EVENT:
        out += "+SEQ";
        if (e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE)
          out += " []";
        out += props(e.data.sequence_start.anchor, e.data.sequence_start.tag) +
               "\n";
        break;
      case YAML_SEQUENCE_END_EVENT:
        out += "-SEQ\n";
        break;
      case YAML_ALIAS_EVENT:
        out += std::string("=ALI *") +
               reinterpret_cast<char*>(e.data.alias.anchor) + "\n";
        break;
      case YAML_SCALAR_EVENT: {
        // Each scalar line is "=VAL", its properties, a space, one style character and the escaped
        // value. For example, a single-quoted x with anchor a gives "=VAL &a 'x". Plain scalars
        // and any other style get ':'.
        out += "=VAL" + props(e.data.scalar.anchor, e.data.scalar.tag) + " ";
        switch (e.data.scalar.style) {
          case YAML_SINGLE_QUOTED_SCALAR_STYLE:
            out += "'";
            break;
          case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
            out += "\"";
            break;
          case YAML_LITERAL_SCALAR_STYLE:
            out += "|";
            break;
          case YAML_FOLDED_SCALAR_STYLE:
            out += ">";
            break;
          default:
            out += ":";
        }
        out += escaped(reinterpret_cast<char*>(e.data.scalar.value),
                       e.data.scalar.length) +
               "\n";
        break;
      }
      // Any other event type adds no line.
      default:
        break;
    }
    yaml_event_delete(&e);
  }
  yaml_parser_delete(&parser);
  if (!ok) return std::nullopt;
  return out;
}

// Copies exactly n bytes of the token's text. A null text gives an empty string instead of
// building a string from a null pointer.
std::string tokenText(fy_token* t) {
  std::size_t n = 0;
  const char* p = fy_token_get_text(t, &n);
  return p ? std::string(p, n) : std::string();
}

// Builds the same notation as libyamlEvents, so that both libraries are compared against one tree
// text.
std::optional<std::string> libfyamlEvents(const std::string& text) {
  // Messages go nowhere, as in the reader.
  fy_diag_cfg diagConfig;
  fy_diag_cfg_default(&diagConfig);
  diagConfig.fp = nullptr;
  // Diagnostics go to a function that drops them and to no file, so a refused case prints nothing
  // while the corpus runs.
  diagConfig.output_fn = [](fy_diag*, void*, const char*, std::size_t) {};
  fy_diag* diag = fy_diag_create(&diagConfig);
  fy_parse_cfg cfg{};
  cfg.flags =
      static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_AUTO);
  cfg.diag = diag;
  fy_parser* parser = fy_parser_create(&cfg);
  fy_parser_set_string(parser, text.data(), text.size());
  std::string out;
  bool ok = true;
  auto props = [&](fy_token* anchor, fy_token* tag) {
    std::string s;
    if (anchor) s += " &" + tokenText(anchor);
    if (tag) s += " <" + tokenText(tag) + ">";
    return s;
  };
  // A null event ends the loop both at the normal end and after an error. Whether the text was
  // refused is only known from the check after the loop.
  while (fy_event* e = fy_parser_parse(parser)) {
    switch (e->type) {
      case FYET_STREAM_START:
        out += "+STR\n";
        break;
      case FYET_STREAM_END:
        out += "-STR\n";
        break;
      case FYET_DOCUMENT_START:
        out += e->document_start.implicit ? "+DOC\n" : "+DOC ---\n";
        break;
      case FYET_DOCUMENT_END:
        out += e->document_end.implicit ? "-DOC\n" : "-DOC ...\n";
        break;
      case FYET_MAPPING_START:
        out += "+MAP";
        if (fy_event_get_node_style(e) == FYNS_FLOW) out += " {}";
        out += props(e->mapping_start.anchor, e->mapping_start.tag) + "\n";
        break;
      case FYET_MAPPING_END:
        out += "-MAP\n";
        break;
      case FYET_SEQUENCE_START:
        out += "+SEQ";
        if (fy_event_get_node_style(e) == FYNS_FLOW) out += " []";
        out += props(e->sequence_start.anchor, e->sequence_start.tag) + "\n";
        break;
      case FYET_SEQUENCE_END:
        out += "-SEQ\n";
        break;
      case FYET_ALIAS:
        out += "=ALI *" + tokenText(e->alias.anchor) + "\n";
        break;
      case FYET_SCALAR: {
        out += "=VAL" + props(e->scalar.anchor, e->scalar.tag) + " ";
        // The scalar's style is read from its value token rather than from the event.
        switch (fy_token_scalar_style(e->scalar.value)) {
          case FYSS_SINGLE_QUOTED:
            out += "'";
            break;
          case FYSS_DOUBLE_QUOTED:
            out += "\"";
            break;
          case FYSS_LITERAL:
            out += "|";
            break;
          case FYSS_FOLDED:
            out += ">";
            break;
          default:
            out += ":";
        }
        std::string v = tokenText(e->scalar.value);
        out += escaped(v.data(), v.size()) + "\n";
        break;
      }
      default:
        break;
    }
    fy_parser_event_free(parser, e);
  }
  // The stream's error flag turns a run that stopped early into a refusal. Events read before the
  // error are then discarded.
  if (fy_parser_get_stream_error(parser)) ok = false;
  fy_parser_destroy(parser);
  fy_diag_destroy(diag);
  if (!ok) return std::nullopt;
  return out;
}

// Corpus trees indent nested events with spaces, while the readers above write flat lines.
// Stripping leading spaces and skipping blank lines makes the two comparable. For example, "
// +MAP\n\n    =VAL :a" becomes "+MAP\n=VAL :a\n". Every kept line ends in a newline, as the
// readers' lines do.
std::string normalised(const std::string& tree) {
  std::istringstream in(tree);
  std::string line, out;
  while (std::getline(in, line)) {
    auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    out += line.substr(first) + "\n";
  }
  return out;
}

// Counts for one library. Error cases and those refused; well-formed cases and those accepted;
// well-formed cases with a tree and those matching it. The id lists name each shortfall.
struct Figures {
  int failCases = 0, refused = 0, goodCases = 0, accepted = 0, treeCases = 0,
      sameTree = 0;
  std::vector<std::string> wronglyAccepted, wronglyRefused, otherTree;
};

}  // namespace

// With a case id as the second argument, it prints that case's corpus tree and each library's
// events, then stops. Otherwise it prints one summary line and three id lists per library.
int main(int argc, char** argv) {
  std::ifstream file(argv[1]);
  nlohmann::json cases = nlohmann::json::parse(file);
  using Reader = std::optional<std::string> (*)(const std::string&);
  const std::pair<const char*, Reader> readers[] = {
      {"libyaml 0.2.5", libyamlEvents}, {"libfyaml 0.7.12", libfyamlEvents}};
  if (argc > 2) {
    for (const auto& c : cases) {
      // Every case with a matching id is printed, not only the first.
      if (c["id"] != argv[2]) continue;
      std::cout << "corpus" << (c["fail"].get<bool>() ? " (error case)" : "")
                << ":\n"
                << (c["tree"].is_string() ? normalised(c["tree"]) : "") << "\n";
      for (const auto& [name, read] : readers) {
        auto events = read(c["yaml"]);
        std::cout << name << ":\n" << (events ? *events : "refused\n") << "\n";
      }
    }
    return 0;
  }
  for (const auto& [name, read] : readers) {
    Figures f;
    for (const auto& c : cases) {
      std::string id = c["id"];
      auto events = read(c["yaml"]);
      // An error case counts as refused only when the reader returned nullopt. Any event text at
      // all means it was accepted.
      if (c["fail"].get<bool>()) {
        ++f.failCases;
        if (!events)
          ++f.refused;
        else
          f.wronglyAccepted.push_back(id);
        continue;
      }
      ++f.goodCases;
      if (events)
        ++f.accepted;
      else
        f.wronglyRefused.push_back(id);
      // A refused well-formed case with a tree still counts in treeCases, but in neither sameTree
      // nor otherTree. It is listed under wronglyRefused only, so otherTree holds just the
      // accepted cases whose events differ.
      if (c["tree"].is_string()) {
        ++f.treeCases;
        if (events && *events == normalised(c["tree"]))
          ++f.sameTree;
        else if (events)
          f.otherTree.push_back(id);
      }
    }
    std::printf(
        "%s: error cases refused %d of %d; well-formed accepted %d of %d; "
        "events equal to the corpus tree %d of %d\n",
        name, f.refused, f.failCases, f.accepted, f.goodCases, f.sameTree,
        f.treeCases);
    // Prints the count, then the ids separated by spaces on one line.
    auto list = [](const char* what, const std::vector<std::string>& ids) {
      std::printf("  %s (%zu):", what, ids.size());
      for (const auto& id : ids) std::printf(" %s", id.c_str());
      std::printf("\n");
    };
    list("error cases accepted", f.wronglyAccepted);
    list("well-formed refused", f.wronglyRefused);
    list("accepted with other events", f.otherTree);
  }
}
