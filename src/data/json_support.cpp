/*
 * Settles what a null record reads as before its fields are looked at.
 */
#include "data/json_support.hpp"

#include <string>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::data::detail {

const core::Json& object_or_empty(const core::Json& data, core::Missing missing, std::string_view type_name) {
  // Static because the function returns a reference, which must outlive the call.
  static const core::Json empty = core::Json::object();
  if (!data.is_null()) return data;
  if (missing == core::Missing::Infer) return empty;
  throw core::InvalidValueError("Cannot read " + std::string(type_name) + " from null");
}

}  // namespace rirorer::data::detail
