// The one compile of core::Json's class templates (json_instances.hpp).
#include "support/core/json_instances.hpp"

template class nlohmann::basic_json<nlohmann::ordered_map>;
template class nlohmann::ordered_map<std::string, rirorer::core::json_instances::Value>;
template class std::vector<rirorer::core::json_instances::Value>;
template class nlohmann::detail::iter_impl<const rirorer::core::json_instances::Value>;
template class nlohmann::detail::serializer<rirorer::core::json_instances::Value>;
template class nlohmann::detail::json_sax_dom_parser<rirorer::core::json_instances::Value>;
template class nlohmann::detail::json_sax_dom_callback_parser<rirorer::core::json_instances::Value>;
