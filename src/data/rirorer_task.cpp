/*
 * Converts task records between JSON, structs and text, and answers questions about a task's
 * state. Each record type has one field table that drives reading, writing and printing;
 * read_record is the shared way in for all of them. The state queries build on has_iterations and
 * has_pull_requests, which treat missing and empty data alike.
 */
#include "data/rirorer_task.hpp"

#include <ostream>

#include "data/json_support.hpp"
#include "data/record_text.hpp"
#include "support/core/json_map.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::data {
namespace {

template <class R>
R read_record(const core::Json& data, bool infer_missing, std::string_view type_name) {
  // Both steps get the same mode, so the check of `data` itself and the reading of its members
  // agree on how strict to be.
  const auto missing = detail::missing_mode(infer_missing);
  return core::from_dict<R>(detail::object_or_empty(data, missing, type_name), missing);
}

std::optional<RirorerTaskType> decode_task_type(const core::Json& value) {
  if (value.is_null()) return std::nullopt;
  // Tested before get_ref, which throws on a value that is not a string. A `type` of 7 therefore
  // becomes UNKNOWN and does not fail the whole task.
  if (!value.is_string()) return RirorerTaskType::UNKNOWN;
  return task_type_from_string(value.get_ref<const std::string&>());
}

core::Json encode_task_type(const std::optional<RirorerTaskType>& type) {
  // Null is written back as null, distinct from UNKNOWN. An unrecognised text does not survive a
  // round trip: it was read as UNKNOWN and is written as the text of that member.
  if (!type) return nullptr;
  return std::string(core::to_text(*type));
}

}  // namespace

// ---- PullRequest, DeployedApp, Result ---------------------------------------------

const core::JsonFields<PullRequest>& PullRequest::json_fields() {
  // The JSON key "repoName" differs from the member's name, so the table is given "repo_name"
  // separately.
  static const auto fields = core::JsonFields<PullRequest>("PullRequest")
                                 .field("url", &PullRequest::url)
                                 .field("repoName", &PullRequest::repo_name, {.name = "repo_name"})
                                 .field("title", &PullRequest::title);
  return fields;
}
PullRequest PullRequest::from_dict(const core::Json& data, bool infer_missing) {
  return read_record<PullRequest>(data, infer_missing, "PullRequest");
}
core::Json PullRequest::to_dict() const { return core::to_dict(*this); }

const core::JsonFields<DeployedApp>& DeployedApp::json_fields() {
  static const auto fields = core::JsonFields<DeployedApp>("DeployedApp").field("url", &DeployedApp::url);
  return fields;
}
DeployedApp DeployedApp::from_dict(const core::Json& data, bool infer_missing) {
  return read_record<DeployedApp>(data, infer_missing, "DeployedApp");
}
core::Json DeployedApp::to_dict() const { return core::to_dict(*this); }

const core::JsonFields<Result::TestCaseRun>& Result::TestCaseRun::json_fields() {
  static const auto fields = core::JsonFields<TestCaseRun>("TestCaseRun").field("url", &TestCaseRun::url);
  return fields;
}
Result::TestCaseRun Result::TestCaseRun::from_dict(const core::Json& data, bool infer_missing) {
  return read_record<TestCaseRun>(data, infer_missing, "TestCaseRun");
}
core::Json Result::TestCaseRun::to_dict() const { return core::to_dict(*this); }

const core::JsonFields<Result>& Result::json_fields() {
  static const auto fields = core::JsonFields<Result>("Result")
                                 .field("pullRequests", &Result::pullRequests)
                                 .field("testCaseRun", &Result::testCaseRun)
                                 .field("deployedApp", &Result::deployedApp);
  return fields;
}
Result Result::from_dict(const core::Json& data, bool infer_missing) {
  return read_record<Result>(data, infer_missing, "Result");
}
core::Json Result::to_dict() const { return core::to_dict(*this); }

