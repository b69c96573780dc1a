// A stand-in for the structural-search program `ast-grep`, for the tests of
// the structural search and of plan lint. It takes the one command line the
// worker uses,
//   ast-grep run --pattern <pattern> --lang <lang> --json <root>
// appends {"argv": [its arguments after the program name]} as one JSON line
// to the file named by FAKE_AST_GREP_RECORD, and answers from the scenario named by
// FAKE_AST_GREP_SCENARIO (a JSON file):
//
//   {"rules": [{"pattern": "Order", "lang": "go", "root": "/tmp/x", "stdout": "[{\"file\": \"a.go\"}]"},
//              {"lang": "python", "hang": true},
//              {"pattern": "Order", "matches": 3, "exit": 2}],
//    "default": {"stdout": "[]"}}
//
// The first rule whose given "pattern", "lang" and "root" all equal the run's
// answers: it prints "stdout" as it is, or for "matches": n an array of n
// match objects {"file": "<root>/m<i>.src", "range": {"start": {"line": i}}},
// and exits with "exit" (default 0); with "hang" it waits for a signal
// instead. Without a matching rule the "default" answers (an empty array).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/core/json_value.hpp"

namespace {

using Json = rirorer::core::Json;

Json read_scenario() {
  const char* path = std::getenv("FAKE_AST_GREP_SCENARIO");
  std::ifstream in(path ? path : "");
  return in ? Json::parse(in) : Json::object();
}

// The value after `flag`, or "" when it is not there.
std::string option(const std::vector<std::string>& args, const std::string& flag) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == flag) return args[i + 1];
  return "";
}

bool fits(const Json& rule, const std::string& key, const std::string& value) {
  return !rule.contains(key) || rule[key].get<std::string>() == value;
}

std::string generated_matches(int count, const std::string& root) {
  Json matches = Json::array();
  for (int i = 0; i < count; ++i)
    matches.push_back({{"file", root + "/m" + std::to_string(i) + ".src"}, {"range", {{"start", {{"line", i}}}}}});
  return matches.dump();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const char* record = std::getenv("FAKE_AST_GREP_RECORD"))
    std::ofstream(record, std::ios::app) << Json{{"argv", args}}.dump() << '\n';

  const std::string pattern = option(args, "--pattern"), lang = option(args, "--lang");
  const std::string root = args.empty() ? "" : args.back();
  const Json scenario = read_scenario();
  Json answer = scenario.value("default", Json{{"stdout", "[]"}});
  for (const auto& rule : scenario.value("rules", Json::array())) {
    if (fits(rule, "pattern", pattern) && fits(rule, "lang", lang) && fits(rule, "root", root)) {
      answer = rule;
      break;
    }
  }
  if (answer.value("hang", false))
    for (;;) pause();
  if (answer.contains("matches")) std::cout << generated_matches(answer["matches"].get<int>(), root);
  if (answer.contains("stdout")) std::cout << answer["stdout"].get<std::string>();
  return answer.value("exit", 0);
}
