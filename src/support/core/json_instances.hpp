#pragma once
// core::Json's class templates are compiled once, in json_instances.cpp:
// every other file only declares them. The JSON library is header-only, and
// left alone each file that touches a Json value compiles its parser,
// serializer and member functions anew (the largest share of the build).
// Included right after the JSON library by the precompiled headers and by
// "support/core/json_value.hpp".
#include <string>

#include <nlohmann/json.hpp>

#include "support/core/json_fwd.hpp"

namespace rirorer::core::json_instances {

using Value = core::Json;
// What Json::parse reads from: a std::string, or a pointer range / C string.
using StringInput = nlohmann::detail::iterator_input_adapter<std::string::const_iterator>;
using CharInput = nlohmann::detail::iterator_input_adapter<const char*>;

}  // namespace rirorer::core::json_instances

// The mutable iterator cannot be instantiated whole (its conversions from the
// const iterator do not compile), so it is left to each file.
extern template class nlohmann::basic_json<nlohmann::ordered_map>;
extern template class nlohmann::ordered_map<std::string, rirorer::core::json_instances::Value>;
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