// ---- RirorerTask -------------------------------------------------------------------

const core::JsonFields<RirorerTask>& RirorerTask::json_fields() {
  using R = RirorerTask;
  // The order here is the order of keys in to_dict. `type` needs its own decoder and encoder to be
  // read leniently; the other fields use the table's standard handling.
  static const auto fields =
      core::JsonFields<R>("RirorerTask")
          .field("id", &R::id)
          .field("testSuiteId", &R::testSuiteId)
          .field("testCaseUuids", &R::testCaseUuids)
          .field("errors", &R::errors)
          .field("project_info", &R::project_info)
          .field("settings", &R::settings)
          .field("userInputs", &R::userInputs)
          .field("status", &R::status)
          .field_with<std::optional<RirorerTaskType>>("type", &R::type, decode_task_type, encode_task_type)
          .field("result", &R::result)
          .field("riroRererationModelType", &R::riroRererationModelType)
          .field("codeReviewModelType", &R::codeReviewModelType)
          .field("storedValues", &R::stored_values, {.name = "stored_values"})
          .field("environmentVariableNames", &R::environment_variable_names, {.name = "environment_variable_names"})
          .field("codeValidationStrategy", &R::codeValidationStrategy)
          .field("allowHttps", &R::allowHttps);
  return fields;
}

RirorerTask RirorerTask::from_dict(const core::Json& data, bool infer_missing) {
  return read_record<RirorerTask>(data, infer_missing, "RirorerTask");
}

core::Json RirorerTask::to_dict() const { return core::to_dict(*this); }

bool RirorerTask::has_iterations() const {
  // Each level may be absent, so the order of the tests guards the dereferences after them.
  return userInputs && userInputs->iterations && !userInputs->iterations->empty();
}

bool RirorerTask::has_pull_requests() const {
  if (!result || !result->pullRequests) return false;
  // Entries without a usable URL are passed over: a list holding "" and then "x" gives true at the
  // second entry, a list holding only "" gives false.
  for (const auto& pull_request : *result->pullRequests)
    if (pull_request.url && !pull_request.url->empty()) return true;
  return false;
}

bool RirorerTask::is_iteration_mode() const { return has_iterations() || has_pull_requests(); }

bool RirorerTask::is_pull_request_first_call() const {
  // A null `type` compares unequal and gives false. Pull requests in the result are not
  // considered, so a PULL_REQUEST task that has a URL there but no iterations is both a first call
  // and in iteration mode.
  return type == RirorerTaskType::PULL_REQUEST && !has_iterations();
}

std::vector<StoredValue> get_stored_values(const RirorerTask& rirorer_task) {
  // Returns a copy, so changing the list does not alter the task. Callers cannot tell a null list
  // from an empty one.
  if (rirorer_task.stored_values && !rirorer_task.stored_values->empty()) return *rirorer_task.stored_values;
  return {};
}

// Masking works on the JSON that to_dict has just built, so the task keeps its real values.
core::Json redacted(const RirorerTask& task) { return utils::mask_secret_fields(task.to_dict()); }

// ---- text forms --------------------------------------------------------------------

std::string repr(const PullRequest& pull_request) { return PullRequest::json_fields().text(pull_request); }
std::string repr(const DeployedApp& app) { return DeployedApp::json_fields().text(app); }
std::string repr(const Result::TestCaseRun& run) { return Result::TestCaseRun::json_fields().text(run); }
std::string repr(const Result& result) { return Result::json_fields().text(result); }
// Uses the same table as to_dict, so a field added there shows up in log text too.
std::string repr(const RirorerTask& task) { return RirorerTask::json_fields().text(task); }

std::ostream& operator<<(std::ostream& os, const PullRequest& pull_request) { return os << repr(pull_request); }
std::ostream& operator<<(std::ostream& os, const RirorerTask& task) { return os << repr(task); }

}  // namespace rirorer::data
