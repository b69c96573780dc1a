// The one compile of core::Json's class templates (json_instances.hpp).
#include "support/core/json_instances.hpp"

// Instantiates the JSON value type, its object map and hash index, its vectors, const iterator,
// serializer and DOM-building handlers, giving the extern declarations in the header their
// definitions. The two lists must name identical types, or users of a declared one fail to link.
template class nlohmann::basic_json<rirorer::core::JsonObjectMap>;
// Spelled with the arguments basic_json passes to its object type; the map ignores the comparator
// and rebinds the allocator to pairs with a non-const key.
template class rirorer::core::JsonObjectMap<
    std::string, rirorer::core::json_instances::Value, std::less<>,
    std::allocator<std::pair<const std::string, rirorer::core::json_instances::Value>>>;
template class tsl::ordered_map<
    std::string, rirorer::core::json_instances::Value, rirorer::core::json_instances::Object::hasher, std::equal_to<>,
    std::allocator<rirorer::core::json_instances::Member>, rirorer::core::json_instances::Members>;
// The index names no integer type, so the last argument must equal tsl::ordered_map's default.
template class tsl::detail_ordered_hash::ordered_hash<
    rirorer::core::json_instances::Member, rirorer::core::json_instances::Index::KeySelect,
    rirorer::core::json_instances::Index::ValueSelect, rirorer::core::json_instances::Object::hasher, std::equal_to<>,
    std::allocator<rirorer::core::json_instances::Member>, rirorer::core::json_instances::Members, std::uint_least32_t>;
template class std::vector<rirorer::core::json_instances::Member>;
template class std::vector<rirorer::core::json_instances::Value>;
template class nlohmann::detail::iter_impl<const rirorer::core::json_instances::Value>;
template class nlohmann::detail::serializer<rirorer::core::json_instances::Value>;
template class nlohmann::detail::json_sax_dom_parser<rirorer::core::json_instances::Value>;
template class nlohmann::detail::json_sax_dom_callback_parser<rirorer::core::json_instances::Value>;
