#pragma once
// Helpers of the self-hosted command that its tests check on their own.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/git_remote_strategy.hpp"

namespace rirorer::cli {

// Nothing to check without project paths; with them, a token passes, and so
// does host mode with a usable gh, each with an INFO line naming the way pull
// requests will be opened; otherwise core::InvalidValueError
// NO_PR_BACKEND_MESSAGE. `gh_is_available` is asked only in host mode
// without a token.
void _validate_pr_backend(const std::vector<std::string>& project_paths, data::GitRemoteStrategy git_remote,
                          const std::optional<std::string>& git_token,
                          const std::function<bool()>& gh_is_available = nullptr);

// "<repo>=<branch>" entries to a mapping (both parts trimmed, a later entry
// for the same repository wins, further "=" belong to the branch). The first
// malformed entry raises core::InvalidValueError naming the entry as typed
// and the expected form.
std::map<std::string, std::string> _parse_base_branch_overrides(const std::vector<std::string>& entries);

}  // namespace rirorer::cli
