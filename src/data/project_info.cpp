#include "data/project_info.hpp"

#include <ostream>

#include "data/json_support.hpp"
#include "data/record_text.hpp"

namespace rirorer::data {

const core::JsonFields<ProjectInfo>& ProjectInfo::json_fields() {
  using R = ProjectInfo;
  static const auto fields = core::JsonFields<R>()
                                 .field("name", &R::name)
                                 .field("description", &R::description)
                                 .field("database", &R::database)
                                 .field("connection_string", &R::connection_string)
                                 .field("entry_point", &R::entry_point)
                                 .field("process_ports", &R::process_ports)
                                 .field("features", &R::features)
                                 .field("issues", &R::issues)
                                 .field("github_integration", &R::github_integration);
  return fields;
}

ProjectInfo ProjectInfo::from_dict(const core::Json& data, core::Missing missing) {
  ProjectInfo record;
  json_fields().read_into(record,
                          detail::without_null_members(data, {"name", "description", "database", "connection_string",
                                                              "entry_point", "process_ports", "features", "issues",
                                                              "github_integration"}),
                          missing);
  return record;
}

core::Json ProjectInfo::to_dict() const { return json_fields().write(*this); }

std::string repr(const ProjectInfo& p) {
  return ReprFields("ProjectInfo")
      .add("name", p.name)
      .add("description", p.description)
      .add("database", p.database)
      .add("connection_string", p.connection_string)
      .add("entry_point", p.entry_point)
      .add("process_ports", p.process_ports)
      .add("features", p.features)
      .add("issues", p.issues)
      .add_text("github_integration", repr(p.github_integration))
      .str();
}

std::ostream& operator<<(std::ostream& os, const ProjectInfo& info) { return os << repr(info); }

}  // namespace rirorer::data
