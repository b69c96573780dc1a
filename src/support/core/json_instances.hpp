#pragma once
// core::Json's class templates are compiled once, in json_instances.cpp:
// every other file only declares them. The JSON library is header-only, and
// left alone each file that touches a Json value compiles its parser,
// serializer and member functions anew (the largest share of the build).
// Included by the libraries' precompiled header.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/core/json_value.hpp"

namespace rirorer::core::json_instances {

using Value = core::Json;
// An object's parts: its members and their hash index (tsl::ordered_map and
// its table). The index's private names (its key and value selectors) may be
// named below: an explicit instantiation is not subject to access checks.
using Member = std::pair<std::string, Value>;
using Members = std::vector<Member>;
using Object = Value::object_t;
using Index = tsl::ordered_map<std::string, Value, Object::hasher, std::equal_to<>, std::allocator<Member>, Members>;
// What Json::parse reads from: a std::string, or a pointer range / C string.
using StringInput = nlohmann::detail::iterator_input_adapter<std::string::const_iterator>;
using CharInput = nlohmann::detail::iterator_input_adapter<const char*>;

}  // namespace rirorer::core::json_instances

// The mutable iterator cannot be instantiated whole (its conversions from the
// const iterator do not compile), so it is left to each file.
extern template class nlohmann::basic_json<rirorer::core::JsonObjectMap>;
extern template class rirorer::core::JsonObjectMap<
    std::string, rirorer::core::json_instances::Value, std::less<>,
    std::allocator<std::pair<const std::string, rirorer::core::json_instances::Value>>>;
extern template class tsl::ordered_map<
    std::string, rirorer::core::json_instances::Value, rirorer::core::json_instances::Object::hasher, std::equal_to<>,
    std::allocator<rirorer::core::json_instances::Member>, rirorer::core::json_instances::Members>;
extern template class tsl::detail_ordered_hash::ordered_hash<
    rirorer::core::json_instances::Member, rirorer::core::json_instances::Index::KeySelect,
    rirorer::core::json_instances::Index::ValueSelect, rirorer::core::json_instances::Object::hasher, std::equal_to<>,
    std::allocator<rirorer::core::json_instances::Member>, rirorer::core::json_instances::Members, std::uint_least32_t>;
extern template class std::vector<rirorer::core::json_instances::Member>;
extern template class std::vector<rirorer::core::json_instances::Value>;
extern template class nlohmann::detail::iter_impl<const rirorer::core::json_instances::Value>;
extern template class nlohmann::detail::serializer<rirorer::core::json_instances::Value>;
extern template class nlohmann::detail::json_sax_dom_parser<rirorer::core::json_instances::Value>;
extern template class nlohmann::detail::json_sax_dom_callback_parser<rirorer::core::json_instances::Value>;
extern template class nlohmann::detail::lexer<rirorer::core::json_instances::Value,
                                              rirorer::core::json_instances::StringInput>;
extern template class nlohmann::detail::parser<rirorer::core::json_instances::Value,
                                               rirorer::core::json_instances::StringInput>;
extern template class nlohmann::detail::lexer<rirorer::core::json_instances::Value,
                                              rirorer::core::json_instances::CharInput>;
extern template class nlohmann::detail::parser<rirorer::core::json_instances::Value,
                                               rirorer::core::json_instances::CharInput>;
