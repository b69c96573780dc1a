#pragma once
// The customer's application under development while the worker runs it:
// something that can be started, probed, stopped, cleaned up, and asked for
// its output, its display name, its thread and its containers. Two runners
// implement it: WebAppRunner runs the project's start script,
// DockerWebAppRunner brings up its docker compose project. The manager
// (app_runner_manager.hpp) is the one caller of these operations.
//
// Every operation has a default, so a runner overrides what it supports:
//
//   operation               default   what callers rely on
//   run(first_run)          none      true: the start was launched; false or
//                                     none fail the start at once
//   stop / cleanup          nothing   may reach an application already stopped
//   check_is_running        none      true: up and answering; after the start
//                                     wait only an exact false fails the start
//   get_output              ""        asked for after stop too
//   get_name                ""        names the application in every message
//   get_thread              null      the thread running the start script
//   get_container_name      none      the main application container
//   get_containers_names    []        every container of the application
//   get_pelverin_created    none      read as false
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rirorer::helper::app_runner {

// The background thread that runs an application, as others may watch it.
class AppThread {
 public:
  virtual ~AppThread() = default;
  virtual bool is_alive() const = 0;
};

class AppRunner {
 public:
  virtual ~AppRunner() = default;

  virtual std::optional<bool> run(bool /*first_run*/) { return std::nullopt; }
  virtual void stop() {}
  virtual void cleanup() {}
  virtual std::optional<bool> check_is_running() { return std::nullopt; }
  virtual std::string get_output() { return {}; }
  virtual std::string get_name() const { return {}; }
  virtual std::shared_ptr<const AppThread> get_thread() const { return nullptr; }
  virtual std::optional<std::string> get_container_name() { return std::nullopt; }
  virtual std::vector<std::string> get_containers_names() { return {}; }
  virtual std::optional<bool> get_pelverin_created() const { return std::nullopt; }
};

}  // namespace rirorer::helper::app_runner
