#pragma once
// Mapping of plain records to and from JSON objects with explicit keys.
//
//   struct Repo {
//     std::string id;
//     std::optional<std::string> main_branch;
//     static const core::JsonFields<Repo>& json_fields() {
//       static const auto fields = core::JsonFields<Repo>()
//           .field("id", &Repo::id, {.required = true})
//           .field("mainBranch", &Repo::main_branch);
//       return fields;
//     }
//   };
//   Repo r = core::from_dict<Repo>(json);        // platform replies: absent required keys inferred
//   core::Json j = core::to_dict(r);             // keys in declaration order
//
// Rules: a missing key keeps the field's default (a required one is an error
// in strict reading); JSON null gives an empty optional; keys that name no
// field are ignored; values of the wrong JSON type are an InvalidValueError
// naming the key (messages name only the JSON type, never the value, which
// may be a secret). Text enums travel as their text value.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/core/enum_text.hpp"
#include "support/core/errors.hpp"

namespace rirorer::core {

using Json = nlohmann::ordered_json;

// How a reader treats a required key that the document lacks.
enum class Missing {
  Infer,   // take the field's empty value (absent optional, default value)
  Strict,  // InvalidValueError
};

template <class T>
struct JsonCodec;  // decode(const Json&) -> T, encode(const T&) -> Json

template <class R>
concept JsonRecord = requires { R::json_fields(); };

template <class T>
T decode_json(const Json& value, Missing missing = Missing::Infer) { return JsonCodec<T>::decode(value, missing); }
template <class T>
Json encode_json(const T& value) { return JsonCodec<T>::encode(value); }

template <class R>
class JsonFields {
 public:
  struct Options {
    bool required = false;       // see Missing
    bool omit_if_null = false;   // writer leaves the key out when the value is null
    bool omit_if_empty = false;  // ... or null, an empty string, array or object
  };

  template <class T>
  JsonFields&& field(std::string key, T R::*member, Options options = {}) && {
    add<T>(std::move(key), member, options, [](const Json& v, Missing m) { return decode_json<T>(v, m); },
           &encode_json<T>);
    return std::move(*this);
  }

  // A field with its own conversion (lenient enums, renamed shapes).
  template <class T>
  JsonFields&& field_with(std::string key, T R::*member, std::function<T(const Json&)> decode,
                          std::function<Json(const T&)> encode, Options options = {}) && {
    add<T>(std::move(key), member, options, [decode = std::move(decode)](const Json& v, Missing) { return decode(v); },
           std::move(encode));
    return std::move(*this);
  }

  void read_into(R& out, const Json& object, Missing missing) const {
    if (!object.is_object()) throw InvalidValueError("Expected a JSON object, got: " + std::string(object.type_name()));
    for (const auto& f : fields_) {
      auto it = object.find(f.key);
      if (it == object.end()) {
        if (f.options.required && missing == Missing::Strict)
          throw InvalidValueError("Missing required key '" + f.key + "'");
        continue;
      }
      try {
        f.read(out, *it, missing);
      } catch (const nlohmann::json::exception& e) {
        throw InvalidValueError("Invalid value for '" + f.key + "': " + e.what());
      } catch (const InvalidValueError& e) {
        throw InvalidValueError("Invalid value for '" + f.key + "': " + e.what());
      }
    }
  }

  Json write(const R& record) const {
    Json out = Json::object();
    for (const auto& f : fields_) {
      Json value = f.write(record);
      if (value.is_null() && (f.options.omit_if_null || f.options.omit_if_empty)) continue;
      // json::empty() is false for every string, so an empty string is checked by its text.
      if (f.options.omit_if_empty && (value.is_string() ? value.get_ref<const std::string&>().empty()
                                                         : (value.is_array() || value.is_object()) && value.empty()))
        continue;
      out[f.key] = std::move(value);
    }
    return out;
  }

  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& f : fields_) out.push_back(f.key);
    return out;
  }

 private:
  struct Field {
    std::string key;
    Options options;
    std::function<void(R&, const Json&, Missing)> read;
    std::function<Json(const R&)> write;
  };

  template <class T, class Decode, class Encode>
  void add(std::string key, T R::*member, Options options, Decode decode, Encode encode) {
    Field f;
    f.key = std::move(key);
    f.options = options;
    f.read = [member, decode](R& out, const Json& value, Missing missing) {
      if constexpr (is_optional<T>::value) {
        // Also for fields with their own decoder, which need not know null.
        if (value.is_null()) {
          out.*member = std::nullopt;
          return;
        }
      } else if constexpr (!std::is_same_v<T, Json>) {
        // Null for a field that cannot be empty: keep the default unless strict.
        if (value.is_null()) {
          if (missing == Missing::Strict) throw InvalidValueError("null is not allowed");
          return;
        }
      }
      out.*member = decode(value, missing);
    };
    f.write = [member, encode](const R& in) { return encode(in.*member); };
    fields_.push_back(std::move(f));
  }

  template <class T>
  struct is_optional : std::false_type {};
  template <class T>
  struct is_optional<std::optional<T>> : std::true_type {};

  std::vector<Field> fields_;
};

