#include "data/json_support.hpp"

#include <string>

namespace rirorer::data::detail {

core::Json without_null_members(const core::Json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return object;
  core::Json copy = object;
  for (std::string_view key : keys) {
    auto it = copy.find(std::string(key));
    if (it != copy.end() && it->is_null()) copy.erase(it);
  }
  return copy;
}

const core::Json& object_or_empty(const core::Json& data, core::Missing missing, std::string_view type_name) {
  static const core::Json empty = core::Json::object();
  if (!data.is_null()) return data;
  if (missing == core::Missing::Infer) return empty;
  throw core::InvalidValueError("Cannot read " + std::string(type_name) + " from null");
}

}  // namespace rirorer::data::detail
