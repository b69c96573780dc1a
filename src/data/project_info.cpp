/*
 * Reads, writes and prints a ProjectInfo through one field table, so the three forms share the
 * same fields. A new member of the struct stays out of all of them until it is added to the table
 * as well.
 */
#include "data/project_info.hpp"

#include <ostream>

#include "support/core/json_map.hpp"

namespace rirorer::data {

const core::JsonFields<ProjectInfo>& ProjectInfo::json_fields() {
  using R = ProjectInfo;
  // No field can be empty: a null member keeps the default.
  constexpr core::JsonFields<R>::Options keep{.keep_default_on_null = true};
  // Built once, on the first call, and shared by reference afterwards. With `keep`,
  // `"process_ports": null` leaves an empty list instead of failing on a member that cannot hold
  // null.
  static const auto fields = core::JsonFields<R>("ProjectInfo")
                                 .field("name", &R::name, keep)
                                 .field("description", &R::description, keep)
                                 .field("database", &R::database, keep)
                                 .field("connection_string", &R::connection_string, keep)
                                 .field("entry_point", &R::entry_point, keep)
                                 .field("process_ports", &R::process_ports, keep)
                                 .field("features", &R::features, keep)
                                 .field("issues", &R::issues, keep)
                                 .field("github_integration", &R::github_integration, keep);
  return fields;
}

ProjectInfo ProjectInfo::from_dict(const core::Json& data, core::Missing missing) {
  return core::from_dict<ProjectInfo>(data, missing);
}

core::Json ProjectInfo::to_dict() const { return core::to_dict(*this); }

std::string repr(const ProjectInfo& info) { return ProjectInfo::json_fields().text(info); }

std::ostream& operator<<(std::ostream& os, const ProjectInfo& info) { return os << repr(info); }

}  // namespace rirorer::data
