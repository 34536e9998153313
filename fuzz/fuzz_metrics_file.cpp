// The stored results of a finished training run: the evaluation-metrics
// file (one JSON record per line) and the last lines of the log.
//
// Input: one byte for the line count of "last", then the file.
#include "fuzz_support.h"
#include "monitoring/metrics_file.h"
#include "monitoring/text_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view file = fuzzing::asText(data + 1, size - 1);
  fuzzing::Context fake;
  fuzzing::guarded([&] { monitoring::printMetricsFile(fake.ui, file); });

  const std::int64_t count = static_cast<std::int8_t>(data[0]);
  std::string_view tail = monitoring::lastLines(file, count);
  fuzzing::expect(tail.data() + tail.size() == file.data() + file.size(),
                  "the last lines are not the end of the file");
  return 0;
}
