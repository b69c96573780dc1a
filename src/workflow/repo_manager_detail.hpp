#pragma once
// What the repository manager's two source files share.
#include <string>
#include <vector>

#include "support/logging/logging.hpp"

namespace rirorer::workflow::detail {

// The one logger of both managers.
logging::Logger& repo_manager_logger();
// A list of texts as Python writes it: ['a', 'b'].
std::string py_list_text(const std::vector<std::string>& items);

}  // namespace rirorer::workflow::detail
