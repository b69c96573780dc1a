#include "testing/fake_program.hpp"

#include <fstream>
#include <utility>

namespace rirorer::testing {

FakeProgram::FakeProgram(std::string program_dir, std::string variable_prefix)
    : program_dir_(std::move(program_dir)), variable_prefix_(std::move(variable_prefix)) {
  set_scenario(Json::object());
}

void FakeProgram::set_scenario(const Json& scenario) const { dir_.write("scenario.json", scenario.dump()); }

std::map<std::string, std::string> FakeProgram::env(const std::string& path) const {
  return {{variable_prefix_ + "_SCENARIO", (dir_.path() / "scenario.json").string()},
          {variable_prefix_ + "_RECORD", (dir_.path() / "record.jsonl").string()},
          {"PATH", program_dir_ + ":" + path}};
}

std::shared_ptr<void> FakeProgram::activate() const {
  auto settings = std::make_shared<std::vector<std::unique_ptr<ScopedEnv>>>();
  for (const auto& [name, value] : env()) settings->push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
  // Converting to shared_ptr<void> keeps the vector's own deleter, so the ScopedEnv objects are
  // destroyed when the last copy goes.
  return settings;
}

std::vector<FakeProgram::Json> FakeProgram::records() const {
  std::vector<Json> records;
  // When no record file exists yet, the stream yields no lines and the result is empty rather than
  // an error.
  std::ifstream in(dir_.path() / "record.jsonl");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) records.push_back(Json::parse(line));
  return records;
}

std::vector<std::vector<std::string>> FakeProgram::calls() const {
  std::vector<std::vector<std::string>> calls;
  for (const auto& record : records()) calls.push_back(record["argv"].get<std::vector<std::string>>());
  return calls;
}

}  // namespace rirorer::testing
