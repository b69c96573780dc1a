// A stand-in for the GitHub command-line program `gh`, for tests of the gh
// hosting backend and of the start-up check. It answers from the scenario
// named by FAKE_GH_SCENARIO (a JSON file) and appends one JSON line per call
// to the file named by FAKE_GH_RECORD:
//
//   {"rules": [{"args": ["api", "user", "--jq", ".login"], "stdout": "me\n"},
//              {"prefix": ["api", "--method", "POST"], "stderr": "HTTP 404: Not Found", "exit": 1, "times": 1},
//              {"prefix": ["pr", "view"], "json": {...}},
//              {"prefix": ["api", "user"], "sleep_ms": 30000}],
//    "default": {"exit": 9}}
//
// The first rule whose "args" equal the arguments (or whose "prefix" starts
// them) and that has not been used up ("times") answers: it sleeps, prints
// "stdout" (or "json" as JSON text) and "stderr", and exits with "exit"
// (default 0). Without a matching rule the "default" answers (exit 9).
// Record lines: {"argv": [arguments after the program name], "rule": index or -1}.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "support/core/json_value.hpp"

namespace {

using Json = rirorer::core::Json;

Json read_json(const char* path) {
  if (!path) return Json::object();
  std::ifstream in(path);
  if (!in) return Json::object();
  return Json::parse(in);
}

int uses_of(const char* record_path, std::size_t rule) {
  if (!record_path) return 0;
  std::ifstream in(record_path);
  int uses = 0;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && Json::parse(line).value("rule", -1) == static_cast<int>(rule)) ++uses;
  return uses;
}

bool matches(const Json& rule, const std::vector<std::string>& args) {
  if (rule.contains("args")) return rule["args"].get<std::vector<std::string>>() == args;
  if (!rule.contains("prefix")) return false;
  const auto prefix = rule["prefix"].get<std::vector<std::string>>();
  return prefix.size() <= args.size() && std::equal(prefix.begin(), prefix.end(), args.begin());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const char* record_path = std::getenv("FAKE_GH_RECORD");
  const Json scenario = read_json(std::getenv("FAKE_GH_SCENARIO"));
  Json answer = scenario.value("default", Json{{"exit", 9}});
  int chosen = -1;
  const Json rules = scenario.value("rules", Json::array());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (!matches(rules[i], args)) continue;
    if (rules[i].contains("times") && uses_of(record_path, i) >= rules[i]["times"].get<int>()) continue;
    answer = rules[i];
    chosen = static_cast<int>(i);
    break;
  }
  if (record_path) std::ofstream(record_path, std::ios::app) << Json{{"argv", args}, {"rule", chosen}}.dump() << '\n';
  if (answer.contains("sleep_ms"))
    std::this_thread::sleep_for(std::chrono::milliseconds(answer["sleep_ms"].get<int>()));
  if (answer.contains("json")) std::cout << answer["json"].dump() << '\n';
  if (answer.contains("stdout")) std::cout << answer["stdout"].get<std::string>();
  if (answer.contains("stderr")) std::cerr << answer["stderr"].get<std::string>();
  return answer.value("exit", 0);
}
