#pragma once
// What a repository's commit leaves out, which the set-up of a reused clone
// leaves where it is too: the agent's folders, and the worker's own entries
// of the work directory where it lies inside the repository.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "utils/pelverin_folders.hpp"

namespace rirorer::workflow::customer_project_manager {

// The agent's folders, never committed.
inline constexpr std::array<std::string_view, 2> GIT_STAGE_EXCLUDE_PATTERNS = {utils::PELVERIN_DIR,
                                                                              utils::PELVERIN_REPO_FOLDER};

// What staging in `repo_dir` leaves out: GIT_STAGE_EXCLUDE_PATTERNS, then
// the worker's entries of `workdir` that lie inside `repo_dir`, relative to
// it ("temp_*" for the temporary folders, ".pelverin_state.??????" for the
// state file's temporaries, the branch record and its temporaries). A repository beside or below the
// work directory, or an empty `workdir`, gets the two agent folders alone.
std::vector<std::string> stage_exclude_patterns(const std::string& workdir, const std::string& repo_dir);

}  // namespace rirorer::workflow::customer_project_manager
