// The training-manifest check. It receives the JSON text of an input
// document; a raw input is checked as it is, and one that is YAML is also
// checked after the reader has turned it into JSON, as `train` does.
#include "command_kit/input_document.h"
#include "fuzz_support.h"
#include "training/manifest_validation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(fuzzing::asText(data, size));
  {
    fuzzing::Context fake;
    fuzzing::guarded([&] {
      bool valid = training::checkRunManifest(fake.ctx, text);
      // A refused manifest says why; an accepted one says nothing.
      fuzzing::expect(valid == fake.err.str().empty(),
                      "verdict and output disagree", fake.err.str());
    });
  }
  if (!text.empty() && text[0] != '{') {
    fuzzing::Context fake;
    fuzzing::guarded([&] {
      std::string manifest =
          command_kit::inputDocumentFromText(fake.ctx, "manifest.yml", text);
      training::checkRunManifest(fake.ctx, manifest);
    });
  }
  return 0;
}
