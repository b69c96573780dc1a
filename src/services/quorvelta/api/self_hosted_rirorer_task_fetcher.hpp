#pragma once
// Claims the next task of one test suite, identifying this worker, and then
// stays with that task until the platform reports it terminated.
//
//   Idle     fetch_available_task claims; a claimed task -> Holding
//            fetch_task gives empty without a request
//   Holding  fetch_available_task reads the held task again; TERMINATED:
//            that task is returned once -> Idle
//            fetch_task reads the id asked for through the kept service
// An error of the platform service passes to the caller and leaves the state
// as it was.
#include <functional>
#include <memory>
#include <string>

#include "services/quorvelta/api/rirorer_task_fetcher.hpp"
#include "services/quorvelta/api/quorvelta_api_service.hpp"
#include "utils/agent_identification.hpp"

namespace rirorer::services::quorvelta {

class SelfHostedRirorerTaskFetcher final : public RirorerTaskFetcher {
 public:
  // Resolves this worker's identity once, through `resolve_agent_headers`;
  // sends nothing.
  SelfHostedRirorerTaskFetcher(std::string suite_id, std::string suite_auth_token,
                               ApiServiceFactory api_service_factory,
                               const std::function<utils::AgentHeaders()>& resolve_agent_headers =
                                   utils::resolve_agent_headers);

  std::optional<data::RirorerTask> fetch_available_task() override;
  std::optional<data::RirorerTask> fetch_task(const std::string& task_id) override;

  // The id of the held task; empty while Idle.
  const std::optional<std::string>& current_task_id() const { return current_task_id_; }

 private:
  std::optional<std::string> agent_value(const std::string& name) const;

  const std::string suite_id_;
  const std::string suite_auth_token_;
  const ApiServiceFactory api_service_factory_;
  const utils::AgentHeaders agent_headers_;
  // Both set while a task is held, both empty otherwise.
  std::optional<std::string> current_task_id_;
  std::shared_ptr<QuorveltaApiService> api_service_;
};

}  // namespace rirorer::services::quorvelta
