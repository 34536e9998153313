// The member paths a filtered parse keeps, as a tree of keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace util {

// The tree of dotted member paths ("entity.status.state") in one flat
// table: a handful of nodes, looked up by a scan.
class KeptPaths {
 public:
  static constexpr int kRoot = 0;

  explicit KeptPaths(const std::vector<std::string>& paths) {
    nodes_.push_back({"", -1, false});
    for (const auto& path : paths) {
      int node = kRoot;
      std::string_view rest = path;
      // A node kept whole already keeps every longer path through it.
      while (!nodes_[node].whole) {
        auto dot = rest.find('.');
        std::string_view key = rest.substr(0, dot);
        int next = child(node, key);
        if (next < 0) {
          nodes_.push_back({std::string(key), node, false});
          next = static_cast<int>(nodes_.size()) - 1;
        }
        node = next;
        if (dot == std::string_view::npos) {
          nodes_[node].whole = true;
          break;
        }
        rest.remove_prefix(dot + 1);
      }
    }
  }

  // The node of member `key` below `node`, or -1 when that is not kept.
  int child(int node, std::string_view key) const {
    for (std::size_t i = 1; i < nodes_.size(); ++i) {
      if (nodes_[i].parent == node && nodes_[i].key == key) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  // The node where `path` ends, or -1 when the path does not end at a node
  // of its own: it lies inside a member another path keeps whole.
  int end(std::string_view path) const {
    int node = kRoot;
    while (true) {
      if (nodes_[node].whole) return -1;
      auto dot = path.find('.');
      node = child(node, path.substr(0, dot));
      if (node < 0) return -1;
      if (dot == std::string_view::npos) return nodes_[node].whole ? node : -1;
      path.remove_prefix(dot + 1);
    }
  }

  // True when each of `paths` ends at a node of its own.
  bool allEnd(const std::vector<std::string>& paths) const {
    for (const auto& path : paths) {
      if (end(path) < 0) return false;
    }
    return true;
  }

  // True when `node` lies below `above` (or is it).
  bool within(int node, int above) const {
    for (; node >= 0; node = nodes_[node].parent) {
      if (node == above) return true;
    }
    return false;
  }

  std::size_t size() const { return nodes_.size(); }

  // True when the member at `node` is kept with all it holds.
  bool whole(int node) const { return nodes_[node].whole; }

 private:
  struct Node {
    std::string key;
    int parent;
    bool whole;
  };
  std::vector<Node> nodes_;
};

}  // namespace util
