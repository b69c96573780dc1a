#pragma once
// JSON rendering of graph-state records, for trace lines and diagnostics.
// Kept apart from state.hpp so that code that only runs graphs does not pull
// in the JSON library.
//
// to_json(state) gives an object with the present keys in declaration order.
// Values use their core::JsonCodec; optionals, shared pointers, lists and
// string-keyed maps are rendered element by element (empty optional or null
// pointer as null); a value whose type has no codec shows as "<value>".
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/core/json_map.hpp"
#include "support/graph/state.hpp"

namespace rirorer::graph {

namespace detail {

template <class T>
struct is_shared_ptr : std::false_type {};
template <class T>
struct is_shared_ptr<std::shared_ptr<T>> : std::true_type {};

template <class T>
struct is_string_map : std::false_type {};
template <class T, class C, class A>
struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
concept HasJsonCodec = requires(const T& value) {
  { core::JsonCodec<T>::encode(value) } -> std::convertible_to<core::Json>;
};

template <class T>
core::Json render_value(const T& value) {
  if constexpr (is_optional<T>::value) {
    return value ? render_value(*value) : core::Json(nullptr);
  } else if constexpr (is_shared_ptr<T>::value) {
    return value ? render_value(*value) : core::Json(nullptr);
  } else if constexpr (is_vector<T>::value) {
    core::Json out = core::Json::array();
    for (const auto& element : value) out.push_back(render_value(element));
    return out;
  } else if constexpr (is_string_map<T>::value) {
    core::Json out = core::Json::object();
    for (const auto& [k, v] : value) out[k] = render_value(v);
    return out;
  } else if constexpr (HasJsonCodec<T>) {
    return core::JsonCodec<T>::encode(value);
  } else {
    return core::Json("<value>");
  }
}

}  // namespace detail

template <GraphState S>
core::Json to_json(const S& state) {
  core::Json out = core::Json::object();
  S::state_schema().for_each([&](const auto& key) {
    const auto& value = state.*(key.member);
    if (value) out[std::string(key.name)] = detail::render_value(*value);
  });
  return out;
}

}  // namespace rirorer::graph
