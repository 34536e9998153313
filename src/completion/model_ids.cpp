// Model identifiers from the training service, for `show`, `delete` and
// `monitor`.
#include <chrono>
#include <string>

#include "completion/candidates.h"
#include "completion/harbex_client.h"
#include "terminal/width.h"
#include "util/stop.h"

namespace completion {

namespace {

// A completion never waits longer than this on the training service.
constexpr std::chrono::seconds kListLimit{10};

// Prints every model's identifier, one per line. Any failure, from missing
// credentials to a bad reply, just means nothing is offered; only an
// address that cannot be read at all stops the command.
void printModelIds(service::Context& ctx) {
  std::string text;
  try {
    HarbexClient client = makeHarbexClient(ctx.env);
    ModelList list = client.listModels(ctx.http, kListLimit);
    for (const auto& model : list.models) {
      // An identifier holding a control character (a line break included)
      // cannot be typed or offered as one word: it is left out.
      const std::string& id = model.modelId;
      if (terminal::visible(id) != id ||
          id.find_first_of("\t\n") != std::string::npos) {
        continue;
      }
      text += id;
      text += '\n';
    }
  } catch (const util::Stop&) {
    throw;
  } catch (...) {
    return;
  }
  ctx.ui.out() << text;
}

}  // namespace

void completeModelIds(service::Context& ctx,
                      const command_kit::CommandArgs& args) {
  if (args.words.size() > 1) return;
  printModelIds(ctx);
}

void completeMonitor(service::Context& ctx,
                     const command_kit::CommandArgs& args) {
  if (args.completingValueOf == "metric") {
    // The metrics training runs report under these names.
    for (const char* name : {"accuracy", "learning_rate", "loss", "lr"}) {
      ctx.ui.out() << name << '\n';
    }
    return;
  }
  if (args.words.empty()) printModelIds(ctx);
  if (!args.anyOptionGiven) ctx.ui.out() << "--follow\n";
}

}  // namespace completion
