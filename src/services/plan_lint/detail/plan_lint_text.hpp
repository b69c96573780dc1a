#pragma once
// The small text helpers the plan-lint checks share.
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/core/pytext_json.hpp"

namespace rirorer::services::plan_lint::detail {

// Empty once white space (Unicode's, line breaks included) is stripped.
inline bool is_blank(std::string_view text) { return core::py_strip(text).empty(); }

// The list display form: ['a', 'b'].
inline std::string display_list(const std::vector<std::string>& items) { return core::py_repr(core::Json(items)); }

// The items with `separator` between them.
inline std::string join(const std::vector<std::string>& items, std::string_view separator) {
  return fmt::format("{}", fmt::join(items, separator));
}

}  // namespace rirorer::services::plan_lint::detail
