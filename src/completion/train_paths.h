// The paths offered for `train`'s arguments: a read-only walk over a
// directory tree, in the order completion lists files (depth first, each
// directory before its entries, the entries of a directory in ascending byte
// order of their names), and the filters of the two arguments.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace completion {

// Called once per entry with its path as the walk forms it ("." for the
// start, then "d", "d/t.yml", ...) and whether it is a directory. Symbolic
// links are not followed: a link is never a directory. An entry whose
// status cannot be read, and a directory whose names cannot be read, are
// skipped with everything below them.
using WalkVisitor = std::function<void(const std::string& path, bool isDir)>;

void walkTree(const std::string& root, const WalkVisitor& visit);

// The candidate filters of the two file arguments of `train`.
bool isManifestCandidate(std::string_view path, bool isDir);
bool isArchiveCandidate(std::string_view path, bool isDir);

}  // namespace completion
