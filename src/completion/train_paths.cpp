// Candidates for `train`: manifests for the first argument, archives (and
// the directories holding them) for the second.
#include "completion/train_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "completion/candidates.h"
#include "terminal/output_stream.h"

namespace completion {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The names in a directory, sorted; nothing when it cannot be read through.
std::optional<std::vector<std::string>> readNames(const std::string& path) {
  DirHandle dir(::opendir(path.c_str()));
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  bool failed = false;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      failed = errno != 0;
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (failed) return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

std::string join(const std::string& dir, const std::string& name) {
  return dir == "." ? name : dir + "/" + name;
}

}  // namespace

void walkTree(const std::string& root, const WalkVisitor& visit) {
  // Paths still to visit, the next one last; an explicit stack keeps deep
  // trees off the call stack.
  std::vector<std::string> pending{root};
  while (!pending.empty()) {
    std::string path = std::move(pending.back());
    pending.pop_back();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (!S_ISDIR(info.st_mode)) {
      visit(path, false);
      continue;
    }
    auto names = readNames(path);
    if (!names) continue;
    visit(path, true);
    for (auto name = names->rbegin(); name != names->rend(); ++name) {
      pending.push_back(join(path, *name));
    }
  }
}

bool isManifestCandidate(std::string_view path, bool isDir) {
  return !isDir && (path.ends_with(".yml") || path.ends_with(".yaml"));
}

bool isArchiveCandidate(std::string_view path, bool isDir) {
  return isDir || path.ends_with("zip");
}

void completeTrain(service::Context& ctx,
                   const command_kit::CommandArgs& args) {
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
