#pragma once
// Steps of FileSelector (file_selector.hpp) that its tests reach directly.
#include <string>
#include <vector>

namespace rirorer::utils::detail {

// The entries whose text, stripped of surrounding white space, does not
// begin with "preprompt" (case-sensitive); kept entries stay as they are.
std::vector<std::string> remove_preprompt_files(const std::vector<std::string>& files);

// The TOML text of a document whose one table `files` maps each path, in
// the given order, to "selected"; keys quoted as TOML requires.
std::string selection_toml(const std::vector<std::string>& paths);

}  // namespace rirorer::utils::detail
