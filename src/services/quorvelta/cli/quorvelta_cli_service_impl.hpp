#pragma once
// The client of the platform's test-running command-line tool: it has the
// platform rerun a task's test cases against the locally started
// application and tells from the tool's output whether the run failed.
//
//   QuorveltaCliServiceImpl cli(temp_folder, suite_token, suite_id);
//   bool failed = cli.retest_test_cases_by_uuid(app_url, {"a1", "b2"}, branch, commit, stored_values);
//
// Each call builds one command line, runs the tool as a child process
// (blocking the calling thread until the tool's output ends, without a time
// limit) and reads what it printed from "retest.log" under the client's
// folder. The tool is started from its argument vector, never through a
// shell, so no value (URL, identifier, branch) can be read as shell syntax;
// the pattern "<folder>/**.yaml" is expanded here the way bash expands it.
// The command line is logged with the token's value redacted.
//
// One client serves one request at a time: all its runs share the log file
// and the test-case folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/script_runner/script_runner_factory.hpp"
#include "services/quorvelta/cli/quorvelta_cli_service.hpp"

namespace rirorer::services::quorvelta {

// The tool's command.
inline constexpr std::string_view QUORVELTA_COMMAND = "quorvelta";
// The folder, below the client's folder, of exported test cases and stored-values files.
inline constexpr std::string_view TEST_CASES_PATH = "test_cases";

class QuorveltaCliServiceImpl : public QuorveltaCliService {
 public:
  // Each argument must be non-empty, checked in this order: a
  // core::InvalidValueError names the first empty one. Touches no file.
  QuorveltaCliServiceImpl(const std::string& quorvelta_path, const std::string& auth_token,
                          const std::string& test_suite_id);

  using QuorveltaCliService::retest_test_cases_by_uuid;

  // A run counts as failed when the tool's output holds "Error: Run failed"
  // or "Error: Test suite failed to start" (in any case), and also when the
  // tool could not be started or was ended by a signal.
  bool retest_test_cases_with_mutations(const std::string& url, std::vector<data::TestCase>& test_cases,
                                        const std::string& branch, const std::string& commit) override;
  bool retest_test_cases_by_uuid(const std::string& url, const std::vector<std::string>& test_cases_uuid,
                                 const std::string& branch, const std::string& commit,
                                 const std::optional<std::vector<data::StoredValue>>& stored_values) override;

  const std::string& quorvelta_path() const noexcept { return quorvelta_path_; }
  const std::string& test_suite_id() const noexcept { return test_suite_id_; }
  const std::string& test_cases_path() const noexcept { return test_cases_path_; }
  const std::string& retest_log_file() const noexcept { return retest_log_file_; }
  const helper::script_runner::ScriptRunnerFactory& script_runner_factory() const noexcept {
    return script_runner_factory_;
  }

  // Whether the output holds one of the two error markers, in any case.
  static bool has_error(std::string_view output);

 private:
  // Runs the tool, logs and judges its output.
  bool run_and_judge(std::vector<std::string> argv, const std::string& command);

  std::string quorvelta_path_;
  std::string auth_token_;
  std::string test_suite_id_;
  std::string test_cases_path_;
  std::string retest_log_file_;
  helper::script_runner::ScriptRunnerFactory script_runner_factory_;
};

}  // namespace rirorer::services::quorvelta
