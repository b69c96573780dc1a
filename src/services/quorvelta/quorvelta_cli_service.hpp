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
// The command line is logged with "--token [REDACTED]" in place of the token.
//
// One client serves one request at a time: all its runs share the log file
// and the test-case folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/stored_value.hpp"
#include "data/test_case.hpp"
#include "helper/script_runner/script_runner_factory.hpp"

namespace rirorer::services::quorvelta {

// The tool's command.
inline constexpr std::string_view QUORVELTA_COMMAND = "quorvelta";
// The folder, below the client's folder, of exported test cases and stored-values files.
inline constexpr std::string_view TEST_CASES_PATH = "test_cases";

// Every operation returns true when the run failed. The operations of this
// base throw core::NotImplementedError("This method should be implemented
// by subclasses.").
class QuorveltaCliService {
 public:
  virtual ~QuorveltaCliService() = default;

  // Exports `test_cases` (rewriting their steps, see
  // export_testcases_to_yaml_separated_files) and has the tool run them
  // against `url` with automatic rule creation and explicit mutations.
  virtual bool retest_test_cases_with_mutations(const std::string& url, std::vector<data::TestCase>& test_cases,
                                                const std::string& branch, const std::string& commit);
  // Has the tool rerun the suite's test cases named by their identifiers
  // (empty ones skipped) against `url`, with the stored values when there
  // are any. An empty list is a core::InvalidValueError.
  virtual bool retest_test_cases_by_uuid(
      const std::string& url, const std::vector<std::string>& test_cases_uuid, const std::string& branch,
      const std::string& commit, const std::optional<std::vector<data::StoredValue>>& stored_values = std::nullopt);
};

class QuorveltaCliServiceImpl : public QuorveltaCliService {
 public:
  // Each argument must be non-empty, checked in this order: a
  // core::InvalidValueError "quorvelta_path must be provided.", "auth_token
  // must be provided." or "test_suite_id must be provided.". Touches no file.
  QuorveltaCliServiceImpl(const std::string& quorvelta_path, const std::string& auth_token,
                          const std::string& test_suite_id);

  // A run counts as failed when the tool's output holds "Error: Run failed"
  // or "Error: Test suite failed to start" (in any case), and also when the
  // tool could not be started or was ended by a signal.
  bool retest_test_cases_with_mutations(const std::string& url, std::vector<data::TestCase>& test_cases,
                                        const std::string& branch, const std::string& commit) override;
  bool retest_test_cases_by_uuid(
      const std::string& url, const std::vector<std::string>& test_cases_uuid, const std::string& branch,
      const std::string& commit,
      const std::optional<std::vector<data::StoredValue>>& stored_values = std::nullopt) override;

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
  // The platform's two API endpoints, read afresh for every command line.
  struct BaseUrls {
    std::string web;  // the first API endpoint, which the tool takes as its web base
    std::string api;  // the second API endpoint
  };
  static BaseUrls read_base_urls_();
  // The closing options of every command line:
  // " --base-url-web=<web> --base-url-api=<api> ".
  static std::string get_base_url_web_and_api_parameters_(const BaseUrls& urls);
  // Runs the tool, logs and judges its output.
  bool run_and_judge_(std::vector<std::string> argv, const std::string& command);

  std::string quorvelta_path_;
  std::string auth_token_;
  std::string test_suite_id_;
  std::string test_cases_path_;
  std::string retest_log_file_;
  helper::script_runner::ScriptRunnerFactory script_runner_factory_;
};

// A stand-in that runs nothing: each operation logs "Mock <operation>
// called." and returns `force_error`.
class QuorveltaCliServiceMock : public QuorveltaCliService {
 public:
  explicit QuorveltaCliServiceMock(bool force_error = false) : force_error_(force_error) {}

  bool retest_test_cases_with_mutations(const std::string& url, std::vector<data::TestCase>& test_cases,
                                        const std::string& branch, const std::string& commit) override;
  bool retest_test_cases_by_uuid(
      const std::string& url, const std::vector<std::string>& test_cases_uuid, const std::string& branch,
      const std::string& commit,
      const std::optional<std::vector<data::StoredValue>>& stored_values = std::nullopt) override;

  bool force_error() const noexcept { return force_error_; }

 private:
  bool force_error_;
};

}  // namespace rirorer::services::quorvelta
