// The live monitoring streams: every message of a training-run or an
// experiment-run stream goes through the stream loop (which decodes it) to
// the handler that prints it.
//
// Input: one byte choosing the handler and its view, then the messages of
// the stream, one per line. A line "!fail" makes the stream break off.
#include "fuzz_support.h"
#include "monitoring/experiment_runs.h"
#include "monitoring/messages.h"
#include "monitoring/stream.h"
#include "monitoring/training_runs.h"

namespace {

constexpr monitoring::TrainingView kTrainingViews[] = {
    monitoring::TrainingView::AllLogs, monitoring::TrainingView::Logs,
    monitoring::TrainingView::LogsByLines, monitoring::TrainingView::Metrics};
constexpr monitoring::ExperimentView kExperimentViews[] = {
    monitoring::ExperimentView::AllLogs, monitoring::ExperimentView::Logs,
    monitoring::ExperimentView::Metrics};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const unsigned choice = data[0] % 7;
  fuzzing::Context fake;
  for (std::string_view line :
       fuzzing::split(fuzzing::asText(data + 1, size - 1), "\n")) {
    if (line == "!fail") {
      fake.websocket.script.push_back(
          {transport::WsReceive::Kind::Failed, "", "reset"});
    } else {
      fake.websocket.script.push_back(
          {transport::WsReceive::Kind::Message, std::string(line), ""});
    }
  }
  monitoring::StreamFailureTexts texts{"no address", "no connection",
                                       "broke off"};
  fuzzing::guarded([&] {
    monitoring::followStream(
        fake.ctx, nullptr, "token", std::string("wss://ml.test/v3/monitor"),
        texts, [&](const service::Document& message, std::string_view raw) {
          if (choice < 4) {
            monitoring::handleTrainingMessage(fake.ctx, kTrainingViews[choice],
                                              "training-1", message, raw);
          } else {
            monitoring::handleExperimentMessage(
                fake.ctx, kExperimentViews[choice - 4], message);
          }
        });
  });
  return 0;
}
