/*
 * Holds the field table of a stored variable and the text forms made from it. The secret mark on
 * the value is what masks it, so repr and streaming do no masking of their own and depend on that
 * mark.
 */
#include "data/stored_value.hpp"

#include <ostream>

#include "support/core/json_map.hpp"

namespace rirorer::data {

const core::JsonFields<StoredValue>& StoredValue::json_fields() {
  static const auto fields = core::JsonFields<StoredValue>("StoredValue")
                                 .field("key", &StoredValue::key)
                                 .field("value", &StoredValue::value, {.secret = true})
                                 .field("path", &StoredValue::path);
  return fields;
}

std::string repr(const StoredValue& stored_value) { return StoredValue::json_fields().text(stored_value); }

std::ostream& operator<<(std::ostream& os, const StoredValue& stored_value) { return os << repr(stored_value); }

}  // namespace rirorer::data
