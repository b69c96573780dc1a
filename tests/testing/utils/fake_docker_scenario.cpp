/*
 * Prepares the files and environment variables through which a test and a fake docker program
 * exchange data. The constructor makes an empty scenario and puts the program's folder first on
 * PATH; answer() adds to the scenario, while calls() and terminated() read back the record files,
 * which this code never writes. The variables last as long as the object, so programs that are to
 * meet the fake must be started while it lives.
 */
#include "testing/utils/fake_docker_scenario.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/core/pytext.hpp"

namespace rirorer::testing {

namespace {

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // unsigned char matters: a negative char shifted right would index before the digits. Byte 0x1b
  // gives 1 and 11, so "1b".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace

FakeDockerScenario::FakeDockerScenario(const std::string& fake_docker_dir,
                                       const std::vector<std::string>& recorded_env) {
  const char* path = std::getenv("PATH");
  const std::string search = fake_docker_dir + ":" + (path ? path : "");
  std::string names;
  // Joined by commas without a leading one: A and B become "A,B", and an empty list gives an empty
  // string.
  for (const std::string& name : recorded_env) names += (names.empty() ? "" : ",") + name;
  temp_.write("scenario.json", "[]");
  std::filesystem::create_directories(temp_.path() / "containers");
  variables_ = {{"FAKE_DOCKER_SCENARIO", (temp_.path() / "scenario.json").string()},
                {"FAKE_DOCKER_CALLS", (temp_.path() / "calls.jsonl").string()},
                {"FAKE_DOCKER_RECORD_ENV", names},
                {"FAKE_DOCKER_SIGNALS", (temp_.path() / "signals.txt").string()},
                {"FAKE_DOCKER_CONTAINERS", (temp_.path() / "containers").string()}};
  // The search string was built from the old PATH, so the other programs on it are still found
  // after the fake's folder.
  env_.push_back(std::make_unique<ScopedEnv>("PATH", search.c_str()));
  for (const auto& [name, value] : variables_) env_.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
  // A null value unsets the variable, so one inherited from the caller's environment does not
  // reach the programs started here.
  env_.push_back(std::make_unique<ScopedEnv>("FAKE_DOCKER_LOG", nullptr));
}

FakeDockerScenario::~FakeDockerScenario() = default;

void FakeDockerScenario::answer(const std::vector<std::string>& argv, const DockerAnswer& answer) {
  // argv must be valid UTF-8, because dump() below throws on other bytes; only out and err have a
  // hex form.
  nlohmann::json entry{{"argv", argv}, {"exit", answer.exit}, {"hang", answer.hang}};
  if (answer.ignore_term) entry["ignore_term"] = true;
  if (answer.tail) entry["tail"] = true;
  if (!answer.follow.empty()) entry["follow"] = answer.follow;
  if (!answer.start.empty()) entry["start"] = answer.start;
  if (!answer.shell.empty()) entry["shell"] = answer.shell;
  // Output that is not UTF-8 cannot be a JSON string.
  if (core::is_valid_utf8(answer.out)) entry["stdout"] = answer.out; else entry["stdout_hex"] = hex(answer.out);
  if (core::is_valid_utf8(answer.err)) entry["stderr"] = answer.err; else entry["stderr_hex"] = hex(answer.err);
  answers_.push_back(entry.dump());
  std::string list = "[";
  for (const std::string& item : answers_) list += (list.size() > 1 ? "," : "") + item;
  // The whole array is written anew on each call, so the file holds all answers so far, in the
  // order they were added.
  temp_.write("scenario.json", list + "]");
}

std::vector<DockerCall> FakeDockerScenario::calls() const {
  std::vector<DockerCall> calls;
  // While no calls file exists, the stream fails to open and the result is empty. A line that is
  // not JSON, or lacks one of the keys, throws.
  std::ifstream lines(temp_.path() / "calls.jsonl");
  for (std::string line; std::getline(lines, line);) {
    const auto record = nlohmann::json::parse(line);
    DockerCall call{.argv = record.at("argv"), .cwd = record.at("cwd"), .pid = record.at("pid")};
    // A null in the record becomes nullopt, which keeps it distinct from a variable recorded as an
    // empty string.
    for (const auto& [name, value] : record.at("env").items())
      call.env[name] = value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
    calls.push_back(std::move(call));
  }
  return calls;
}

// Holds the FAKE_DOCKER_* settings without the changed PATH.
std::map<std::string, std::string> FakeDockerScenario::env() const { return variables_; }

// Expects one decimal pid per line and keeps the file's order; a missing file gives an empty list,
// and stol throws on a line that does not start with a number.
std::vector<pid_t> FakeDockerScenario::terminated() const {
  std::vector<pid_t> pids;
  std::ifstream lines(temp_.path() / "signals.txt");
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) pids.push_back(static_cast<pid_t>(std::stol(line)));
  return pids;
}

}  // namespace rirorer::testing
