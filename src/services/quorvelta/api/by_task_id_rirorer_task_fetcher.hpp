#pragma once
// Serves the one task named by id, read from the platform.
#include <string>

#include "services/quorvelta/api/rirorer_task_fetcher.hpp"
#include "services/quorvelta/api/quorvelta_api_service.hpp"

namespace rirorer::services::quorvelta {

class ByTaskIdRirorerTaskFetcher final : public RirorerTaskFetcher {
 public:
  // Checks and sends nothing.
  ByTaskIdRirorerTaskFetcher(std::string rirorer_auth_token, std::string suite_auth_token, std::string task_id,
                             ApiServiceFactory api_service_factory);

  // The task read from the platform through a new service; never empty: a
  // task the platform does not know is a core::InvalidValueError naming the id.
  std::optional<data::RirorerTask> fetch_available_task() override;
  // The task read from the platform when `task_id` is this fetcher's id;
  // otherwise empty, without building a service or sending anything.
  std::optional<data::RirorerTask> fetch_task(const std::string& task_id) override;

 private:
  std::optional<data::RirorerTask> read_task() const;

  const std::string rirorer_auth_token_;
  const std::string suite_auth_token_;
  const std::string task_id_;
  const ApiServiceFactory api_service_factory_;
};

}  // namespace rirorer::services::quorvelta
