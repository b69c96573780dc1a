#pragma once
// Small helpers shared by the records' JSON readers.
#include <string_view>

#include "support/core/json_fwd.hpp"

namespace rirorer::data::detail {

// `data` itself, or an empty object for a null `data` read with absent keys
// inferred. A null read strictly is an InvalidValueError naming `type_name`.
const core::Json& object_or_empty(const core::Json& data, core::Missing missing, std::string_view type_name);

inline core::Missing missing_mode(bool infer_missing) {
  return infer_missing ? core::Missing::Infer : core::Missing::Strict;
}

}  // namespace rirorer::data::detail
