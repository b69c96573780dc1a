#pragma once
// Pull-request numbers taken from the web addresses of the hosting services.
#include <cstdint>
#include <optional>
#include <string_view>

namespace rirorer::utils {

// The number after "/pull/" (GitHub) anywhere in the text, else the number
// after "/pull-requests/" (Bitbucket), else nullopt. A number too large for
// the type counts as absent.
std::optional<std::int64_t> extract_pr_number(std::string_view pr_url);

}  // namespace rirorer::utils
