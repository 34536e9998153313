// Candidates for `train`: manifests for the first argument, archives (and
// the directories holding them) for the second.
#include "terminal/output_stream.h"
#include <string>
#include <string_view>

#include "completion/directory_walk.h"
#include "completion/operations.h"

namespace completion {

void completeTrain(service::Context& ctx, const service::CommandArgs& args) {
  bool (*wanted)(std::string_view, bool) = nullptr;
  if (args.words.empty()) {
    wanted = isManifestCandidate;
  } else if (args.words.size() == 1) {
    wanted = isArchiveCandidate;
  } else {
    return;
  }
  terminal::OutputStream& out = ctx.ui.out();
  try {
    walkTree(".", [&](const std::string& path, bool isDir) {
      if (wanted(path, isDir)) out << path << '\n';
    });
  } catch (...) {
    // Completion reports nothing; what was listed stays listed.
  }
}

}  // namespace completion
