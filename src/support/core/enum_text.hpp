#pragma once
// Text-valued enumerations: one table per enum maps each member to its name
// and its text value (what JSON, options and files carry).
//
//   enum class GitProvider { GITHUB, BITBUCKET };
//   template <> struct rirorer::core::EnumTable<GitProvider> {
//     static constexpr EnumEntry<GitProvider> entries[] = {
//         {GitProvider::GITHUB, "GITHUB", "GITHUB"}, {GitProvider::BITBUCKET, "BITBUCKET", "BITBUCKET"}};
//   };
//
// `from_text` is the strict, case-sensitive lookup; lenient lookups that a
// caller needs are written beside the enum on top of `try_from_text`.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::core {

template <class E>
struct EnumEntry {
  E member;
  std::string_view name;
  std::string_view text;
};

template <class E>
struct EnumTable;  // specialised once per enum, members in declaration order

template <class E>
concept TextEnum = requires { EnumTable<E>::entries; };

template <TextEnum E>
constexpr const EnumEntry<E>& enum_entry(E member) {
  for (const auto& entry : EnumTable<E>::entries)
    if (entry.member == member) return entry;
  throw InvalidValueError("enum member without a table entry");
}

template <TextEnum E>
constexpr std::string_view to_text(E member) { return enum_entry(member).text; }

template <TextEnum E>
constexpr std::string_view enum_name(E member) { return enum_entry(member).name; }

template <TextEnum E>
constexpr std::optional<E> try_from_text(std::string_view text) {
  for (const auto& entry : EnumTable<E>::entries)
    if (entry.text == text) return entry.member;
  return std::nullopt;
}

template <TextEnum E>
constexpr std::optional<E> try_from_name(std::string_view name) {
  for (const auto& entry : EnumTable<E>::entries)
    if (entry.name == name) return entry.member;
  return std::nullopt;
}

// Human-readable name of the enum for error messages; tables may define
// `static constexpr std::string_view type_name`.
template <TextEnum E>
constexpr std::string_view enum_type_name() {
  if constexpr (requires { EnumTable<E>::type_name; }) return EnumTable<E>::type_name;
  else return "enum";
}

template <TextEnum E>
E from_text(std::string_view text) {
  if (auto member = try_from_text<E>(text)) return *member;
  throw InvalidValueError(py_repr(text) + " is not a valid " + std::string(enum_type_name<E>()));
}

template <TextEnum E>
std::vector<E> enum_members() {
  std::vector<E> out;
  for (const auto& entry : EnumTable<E>::entries) out.push_back(entry.member);
  return out;
}

}  // namespace rirorer::core

// For the enums whose members compare equal to their own text value. Use in the
// enum's namespace so that lookup finds the operator.
#define RIRORER_ENUM_EQUALS_TEXT(E)                                                          \
  inline bool operator==(E member, std::string_view text) { return ::rirorer::core::to_text(member) == text; } \
  static_assert(true)

// Streams a text enum as its text value (used by test output and fmt's ostream support).
#define RIRORER_ENUM_OSTREAM(E)                                                  \
  inline std::ostream& operator<<(std::ostream& os, E member) { return os << ::rirorer::core::to_text(member); } \
  static_assert(true)
