#pragma once
// The names of the coding agent's two folders:
//   <workdir>/.pelverin     the agent work folder of a run
//   <project>/pelverin      the worker's folder inside a repository, which
//                           the agent may not change unless a task allows it
// They differ only by the leading dot; neither is derived from the other.
// Older projects keep the worker's folder under its former name
// ".qv-rirorer"; the lookup below finds either.
#include <array>
#include <string>
#include <string_view>

namespace rirorer::utils {

inline constexpr std::string_view PELVERIN_DIR = ".pelverin";
inline constexpr std::string_view PELVERIN_REPO_FOLDER = "pelverin";

// The two tool folders, in lookup order; the first is the preferred one.
inline constexpr std::array<std::string_view, 2> QUORVELTA_PATHS = {PELVERIN_REPO_FOLDER, ".qv-rirorer"};

// The tool folder inside a customer project's folder: the first of
// <project>/pelverin and <project>/.qv-rirorer where an entry exists, else
// <project>/pelverin. Creates nothing.
std::string resolve_quorvelta_path(const std::string& project_path);

}  // namespace rirorer::utils
