#pragma once
// How every git operation on a customer repository reaches its git service:
// callers keep the provider, never a service, and ask current() at each
// operation, so a switch between the host and a container takes effect at
// the next git operation without telling anyone.
#include <memory>

#include "services/git/git_service.hpp"

namespace rirorer::services::git::provider {

class GitServiceProvider {
 public:
  virtual ~GitServiceProvider() = default;
  /// The service to use now; never null. A service handed out stays valid
  /// for as long as its holder keeps it, across later switches.
  virtual std::shared_ptr<GitService> current() const = 0;
};

}  // namespace rirorer::services::git::provider
