#pragma once
// A second way to start a compose project: each service that has a build
// section gets its image built on its own ("docker build", tag
// <service>:latest, under a memory limit with an equal swap limit), one
// after the other in dependency order, and then the whole project starts
// detached ("docker compose -f <file> up -d"). Nothing on the worker's start
// road uses it.
//
// The planning works on the plain value tree of the YAML reader:
//   get_service_dependencies   service -> the names it depends on ("depends_on"
//                              as a list or as the long form's keys, and
//                              "links" up to their first ':'), file order
//   topological_sort           every name of the map once, dependencies first;
//                              names left in a cycle (or waiting on one) are
//                              printed as a warning listing them and placed
//                              last
//   resolve_build_context      the absolute context and the Dockerfile path of
//                              one build section
//   BuildContext::validate     false, after printing why, when the context or
//                              the Dockerfile does not exist
// Malformed input raises (core::InvalidValueError); the run turns any
// failure of an attempt into false and tries again.
//
//   run_compose                    true from the first successful attempt;
//                                  false after max_retries failed ones
//   run_compose_with_individual_builds
//                                  one attempt: plan, build each, start
//   build_service                  true when the image build exited with 0
//   start_compose_services         true / false on the exit status; a docker
//                                  that cannot be run at all is raised
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/core/clock.hpp"
#include "support/yaml/yaml.hpp"

namespace rirorer::helper::app_runner {

// Service name -> the names it depends on (each once, in first-seen order),
// in the compose file's order of services.
using DependencyMap = std::vector<std::pair<std::string, std::vector<std::string>>>;
// Service name -> its "build" section exactly as the file gives it.
using ServicesToBuild = std::vector<std::pair<std::string, yaml::Value>>;

// Where one service's image is built from.
struct ContextInfo {
  std::filesystem::path context;     // absolute
  std::filesystem::path dockerfile;  // relative to the working folder when the compose folder is
  yaml::Value args;                  // as the file gives it; an empty mapping when missing
  std::optional<std::string> target;
};

DependencyMap get_service_dependencies(const yaml::Value& compose_data);
// `out` receives the circular-dependency message.
std::vector<std::string> topological_sort(const DependencyMap& dependencies);
std::vector<std::string> topological_sort(const DependencyMap& dependencies, std::ostream& out);
ContextInfo resolve_build_context(const std::string& service_name, const yaml::Value& build_config,
                                  const std::filesystem::path& compose_dir);

class BuildContext {
 public:
  // `args`: kept when present and not empty, else an empty mapping.
  BuildContext(std::string service_name, std::filesystem::path context_path, std::filesystem::path dockerfile_path,
               std::optional<yaml::Value> args = std::nullopt, std::optional<std::string> target = std::nullopt);

  const std::string& service_name() const noexcept { return service_name_; }
  const std::filesystem::path& context() const noexcept { return context_; }
  const std::filesystem::path& dockerfile() const noexcept { return dockerfile_; }
  const yaml::Value& args() const noexcept { return args_; }
  const std::optional<std::string>& target() const noexcept { return target_; }

  // Prints the reason (to standard output, or to `out`) and answers false
  // when nothing exists at the context or at the Dockerfile.
  bool validate() const;
  bool validate(std::ostream& out) const;

 private:
  std::string service_name_;
  std::filesystem::path context_;
  std::filesystem::path dockerfile_;
  yaml::Value args_;
  std::optional<std::string> target_;
};

struct SplitBuildSettings {
  // The pause between attempts; no default (a manager without one is
  // refused, core::InvalidValueError), so that each says whether a stop of
  // the worker ends it.
  core::Sleeper* sleeper = nullptr;
  // Where the planning prints its two messages; standard output when null.
  std::ostream* out = nullptr;
};

class DockerComposeManagerWithSplitBuilds {
 public:
  DockerComposeManagerWithSplitBuilds(const std::string& compose_file, std::string memory_limit,
                                      SplitBuildSettings settings);

  const std::filesystem::path& compose_file() const noexcept { return compose_file_; }
  const std::filesystem::path& compose_dir() const noexcept { return compose_dir_; }
  const std::string& memory_limit() const noexcept { return memory_limit_; }
  int delay() const noexcept { return delay_; }
  int max_retries() const noexcept { return max_retries_; }

  // The compose document (null for an empty file); core::RuntimeError naming
  // the file when it cannot be read (one past core::MAX_YAML_FILE_BYTES
  // included, with the bound named) or parsed.
  yaml::Value parse_compose_file() const;
  ServicesToBuild get_services_to_build(const yaml::Value& compose_data) const;

  bool run_compose();
  bool run_compose_with_individual_builds();
  bool build_service(const BuildContext& build_context);
  bool start_compose_services();

 private:
  std::ostream& out() const;

  std::filesystem::path compose_file_;
  std::filesystem::path compose_dir_;
  std::string memory_limit_;
  int delay_ = 5;
  int max_retries_ = 3;
  SplitBuildSettings settings_;
};

}  // namespace rirorer::helper::app_runner
