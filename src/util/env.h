// Environment variables behind an interface, so commands can be run in tests
// with an environment of their own.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace util {

class Environment {
 public:
  virtual ~Environment() = default;
  // The value, or the empty text when unset.
  virtual std::string get(std::string_view name) const = 0;
  // The directory for temporary files: TMPDIR when it is an absolute path,
  // else /tmp. The one reading of TMPDIR.
  std::string temporaryDirectory() const;
};

// The process's own environment.
class ProcessEnvironment : public Environment {
 public:
  std::string get(std::string_view name) const override;
};

// A fixed environment for tests.
class MapEnvironment : public Environment {
 public:
  MapEnvironment() = default;
  explicit MapEnvironment(std::map<std::string, std::string, std::less<>> vars)
      : vars_(std::move(vars)) {}
  std::string get(std::string_view name) const override;
  void set(std::string name, std::string value) {
    vars_[std::move(name)] = std::move(value);
  }

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

// An on/off setting: "1", "true", "yes" and "on" are on, "0", "false", "no",
// "off" and the empty text off, in any letter case; nothing for any other
// value.
std::optional<bool> readSwitch(std::string_view value);

}  // namespace util
