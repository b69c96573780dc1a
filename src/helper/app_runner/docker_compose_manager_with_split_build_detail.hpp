#pragma once
// What the split-build module's source files share: its logger and the way
// its messages write values of the compose file.
#include <string>
#include <vector>

#include "support/yaml/yaml.hpp"
#include "utils/log_utils.hpp"

namespace rirorer::helper::app_runner::detail {

// Its own level is DEBUG from the first use on, so its DEBUG_UI messages
// pass whatever level its ancestors have.
utils::MyLogger& split_build_logger();

// A scalar as text: a text or number as written, true as True, null as None.
std::string scalar_text(const yaml::Value& value);

// ['api', 'web']
std::string list_text(const std::vector<std::string>& names);

}  // namespace rirorer::helper::app_runner::detail
