#pragma once
// Graph-state records: how a record declares its keys and how updates merge.
//
// A state record is a plain struct whose every key is a std::optional field
// (engaged = present). A node returns the same struct with only the keys it
// changes engaged. The record lists its keys once, with name, member and
// combining rule; merging, key listing and JSON rendering
// (support/graph/state_json.hpp) all walk that one table.
//
//   struct AgentState {
//     std::optional<std::vector<Message>> messages;
//     std::optional<std::string> error;
//     std::optional<std::optional<std::string>> ticket;  // present-and-null differs from absent
//     static constexpr auto state_schema() {
//       return graph::StateSchema<AgentState>()
//           .key("messages", &AgentState::messages, graph::Merge::Append)
//           .key("error", &AgentState::error)
//           .key("ticket", &AgentState::ticket);
//     }
//   };
//
// Combining rules:
// - Replace (the default): a present key of the update replaces the held value whole.
// - Append (lists only): the update's elements are added after the held ones.
//   A node may return the whole state it was given, so a returned list that
//   begins with every held element (compared with ==) is taken as "the held
//   list plus new ones" and only the elements after them are added. A list
//   that does not begin with the held list is added whole.
//   Consequence: with elements compared by value, a node whose new elements
//   happen to equal the whole held list (held [m], returned [m]) adds nothing.
//   Elements whose == tells objects apart (std::shared_ptr<const Message>,
//   or a message with an id) avoid that: a new element is never "held".
// - A reducer of the key's own (the state_key overload that takes one): a
//   function of the held value (an empty one when the key is absent) and the
//   update's value whose result the key then holds. It decides alone, so a
//   reducer that is handed the held list back must see to "nothing new"
//   itself.
// - A key the update does not carry keeps its value.
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/core/errors.hpp"

namespace rirorer::graph {

enum class Merge {
  Replace,  // the update's value replaces the held one
  Append,   // list keys: the update's new elements are added at the end
};

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
}  // namespace detail

// One declared key: its name, the member that holds it and its combining
// rule, or the reducer that replaces the rule.
template <class S, class V>
struct StateKey {
  using value_type = V;
  using Reducer = V (*)(const V& held, const V& incoming);
  std::string_view name;
  std::optional<V> S::*member;
  Merge merge;
  Reducer reducer = nullptr;
};

// The key table of a state record, built with key() in declaration order.
template <class S, class... Keys>
class StateSchema {
 public:
  constexpr StateSchema() = default;
  constexpr explicit StateSchema(std::tuple<Keys...> keys) : keys_(std::move(keys)) {}

  template <class T>
  constexpr auto key(std::string_view name, T S::*member, Merge merge = Merge::Replace) const;

  // Calls f(key) for every key in declaration order.
  template <class F>
  constexpr void for_each(F&& f) const {
    std::apply([&f](const auto&... key) { (f(key), ...); }, keys_);
  }

 private:
  std::tuple<Keys...> keys_;
};

// One key of record S, held by `member` of S or of a base of S (a record
// derived from another lists its base's keys as its own).
template <class S, class B, class T>
  requires std::is_base_of_v<B, S>
constexpr StateKey<S, typename T::value_type> state_key(std::string_view name, T B::*member,
                                                        Merge merge = Merge::Replace) {
  static_assert(detail::is_optional<T>::value, "every key of a graph state is a std::optional field");
  if constexpr (!detail::is_vector<typename T::value_type>::value) {
    if (merge == Merge::Append)
      throw core::InvalidValueError("State key '" + std::string(name) + "' cannot append: it does not hold a list");
  }
  return StateKey<S, typename T::value_type>{name, member, merge};
}

// A key of S whose updates go through `reducer`; a null one is refused.
//
//   graph::state_key<ReviewState>("messages", &ReviewState::messages, graph_utils::add_messages)
template <class S, class B, class T>
  requires std::is_base_of_v<B, S>
constexpr StateKey<S, typename T::value_type> state_key(
    std::string_view name, T B::*member, typename StateKey<S, typename T::value_type>::Reducer reducer) {
  static_assert(detail::is_optional<T>::value, "every key of a graph state is a std::optional field");
  static_assert(std::default_initializable<typename T::value_type>,
                "a reducer is handed an empty value for an absent key");
  if (reducer == nullptr) throw core::InvalidValueError("State key '" + std::string(name) + "' has a null reducer");
  return StateKey<S, typename T::value_type>{name, member, Merge::Replace, reducer};
}

// The key table of S from its keys in declaration order, in one step. key()
// makes a new, one-longer table type per key; for records with forty keys
// that costs every file that includes them seconds of compile time.
//
//   static constexpr auto state_schema() {
//     return graph::key_table<MyState>(std::make_tuple(
//         graph::state_key<MyState>("messages", &MyState::messages, graph::Merge::Append),
//         graph::state_key<MyState>("error", &MyState::error)));
//   }
template <class S, class... Keys>
constexpr StateSchema<S, Keys...> key_table(std::tuple<Keys...> keys) {
  return StateSchema<S, Keys...>(std::move(keys));
}

template <class S, class... Keys>
template <class T>
constexpr auto StateSchema<S, Keys...>::key(std::string_view name, T S::*member, Merge merge) const {
  using K = decltype(state_key<S>(name, member, merge));
  return StateSchema<S, Keys..., K>(std::tuple_cat(keys_, std::tuple<K>(state_key<S>(name, member, merge))));
}

// A record the engine can run over: default-constructible (the empty update),
// copyable, with a key table.
template <class S>
concept GraphState = std::default_initializable<S> && std::copy_constructible<S> && requires { S::state_schema(); };

namespace detail {
template <class E, class A>
void append_new(std::optional<std::vector<E, A>>& held, const std::vector<E, A>& returned) {
  static_assert(std::equality_comparable<E>,
                "the elements of an appending key need operator== so that a returned whole state is not appended twice");
  if (!held) held.emplace();
  std::size_t skip = 0;
  if (returned.size() >= held->size() && std::equal(held->begin(), held->end(), returned.begin())) skip = held->size();
  if (skip == returned.size()) return;  // nothing new (also covers merging a state into itself)
  held->insert(held->end(), returned.begin() + static_cast<std::ptrdiff_t>(skip), returned.end());
}
}  // namespace detail

// Applies `update` to `into` key by key with each key's combining rule.
template <GraphState S>
void merge(S& into, const S& update) {
  S::state_schema().for_each([&](const auto& key) {
    const auto& incoming = update.*(key.member);
    if (!incoming) return;
    auto& held = into.*(key.member);
    using V = typename std::decay_t<decltype(key)>::value_type;
    if constexpr (std::default_initializable<V>) {  // state_key allows a reducer on such keys only
      if (key.reducer) {
        held = held ? key.reducer(*held, *incoming) : key.reducer(V{}, *incoming);
        return;
      }
    }
    if constexpr (detail::is_vector<V>::value) {
      if (key.merge == Merge::Append) {
        detail::append_new(held, *incoming);
        return;
      }
    }
    if (&held != &incoming) held = incoming;
  });
}

// Names of the keys present in `state`, in declaration order.
template <GraphState S>
std::vector<std::string> keys_present(const S& state) {
  std::vector<std::string> out;
  S::state_schema().for_each([&](const auto& key) {
    if ((state.*(key.member)).has_value()) out.emplace_back(key.name);
  });
  return out;
}

}  // namespace rirorer::graph
