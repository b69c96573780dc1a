#pragma once
// A step of ai_utils.hpp that its tests reach directly.
#include <filesystem>
#include <string>

namespace rirorer::utils::detail {

// get_diff_prompt() over the three files of `folder` instead of PREPROMPTS_PATH.
std::string diff_prompt_from(const std::filesystem::path& folder);

}  // namespace rirorer::utils::detail