// Reads a record; `missing` says what an absent required key means.
template <JsonRecord R>
R from_dict(const Json& object, Missing missing = Missing::Infer) {
  R record{};
  R::json_fields().read_into(record, object, missing);
  return record;
}

template <JsonRecord R>
Json to_dict(const R& record) { return R::json_fields().write(record); }

// ---- Codecs --------------------------------------------------------------------

template <class T>
  requires(std::is_arithmetic_v<T> || std::is_same_v<T, std::string>)
struct JsonCodec<T> {
  static T decode(const Json& value, Missing = Missing::Infer) {
    if constexpr (std::is_same_v<T, bool>) {
      if (!value.is_boolean()) throw InvalidValueError("expected a boolean, got " + std::string(value.type_name()));
    } else if constexpr (std::is_integral_v<T>) {
      if (!value.is_number_integer()) throw InvalidValueError("expected an integer, got " + std::string(value.type_name()));
      if (!fits(value)) throw InvalidValueError("integer out of range, got " + std::string(value.type_name()));
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!value.is_number()) throw InvalidValueError("expected a number, got " + std::string(value.type_name()));
    } else {
      if (!value.is_string()) throw InvalidValueError("expected a string, got " + std::string(value.type_name()));
    }
    return value.get<T>();
  }
  static Json encode(const T& value) { return Json(value); }

 private:
  // Whether an integer value is within T's range (get<T> would wrap silently).
  static bool fits(const Json& value) {
    if (value.is_number_unsigned())
      return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    const auto v = value.get<std::int64_t>();
    if constexpr (std::is_signed_v<T>) return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
    else return v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<T>::max();
  }
};

template <>
struct JsonCodec<Json> {
  static Json decode(const Json& value, Missing = Missing::Infer) { return value; }
  static Json encode(const Json& value) { return value; }
};

template <class T>
struct JsonCodec<std::optional<T>> {
  static std::optional<T> decode(const Json& value, Missing missing = Missing::Infer) {
    if (value.is_null()) return std::nullopt;
    return JsonCodec<T>::decode(value, missing);
  }
  static Json encode(const std::optional<T>& value) { return value ? JsonCodec<T>::encode(*value) : Json(nullptr); }
};

template <class T>
struct JsonCodec<std::vector<T>> {
  static std::vector<T> decode(const Json& value, Missing missing = Missing::Infer) {
    if (!value.is_array()) throw InvalidValueError("expected an array, got " + std::string(value.type_name()));
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& item : value) out.push_back(JsonCodec<T>::decode(item, missing));
    return out;
  }
  static Json encode(const std::vector<T>& values) {
    Json out = Json::array();
    for (const auto& v : values) out.push_back(JsonCodec<T>::encode(v));
    return out;
  }
};

template <class T>
struct JsonCodec<std::map<std::string, T>> {
  static std::map<std::string, T> decode(const Json& value, Missing missing = Missing::Infer) {
    if (!value.is_object()) throw InvalidValueError("expected an object, got " + std::string(value.type_name()));
    std::map<std::string, T> out;
    for (const auto& [k, v] : value.items()) out.emplace(k, JsonCodec<T>::decode(v, missing));
    return out;
  }
  static Json encode(const std::map<std::string, T>& values) {
    Json out = Json::object();
    for (const auto& [k, v] : values) out[k] = JsonCodec<T>::encode(v);
    return out;
  }
};

template <TextEnum E>
struct JsonCodec<E> {
  static E decode(const Json& value, Missing = Missing::Infer) {
    if (!value.is_string()) throw InvalidValueError("expected a string, got " + std::string(value.type_name()));
    return from_text<E>(value.get<std::string>());
  }
  static Json encode(const E& value) { return Json(std::string(to_text(value))); }
};

template <JsonRecord R>
struct JsonCodec<R> {
  static R decode(const Json& value, Missing missing = Missing::Infer) { return from_dict<R>(value, missing); }
  static Json encode(const R& value) { return to_dict(value); }
};

}  // namespace rirorer::core
