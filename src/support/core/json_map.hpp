#pragma once
// Mapping of plain records to and from JSON objects with explicit keys, and
// their text form. Built in the record's .cpp; its header declares the table
// with "support/core/json_fwd.hpp" only.
//
//   // repo.hpp
//   struct Repo {
//     std::string id;
//     std::optional<std::string> main_branch;
//     std::optional<std::string> token;
//     static const core::JsonFields<Repo>& json_fields();
//   };
//   // repo.cpp
//   const core::JsonFields<Repo>& Repo::json_fields() {
//     static const auto fields = core::JsonFields<Repo>("Repo")
//         .field("id", &Repo::id, {.required = true})
//         .field("mainBranch", &Repo::main_branch, {.name = "main_branch"})
//         .field("token", &Repo::token, {.secret = true});
//     return fields;
//   }
//   Repo r = core::from_dict<Repo>(json);        // platform replies: absent required keys inferred
//   core::Json j = core::to_dict(r);             // keys in declaration order
//   Repo::json_fields().text(r)                  // Repo(id='x', main_branch=None, token='***')
//
// Rules: a missing key keeps the field's default (a required one is an error
// in strict reading); JSON null gives an empty optional, keeps the default of
// a field that cannot be empty (an error in strict reading), and keeps the
// default of any field marked keep_default_on_null in either mode; keys that
// name no field are ignored; values of the wrong JSON type are an
// InvalidValueError naming the key (messages name only the JSON type, never
// the value, which may be a secret). Text enums travel as their text value.
//
// The text form is Python's repr of the equivalent dataclass: "Type(name=value,
// ...)" with strings quoted, None for an empty optional, lists in brackets,
// enums as <Type.NAME: 'text'>; a secret shows SECRET_MASK quoted (None when
// empty), never its value.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/core/enum_text.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/core/pytext_json.hpp"

namespace rirorer::core {

template <class R>
concept JsonRecord = requires { R::json_fields(); };

template <class T>
T decode_json(const Json& value, Missing missing = Missing::Infer) { return JsonCodec<T>::decode(value, missing); }
template <class T>
Json encode_json(const T& value) { return JsonCodec<T>::encode(value); }

template <class T>
struct is_std_vector : std::false_type {};
template <class T>
struct is_std_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_std_optional : std::false_type {};
template <class T>
struct is_std_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T>
struct is_string_map<std::map<std::string, T>> : std::true_type {};

// The text form of a field value (defined below).
template <class T>
std::string field_text(const T& value);

template <class R>
class JsonFields {
 public:
  struct Options {
    bool required = false;              // see Missing
    bool omit_if_null = false;          // writer leaves the key out when the value is null
    bool omit_if_empty = false;         // ... or null, an empty string, array or object
    bool keep_default_on_null = false;  // JSON null keeps the field's default, in either reading mode
    bool secret = false;                // the text form shows SECRET_MASK instead of the value
    std::string_view name = {};         // the field's name in the text form, when not its key
  };

  JsonFields() = default;
  // `type_name` heads the text form.
  explicit JsonFields(std::string type_name) : type_name_(std::move(type_name)) {}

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

  // A member shown in the text form that is never part of the JSON form
  // (local knowledge such as a downloaded file's path).
  template <class T>
  JsonFields&& text_only(std::string name, T R::*member) && {
    Field f;
    f.key = std::move(name);
    f.in_json = false;
    f.text = [member](const R& in) { return field_text(in.*member); };
    fields_.push_back(std::move(f));
    return std::move(*this);
  }

  void read_into(R& out, const Json& object, Missing missing) const {
    if (!object.is_object()) throw InvalidValueError("Expected a JSON object, got: " + std::string(object.type_name()));
    for (const auto& f : fields_) {
      if (!f.in_json) continue;
      auto it = object.find(f.key);
      if (it == object.end()) {
        if (f.options.required && missing == Missing::Strict)
          throw InvalidValueError("Missing required key '" + f.key + "'");
        continue;
      }
      if (it->is_null() && f.options.keep_default_on_null) continue;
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
      if (!f.in_json) continue;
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

  // The text form (see the top): every field in declaration order, secrets masked.
  std::string text(const R& record) const {
    std::string out = type_name_ + "(";
    bool first = true;
    for (const auto& f : fields_) {
      if (!first) out += ", ";
      first = false;
      out += f.options.name.empty() ? f.key : std::string(f.options.name);
      out += '=';
      if (f.options.secret) out += f.write(record).is_null() ? "None" : py_repr(SECRET_MASK);
      else out += f.text(record);
    }
    return out + ")";
  }

  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& f : fields_)
      if (f.in_json) out.push_back(f.key);
    return out;
  }

 private:
  struct Field {
    std::string key;
    Options options;
    bool in_json = true;
    std::function<void(R&, const Json&, Missing)> read;
    std::function<Json(const R&)> write;
    std::function<std::string(const R&)> text;
  };

  template <class T, class Decode, class Encode>
  void add(std::string key, T R::*member, Options options, Decode decode, Encode encode) {
    Field f;
    f.key = std::move(key);
    f.options = options;
    f.read = [member, decode](R& out, const Json& value, Missing missing) {
      if constexpr (is_std_optional<T>::value) {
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
    f.text = [member](const R& in) { return field_text(in.*member); };
    fields_.push_back(std::move(f));
  }

  std::string type_name_;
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

// ---- Text forms ----------------------------------------------------------------

// The value as Python's repr shows it (see the rules at the top).
template <class T>
std::string field_text(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return std::string(py_bool_text(value));
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return py_float_repr(value);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Json>) {
    return py_repr(value);
  } else if constexpr (TextEnum<T>) {
    return "<" + std::string(enum_type_name<T>()) + "." + std::string(enum_name(value)) + ": " +
           py_repr(to_text(value)) + ">";
  } else if constexpr (JsonRecord<T>) {
    return T::json_fields().text(value);
  } else if constexpr (is_std_vector<T>::value) {
    std::string out = "[";
    for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + field_text(value[i]);
    return out + "]";
  } else if constexpr (is_string_map<T>::value) {
    std::string out = "{";
    for (const auto& [k, v] : value) out += (out.size() > 1 ? ", " : "") + py_repr(k) + ": " + field_text(v);
    return out + "}";
  } else {
    static_assert(is_std_optional<T>::value, "no text form for this field type");
    return value ? field_text(*value) : std::string("None");
  }
}

}  // namespace rirorer::core
