#pragma once
// One service of a docker compose project as the resolved configuration
// (`docker compose config`) states it, and its build section. Plain values:
// every field is given at construction by name, nothing is checked, and two
// records are equal when all their fields are.
//
//   ComposeService web{.name = "web", .image = "node:20", .depends_on = {{"db", "service_healthy"}}};
//   web.waits_on_healthy_service();   // true
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rirorer::utils {

// A service this one depends on and the condition it waits for ("" for none).
using ComposeDependency = std::pair<std::string, std::string>;

struct ComposeBuild {
  std::string context;                      // the build context as written
  std::string dockerfile = "Dockerfile";    // the Dockerfile path as written
  std::optional<std::string> target;        // the build stage
  std::optional<std::string> image;         // the image name of the build section
  std::map<std::string, std::string> args;  // build arguments

  friend bool operator==(const ComposeBuild&, const ComposeBuild&) = default;
};

struct ComposeService {
  std::string name;  // the service's key in the configuration
  std::optional<ComposeBuild> build;  // absent when the service is not built
  std::optional<std::string> image;
  std::optional<std::string> working_dir;
  std::optional<std::string> user;
  // In the configuration's order; a name given twice stays twice.
  std::vector<ComposeDependency> depends_on;

  // True when at least one dependency waits for "service_healthy" (exactly
  // that text): such a service is started without its dependencies.
  bool waits_on_healthy_service() const;

  friend bool operator==(const ComposeService&, const ComposeService&) = default;
};

}  // namespace rirorer::utils
