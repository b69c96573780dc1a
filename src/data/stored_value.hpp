#pragma once
// A stored variable of a test suite that its test runs need. Its value may be
// a credential: text forms mask it.
#include <iosfwd>
#include <optional>
#include <string>

#include "support/core/json_fwd.hpp"

namespace rirorer::data {

struct StoredValue {
  std::optional<std::string> key;
  std::optional<std::string> value;
  std::optional<std::string> path;

  // "key", "value", "path"; the value is the secret.
  static const core::JsonFields<StoredValue>& json_fields();
  bool operator==(const StoredValue&) const = default;
};

// Text form with the value masked.
std::string repr(const StoredValue& stored_value);
std::ostream& operator<<(std::ostream& os, const StoredValue& stored_value);

}  // namespace rirorer::data
