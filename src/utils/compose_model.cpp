#include "utils/compose_model.hpp"

#include <algorithm>

namespace rirorer::utils {

bool ComposeService::waits_on_healthy_service() const {
  return std::any_of(depends_on.begin(), depends_on.end(),
                     [](const ComposeDependency& dependency) { return dependency.second == "service_healthy"; });
}

}  // namespace rirorer::utils
