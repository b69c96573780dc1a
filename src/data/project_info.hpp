#pragma once
// A description of one customer project. Its JSON keys are its field names.
#include <iosfwd>
#include <string>
#include <vector>

#include "data/github_integration.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::data {

struct ProjectInfo {
  std::string name;
  std::string description;
  std::string database;
  std::string connection_string;
  std::string entry_point;
  std::vector<int> process_ports;
  std::vector<std::string> features;
  std::vector<std::string> issues;
  RepositoryIntegration github_integration;

  // A null member keeps the field's default (no field can be empty).
  static ProjectInfo from_dict(const core::Json& data, core::Missing missing = core::Missing::Infer);
  core::Json to_dict() const;
  static const core::JsonFields<ProjectInfo>& json_fields();
  bool operator==(const ProjectInfo&) const = default;
};

// Text form; the repository's token is masked.
std::string repr(const ProjectInfo& info);
std::ostream& operator<<(std::ostream& os, const ProjectInfo& info);

}  // namespace rirorer::data
