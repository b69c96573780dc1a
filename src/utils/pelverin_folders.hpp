#pragma once
// The names of the coding agent's two folders:
//   <workdir>/.pelverin     the agent work folder of a run
//   <project>/pelverin      the worker's folder inside a repository, which
//                           the agent may not change unless a task allows it
// They differ only by the leading dot; neither is derived from the other.
#include <string_view>

namespace rirorer::utils {

inline constexpr std::string_view PELVERIN_DIR = ".pelverin";
inline constexpr std::string_view PELVERIN_REPO_FOLDER = "pelverin";

}  // namespace rirorer::utils
