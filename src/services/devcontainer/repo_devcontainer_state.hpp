#pragma once
// The dev-container manager's record of one repository matched to a compose
// service: made when the configurations are generated and shared by every
// operation on that repository's dev container, on several threads.
//
//   auto state = std::make_shared<RepoDevContainerState>("api", "/w/repos/api", service, "/workspace", "acme/api");
//   state->update([](RepoContainerFields& fields) { fields.build_status = "running"; });
//   if (state->build_complete.wait(timeout, clock, stop) && !state->fields().build_failed) use(state);
//
// What orders what:
// - the identity (names, checkout, service, workspace folder) is fixed at
//   creation and read without a lock;
// - the fields that change (RepoContainerFields) are read and written
//   through fields() and update(), under the record's own lock, so a text is
//   never read while it is written;
// - build_complete is set last when a build ends: a waiter that saw it set
//   reads that build's outcome;
// - bring_up_lock serialises the bringing up of this one container.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "services/devcontainer/bring_up_lock.hpp"
#include "services/devcontainer/manual_reset_event.hpp"
#include "services/devcontainer/repo_status.hpp"
#include "utils/compose_model.hpp"

namespace rirorer::services::devcontainer {

// What a build, a bring-up and the clean-up change; the defaults are a new
// record's.
struct RepoContainerFields {
  bool container_up = false;
  bool build_failed = false;
  std::string build_status = "pending";  // then "running", "passed" or "failed"
  std::string build_log_path;
  std::string build_failure_tail;
  std::string build_failure_class;  // "devcontainer_build" or "devcontainer_build_exception" after a failure
  std::optional<std::string> container_name;
  bool no_deps = false;  // up alone, without the compose project's dependencies

  bool operator==(const RepoContainerFields&) const = default;
};

class RepoDevContainerState {
 public:
  // `repo_name` is the short name (the last piece of the full name), the one
  // every operation takes; `full_name` (owner/name) finds the record too.
  RepoDevContainerState(std::string repo_name, std::string repo_path, utils::ComposeService service,
                        std::string workspace_folder = {}, std::string full_name = {});
  RepoDevContainerState(const RepoDevContainerState&) = delete;
  RepoDevContainerState& operator=(const RepoDevContainerState&) = delete;

  const std::string repo_name;
  const std::string repo_path;  // the checkout on the host, bind-mounted into the container
  const utils::ComposeService service;
  const std::string workspace_folder;  // the checkout's folder inside the container
  const std::string full_name;

  // Whether `name` is this record's short name, or its full name when it has one.
  bool is_named(const std::string& name) const;

  // A copy taken under the record's lock.
  RepoContainerFields fields() const;
  // Runs `change` on the fields under the record's lock; `change` must not
  // call back into the record.
  void update(const std::function<void(RepoContainerFields&)>& change);
  // The record's line of the status report.
  RepoStatus status() const;

  ManualResetEvent build_complete;
  BringUpLock bring_up_lock;

 private:
  mutable std::mutex mutex_;
  RepoContainerFields fields_;
};

}  // namespace rirorer::services::devcontainer
