#pragma once
// A git service provider that hands out the service it holds; a test may
// replace `service` between operations to stand for a switch.
#include <memory>
#include <utility>

#include "services/git/git_service.hpp"
#include "services/git/provider/git_service_provider.hpp"

namespace rirorer::testing {

class FixedGitServiceProvider final : public services::git::provider::GitServiceProvider {
 public:
  explicit FixedGitServiceProvider(std::shared_ptr<services::git::GitService> service = nullptr)
      : service(std::move(service)) {}
  std::shared_ptr<services::git::GitService> current() const override { return service; }

  std::shared_ptr<services::git::GitService> service;
};

}  // namespace rirorer::testing
