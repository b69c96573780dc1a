// core::Json's parsers, compiled once (json_instances.hpp); apart from the
// value type so that the two large compiles run side by side.
#include "support/core/json_instances.hpp"

template class nlohmann::detail::lexer<rirorer::core::json_instances::Value,
                                       rirorer::core::json_instances::StringInput>;
template class nlohmann::detail::parser<rirorer::core::json_instances::Value,
                                        rirorer::core::json_instances::StringInput>;
template class nlohmann::detail::lexer<rirorer::core::json_instances::Value, rirorer::core::json_instances::CharInput>;
template class nlohmann::detail::parser<rirorer::core::json_instances::Value, rirorer::core::json_instances::CharInput>;
