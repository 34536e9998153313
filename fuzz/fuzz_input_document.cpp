// The reader of input documents: a file's text, JSON when it starts with
// "{" and YAML otherwise, normalised and re-encoded as compact JSON.
//
// Besides "no crash, no unexpected exception" it checks what the reader
// promises: a JSON document comes back exactly as written; the JSON text
// made from YAML parses again, has no raw `<`, `>` or `&`, and encodes to
// itself once more (keys in byte order, numbers in their shortest form); a
// text with a NUL byte is never read (JSON or YAML: every byte counts).
#include <nlohmann/json.hpp>

#include "command_kit/input_document.h"
#include "fuzz_support.h"
#include "service/documents.h"
#include "util/json_text.h"
#include "util/yaml_document.h"

namespace {

// Encoding the decoded form of `encoded` gives `encoded` again. Two texts
// are left out of that check: "-0" reads back as the integer 0, and a byte
// that was not UTF-8, written "\ufffd", reads back as U+FFFD, which is then
// written as itself.
void checkReencodes(const std::string& encoded) {
  service::Document again;
  try {
    again = service::parseJson(encoded);
  } catch (const std::exception& e) {
    fuzzing::finding("re-encoded document does not parse", e.what());
  }
  if (encoded.find("-0") != std::string::npos) return;
  if (encoded.find("\\ufffd") != std::string::npos) return;
  std::string twice = util::writeJson(again);
  fuzzing::expect(twice == encoded, "encoding is not stable",
                  encoded + "\n" + twice);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(fuzzing::asText(data, size));

  // The reader as commands call it.
  fuzzing::Context fake;
  std::string document;
  bool read = false;
  fuzzing::guarded([&] {
    document =
        command_kit::inputDocumentFromText(fake.ctx, "document.yml", text);
    read = true;
  });
  // NUL bytes belong to UTF-16 and UTF-32 texts, which YAML reads; those
  // start with a byte order mark or have a zero byte among their first two.
  const bool nul = text.find('\0') != std::string::npos;
  const bool wide = text.size() >= 2 && (text[0] == '\0' || text[1] == '\0' ||
                                         text.rfind("\xff\xfe", 0) == 0 ||
                                         text.rfind("\xfe\xff", 0) == 0);
  if (read) {
    fuzzing::expect(!nul || (text[0] != '{' && wide),
                    "a document with a NUL byte was read");
    if (text[0] == '{') {
      fuzzing::expect(document == text, "JSON document changed");
    } else {
      fuzzing::expect(document.find_first_of("<>&") == std::string::npos,
                      "raw <, > or & in the re-encoded document", document);
      checkReencodes(document);
    }
  }

  // Every input through the YAML reader too (flow mappings look like JSON).
  fuzzing::guarded([&] {
    nlohmann::json value;
    try {
      value = util::yamlToDocument(text, service::kMaxDocumentDepth);
    } catch (const util::YamlError&) {
      return;
    } catch (const util::KeyError&) {
      return;
    } catch (const util::TooDeep&) {
      return;
    } catch (const util::LimitError&) {
      return;
    }
    fuzzing::expect(!nul || wide, "YAML with a NUL byte was read");
    std::string encoded;
    try {
      encoded = util::writeJson(value);
    } catch (const std::domain_error&) {
      return;  // infinity or not-a-number: the reader stops there
    }
    checkReencodes(encoded);
  });

  // JSON text through the writer: what parses encodes to the same value.
  fuzzing::guarded([&] {
    service::Document value;
    try {
      value = service::parseJson(text);
    } catch (const util::TooDeep&) {
      return;
    } catch (const nlohmann::json::exception&) {
      return;
    }
    fuzzing::expect(!nul, "JSON with a NUL byte was parsed");
    std::string encoded;
    try {
      encoded = util::writeJson(value);
    } catch (const std::domain_error&) {
      return;  // a number too large for a double reads as infinity
    }
    service::Document back = service::parseJson(encoded);
    fuzzing::expect(back == value, "JSON value changed by encoding", encoded);
  });
  return 0;
}
