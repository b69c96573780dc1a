#pragma once
// A code-generation task as the platform serves it (the "data" member of a
// task reply), with the records nested in it.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "data/environment_variable_name.hpp"
#include "data/project_info.hpp"
#include "data/rirorer_task_type.hpp"
#include "data/settings.hpp"
#include "data/stored_value.hpp"
#include "data/test_error.hpp"
#include "data/user_inputs.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::data {

// One pull request of a task; also the element of the finish body's results,
// so its JSON form is always exactly "url", "repoName", "title".
struct PullRequest {
  std::optional<std::string> url;
  std::optional<std::string> repo_name;  // "repoName"
  std::optional<std::string> title;

  static PullRequest from_dict(const core::Json& data, bool infer_missing = false);
  core::Json to_dict() const;
  static const core::JsonFields<PullRequest>& json_fields();
  bool operator==(const PullRequest&) const = default;
};

struct DeployedApp {
  std::optional<std::string> url;

  static DeployedApp from_dict(const core::Json& data, bool infer_missing = false);
  core::Json to_dict() const;
  static const core::JsonFields<DeployedApp>& json_fields();
  bool operator==(const DeployedApp&) const = default;
};

// What earlier work on the task left on the platform.
struct Result {
  // The platform's test-case run of the task (not the last-successful-run
  // record of test_case_run.hpp).
  struct TestCaseRun {
    std::optional<std::string> url;

    static TestCaseRun from_dict(const core::Json& data, bool infer_missing = false);
    core::Json to_dict() const;
    static const core::JsonFields<TestCaseRun>& json_fields();
    bool operator==(const TestCaseRun&) const = default;
  };

  std::optional<std::vector<PullRequest>> pullRequests;
  std::optional<TestCaseRun> testCaseRun;
  std::optional<DeployedApp> deployedApp;

  static Result from_dict(const core::Json& data, bool infer_missing = false);
  core::Json to_dict() const;
  static const core::JsonFields<Result>& json_fields();
  bool operator==(const Result&) const = default;
};

struct RirorerTask {
  std::optional<std::string> id;
  std::optional<std::string> testSuiteId;
  std::optional<std::vector<std::string>> testCaseUuids;
  std::optional<std::vector<Error>> errors = std::vector<Error>();
  std::optional<ProjectInfo> project_info;  // "project_info"
  std::optional<Settings> settings;
  std::optional<UserInputs> userInputs;
  // The platform's status text, kept as text; compare with RirorerTaskStatus members.
  std::optional<std::string> status;
  // Read leniently: a text that names no member gives UNKNOWN; null stays null.
  std::optional<RirorerTaskType> type = RirorerTaskType::UNKNOWN;
  std::optional<Result> result;
  std::optional<std::string> riroRererationModelType;
  std::optional<std::string> codeReviewModelType;
  std::optional<std::vector<StoredValue>> stored_values;                           // "storedValues"
  std::optional<std::vector<EnvironmentVariableName>> environment_variable_names;  // "environmentVariableNames"
  std::optional<std::string> codeValidationStrategy;
  std::optional<bool> allowHttps = false;

  // The user asked for at least one follow-up iteration.
  bool has_iterations() const;
  // A pull request of the task's result has a non-empty URL.
  bool has_pull_requests() const;
  // The task continues earlier work: has_iterations() or has_pull_requests().
  bool is_iteration_mode() const;
  // A PULL_REQUEST task before any follow-up iteration.
  bool is_pull_request_first_call() const;

  // `data` is the task object or null. Platform replies are read with
  // `infer_missing`; task files without it, so that a nested record lacking
  // a required key (and a null `data`) is an InvalidValueError.
  static RirorerTask from_dict(const core::Json& data, bool infer_missing = false);
  // Every field under its key, in order; secrets included: never log it, log
  // redacted() instead.
  core::Json to_dict() const;
  static const core::JsonFields<RirorerTask>& json_fields();
  bool operator==(const RirorerTask&) const = default;
};

// The task's stored values, or an empty list.
std::vector<StoredValue> get_stored_values(const RirorerTask& rirorer_task);

// to_dict() with access tokens and stored values masked: what debug logs show.
core::Json redacted(const RirorerTask& task);

std::string repr(const PullRequest& pull_request);
std::string repr(const DeployedApp& app);
std::string repr(const Result::TestCaseRun& run);
std::string repr(const Result& result);
// Field-by-field text form with secrets masked.
std::string repr(const RirorerTask& task);
std::ostream& operator<<(std::ostream& os, const PullRequest& pull_request);
std::ostream& operator<<(std::ostream& os, const RirorerTask& task);

}  // namespace rirorer::data
