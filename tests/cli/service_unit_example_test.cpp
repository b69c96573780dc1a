// The service unit of examples/ starts the public program with options it
// has: each option of the unit's command line is one that
// `rirorer task-run-self-hosted --help` lists.
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/cli_process.hpp"
#include "testing/locations.hpp"

namespace rirorer::cli {
namespace {

using Strings = std::vector<std::string>;

// The words of the unit's ExecStart= line.
Strings exec_start_words(const std::string& unit) {
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("ExecStart=")) continue;
    std::istringstream words(line.substr(std::string("ExecStart=").size()));
    Strings found;
    for (std::string word; words >> word;) found.push_back(word);
    return found;
  }
  return {};
}

// Whether the help lists `option`: at the start of a line, followed by its
// value's type, its negation ("--mock-agent,--no-mock-agent") or a blank.
bool lists(const std::string& help, const std::string& option) {
  for (std::size_t at = help.find("\n  " + option); at != std::string::npos; at = help.find("\n  " + option, at + 1)) {
    const std::size_t after = at + 3 + option.size();
    if (after == help.size() || help[after] == ' ' || help[after] == ',' || help[after] == '{') return true;
  }
  return false;
}

TEST(ServiceUnitExample, CommandLineUsesOnlyOptionsTheHelpLists) {
  const std::string unit =
      testing_support::read_text(std::filesystem::path(rirorer::testing::examples_dir()) / "systemd" / "rirorer@.service");
  const Strings words = exec_start_words(unit);
  ASSERT_GE(words.size(), 2u) << unit;
  EXPECT_TRUE(words[0].ends_with("/rirorer")) << words[0];
  EXPECT_EQ(words[1], "task-run-self-hosted");

  const testing_support::CliEnvironment env;
  const testing_support::CliResult help = env.run("rirorer", {"task-run-self-hosted", "--help"});
  ASSERT_EQ(help.exit_code, 0) << help.err;
  std::size_t options = 0;
  for (const std::string& word : words) {
    if (!word.starts_with("--")) continue;
    ++options;
    const std::string option = word.substr(0, word.find('='));
    EXPECT_TRUE(lists(help.out, option)) << option << " is not in:\n" << help.out;
  }
  EXPECT_GT(options, 0u) << unit;
}

}  // namespace
}  // namespace rirorer::cli
