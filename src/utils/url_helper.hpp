#pragma once
// Pull-request numbers and ports taken from URLs.
#include <cstdint>
#include <optional>
#include <string_view>

namespace rirorer::utils {

// The number after "/pull/" (GitHub) anywhere in the text, else the number
// after "/pull-requests/" (Bitbucket), else nullopt. A number too large for
// the type counts as absent.
std::optional<std::int64_t> extract_pr_number(std::string_view pr_url);

// The port the URL names when it is not 0; otherwise 80 for "http" and 443
// for "https" (the scheme in any letter case). Any other scheme raises
// core::InvalidValueError "Port not found in URL and scheme is unrecognized";
// a port that is no decimal number from 0 to 65535 raises
// core::InvalidValueError as well.
int get_port_from_url(std::string_view url);

}  // namespace rirorer::utils
