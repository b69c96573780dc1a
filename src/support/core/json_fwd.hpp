#pragma once
// The names a record header needs to declare its JSON form, without the JSON
// library: the value type (declared, not defined), the reading modes and the
// mapping templates. Signatures taking or returning core::Json by value or
// reference compile with this header alone; code that builds, reads or
// changes a Json value includes "support/core/json_value.hpp", and code that
// builds a field table or uses the generic codecs "support/core/json_map.hpp".
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace rirorer::core {

// The object type: members in insertion order, found by hash
// (support/core/json_object_map.hpp).
template <class Key, class T, class IgnoredLess, class Allocator>
class JsonObjectMap;

// Objects keep their keys in insertion order; reading one costs time linear
// in its members.
using Json = nlohmann::basic_json<JsonObjectMap>;

// How a reader treats a required key that the document lacks.
enum class Missing {
  Infer,   // take the field's empty value (absent optional, default value)
  Strict,  // InvalidValueError
};

// What a text form shows in place of a secret that is set.
inline constexpr std::string_view SECRET_MASK = "***";

template <class R>
class JsonFields;  // support/core/json_map.hpp

template <class T>
struct JsonCodec;  // decode(const Json&, Missing) -> T, encode(const T&) -> Json

}  // namespace rirorer::core
