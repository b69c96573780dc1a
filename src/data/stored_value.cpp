#include "data/stored_value.hpp"

#include <ostream>

#include "data/record_text.hpp"

namespace rirorer::data {

std::string repr(const StoredValue& v) {
  return ReprFields("StoredValue").add("key", v.key).add_text("value", masked_repr(v.value)).add("path", v.path).str();
}

std::ostream& operator<<(std::ostream& os, const StoredValue& stored_value) { return os << repr(stored_value); }

}  // namespace rirorer::data
