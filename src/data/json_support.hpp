#pragma once
// Small helpers shared by the records' JSON readers.
#include <initializer_list>
#include <string_view>

#include "support/core/json_map.hpp"

namespace rirorer::data::detail {

// The object without the members named in `keys` whose value is null: for
// fields that cannot be empty, a null then keeps the field's default in
// either reading mode.
core::Json without_null_members(const core::Json& object, std::initializer_list<std::string_view> keys);

// `data` itself, or an empty object for a null `data` read with absent keys
// inferred. A null read strictly is an InvalidValueError naming `type_name`.
const core::Json& object_or_empty(const core::Json& data, core::Missing missing, std::string_view type_name);

inline core::Missing missing_mode(bool infer_missing) {
  return infer_missing ? core::Missing::Infer : core::Missing::Strict;
}

}  // namespace rirorer::data::detail
