/*
 * Answers Docker queries from maps and lists that the test fills. Each query first passes its line
 * to record, which stores it and runs on_call, and only then looks up its answer. A hook can
 * therefore still set or change the answer to the very query it is told about.
 */
#include "testing/fakes/utils/fake_docker_cli.hpp"

#include <utility>

namespace rirorer::testing {
namespace {

// Uses find because the map is const and a lookup must not add a key; a missing key becomes
// nullopt.
template <class Value>
std::optional<Value> answer_of(const std::map<std::string, Value>& answers, const std::string& key) {
  const auto found = answers.find(key);
  if (found == answers.end()) return std::nullopt;
  return found->second;
}

}  // namespace

// Const because the queries that call it are const; the list and its mutex are mutable for that
// reason.
void FakeDockerCli::record(std::string call) const {
  {
    // The lock ends before on_call runs, so the hook may call calls() or make another query;
    // holding it would deadlock on the non-recursive mutex.
    std::lock_guard lock(mutex_);
    // Copied, not moved, because the hook still needs the line.
    calls_.push_back(call);
  }
  if (on_call) on_call(call);
}

std::vector<std::string> FakeDockerCli::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<utils::ComposeService> FakeDockerCli::compose_config_services(const std::string& compose_file,
                                                                          const std::string& workdir) const {
  record("compose_config_services " + compose_file + " " + workdir);
  return services;
}

std::optional<std::string> FakeDockerCli::compose_ps_container_id(const std::string& compose_file,
                                                                  const std::string& workdir,
                                                                  const std::string& service_name) const {
  record("compose_ps_container_id " + compose_file + " " + workdir + " " + service_name);
  return answer_of(container_ids, service_name);
}

std::optional<std::string> FakeDockerCli::find_container_id_by_label(const std::string& label_key,
                                                                     const std::string& label_value) const {
  record("find_container_id_by_label " + label_key + "=" + label_value);
  // The key is joined just as in the recorded line: label "app" with value "web" looks up
  // "app=web".
  return answer_of(labelled_containers, label_key + "=" + label_value);
}

void FakeDockerCli::compose_down(const std::vector<std::string>& repo_names, const std::string& compose_file,
                                 const std::string& workdir) const {
  std::string names;
  // Each name brings its own leading blank: file "f", folder "w" and names {"a", "b"} give
  // "compose_down f w a b", and no names leave no trailing blank.
  for (const auto& name : repo_names) names += " " + name;
  record("compose_down " + compose_file + " " + workdir + names);
}

std::optional<std::string> FakeDockerCli::inspect_image_workdir(const std::string& image) const {
  record("inspect_image_workdir " + image);
  return answer_of(image_workdirs, image);
}

std::optional<std::string> FakeDockerCli::inspect_image_user(const std::string& image) const {
  record("inspect_image_user " + image);
  return answer_of(image_users, image);
}

// Reads only image_ids; an entry for the same image in image_users has no effect here.
std::optional<utils::ImageIds> FakeDockerCli::inspect_image_uid_gid(const std::string& image) const {
  record("inspect_image_uid_gid " + image);
  return answer_of(image_ids, image);
}

}  // namespace rirorer::testing
