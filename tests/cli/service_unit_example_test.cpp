// The service unit of examples/ starts the public program with options it
// has: each option of the unit's command line is one that
// `rirorer task-run-self-hosted --help` lists. Its stop limit outlasts what
// a stop does before the claimed task's report has gone out, and its work
// folder is the worker user's alone.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_process.hpp"
#include "helper/app_runner/docker_compose_manager.hpp"
#include "services/quorvelta/api/quorvelta_api_service_impl.hpp"
#include "support/process/process_handle.hpp"
#include "testing/locations.hpp"
#include "utils/http_retry_utils.hpp"
#include "utils/os_process.hpp"
#include "workflow/process_registry.hpp"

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

// The value of the unit's `key=` line; none without one.
std::optional<std::string> setting(const std::string& unit, const std::string& key) {
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  return std::nullopt;
}

std::string unit_text() {
  return testing_support::read_text(std::filesystem::path(rirorer::testing::examples_dir()) / "systemd" /
                                    "rirorer@.service");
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
  const std::string unit = unit_text();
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

// On a stop the worker first cleans up what the task started, then sends
// the claimed task's report; systemd kills the whole unit once its stop
// limit is over, so the limit must outlast both, each at its bound: the
// compose application's log streams, its "down" and, after a failed down,
// the Docker diagnostics; the task's children and the holders of its ports;
// the report with all its attempts unanswered and the waits between them.
TEST(ServiceUnitExample, StopLimitOutlastsTheCleanUpAndTheReport) {
  using helper::app_runner::COMPOSE_LOG_READER_JOIN_TIMEOUT;
  using helper::app_runner::COMPOSE_LOG_STREAM_KILL_WAIT;
  using helper::app_runner::COMPOSE_LOG_STREAM_TERM_GRACE;
  using helper::app_runner::COMPOSE_QUERY_TIMEOUT;
  using helper::app_runner::DOCKER_DIAGNOSTICS_COMMANDS;
  using helper::app_runner::DOCKER_DIAGNOSTICS_TIMEOUT;
  using Seconds = std::chrono::duration<double>;
  namespace api = services::quorvelta;
  // How many log streams, children and port holders the limit leaves room
  // for beyond one log stream, each at its own bound (7 s each today).
  constexpr int kMore = 23;

  const Seconds log_stream = COMPOSE_LOG_STREAM_TERM_GRACE + COMPOSE_LOG_STREAM_KILL_WAIT;
  const Seconds compose = COMPOSE_LOG_READER_JOIN_TIMEOUT + log_stream + COMPOSE_QUERY_TIMEOUT +
                          DOCKER_DIAGNOSTICS_COMMANDS * DOCKER_DIAGNOSTICS_TIMEOUT;
  const Seconds child = workflow::CHILD_TERMINATE_GRACE + process::KILLED_END_WAIT;
  const Seconds port_holder = utils::KILL_PORTS_GRACE + utils::KILL_PORTS_KILL_WAIT;
  Seconds report = api::API_REQUEST_ATTEMPTS * (api::API_CONNECT_TIMEOUT + api::API_READ_TIMEOUT);
  for (int attempt = 0; attempt + 1 < api::API_REQUEST_ATTEMPTS; ++attempt)
    report += Seconds(utils::calculate_retry_delay(attempt, api::API_RETRY_BASE_DELAY_SECONDS,
                                                   api::API_RETRY_BACKOFF_FACTOR, api::API_RETRY_MAX_DELAY_SECONDS));
  const Seconds most = std::max({log_stream, child, port_holder});
  const Seconds needed = compose + report + kMore * most;

  const std::string unit = unit_text();
  const std::optional<std::string> limit = setting(unit, "TimeoutStopSec");
  ASSERT_TRUE(limit) << "no TimeoutStopSec= (systemd's default is 90 s):\n" << unit;
  ASSERT_FALSE(limit->empty());
  ASSERT_EQ(limit->find_first_not_of("0123456789"), std::string::npos) << "not whole seconds: " << *limit;
  EXPECT_GT(Seconds(std::stod(*limit)), needed)
      << "clean-up of the compose application " << compose.count() << " s, report " << report.count() << " s, "
      << kMore << " more streams, children or port holders at " << most.count() << " s each";
}

// The work folder holds the clones (mode 777), the application's
// environment file and the copied SSH keys: no other local user may enter it.
TEST(ServiceUnitExample, WorkFolderIsPrivate) {
  const std::string unit = unit_text();
  EXPECT_EQ(setting(unit, "StateDirectory"), "rirorer/%i") << unit;
  EXPECT_EQ(setting(unit, "StateDirectoryMode"), "0700") << unit;
  const Strings words = exec_start_words(unit);
  EXPECT_NE(std::find(words.begin(), words.end(), "/var/lib/rirorer/%i"), words.end())
      << "the command line's work folder is not the state folder:\n" << unit;
}

}  // namespace
}  // namespace rirorer::cli
