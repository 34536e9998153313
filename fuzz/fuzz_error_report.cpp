// The report of a refused reply: the service's error text after FAILED, or
// "Unexpected error occurred" for a body that is not a JSON object.
//
// Input: one byte of settings (bit 0: DEBUG=1), then the reply body.
#include "fuzz_support.h"
#include "service/error_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  fuzzing::Context fake;
  if (data[0] & 1) fake.env.set("DEBUG", "1");
  transport::HttpResponse reply{
      400 + (data[0] >> 1), std::string(fuzzing::asText(data + 1, size - 1))};
  bool stopped = true;
  fuzzing::guarded([&] {
    service::reportServiceError(fake.ctx, reply);
    stopped = false;
  });
  // An orderly end always printed FAILED and a message.
  if (!stopped) {
    fuzzing::expect(fake.err.str().rfind("FAILED", 0) == 0, "no FAILED line",
                    fake.err.str());
  }
  return 0;
}
