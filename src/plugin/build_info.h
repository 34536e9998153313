// Values fixed when the plugin is built, printed by `version`.
#pragma once

namespace plugin {

inline constexpr const char* kPluginVersion = "2.1.7";
inline constexpr const char* kBuildStamp = "20190419.023634";
// The source commit, filled in by the build.
extern const char* const kGitHash;

}  // namespace plugin
