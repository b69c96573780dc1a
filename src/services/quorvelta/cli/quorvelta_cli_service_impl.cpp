/*
 * Builds the tool's command line in two forms, an argument list to run and a text for the log, and
 * judges the run by what the tool wrote. Each retest method prepares its input, fills both forms
 * with the same options and passes them to run_and_judge, which runs the tool and then scans its
 * log for the error markers. The constructor derives the test-case folder and the log file from
 * the tool's path, and the endpoints are read again for each run. An option added to one form has
 * to be added to the other, or the log no longer shows what was run.
 */
#include "services/quorvelta/cli/quorvelta_cli_service_impl.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "support/core/ascii.hpp"
#include "services/quorvelta/exporter.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/env_variables.hpp"
#include "utils/log_utils.hpp"
#include "utils/paths.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::services::quorvelta {
namespace {

namespace fs = std::filesystem;

constexpr logging::FileLogger<"rirorer.services.quorvelta.quorvelta_cli_service"> quorvelta_cli_service_impl_logger{};

constexpr std::array<std::string_view, 2> kErrorMarkers = {"Error: Run failed", "Error: Test suite failed to start"};
// 33, the length of the second marker; the first has 17 characters. run_and_judge derives the
// overlap of its log pieces from it, so a new, longer marker must be included here.
constexpr std::size_t kLongestMarker = std::max(kErrorMarkers[0].size(), kErrorMarkers[1].size());
constexpr std::string_view kTestCasesPattern = "/**.yaml";


// The stored-values file holds the task's stored passwords in clear: it
// lives only as long as the tool's run, whatever way the run ends (a
// signal's clean-up ends the tool, and the run returns here).
class RemovedAfterRun {
 public:
  explicit RemovedAfterRun(std::string path) : path_(std::move(path)) {}
  // Not copyable, because the destructor of a copy would delete the file while the tool may still
  // need it.
  RemovedAfterRun(const RemovedAfterRun&) = delete;
  RemovedAfterRun& operator=(const RemovedAfterRun&) = delete;
  ~RemovedAfterRun() {
    std::error_code ignored;
    // The error_code form reports failure without throwing, as a destructor must; a file that is
    // already gone is no error.
    fs::remove(path_, ignored);
  }

 private:
  std::string path_;
};

// POSIX shell quoting, for the logged form of the command line.
std::string shell_quote(const std::string& text) {
  // Without the quotes an empty argument would vanish from the printed command.
  if (text.empty()) return "''";
  auto safe = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
  };
  if (std::all_of(text.begin(), text.end(), safe)) return text;
  std::string out = "'";
  for (char c : text) {
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, the quote
    // is added in double quotes, and the quoting is opened again: it's becomes 'it'"'"'s'.
    if (c == '\'')
      out += "'\"'\"'";
    else
      out += c;
  }
  return out + "'";
}

// ['a1', 'b2']
std::string py_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    out += core::py_repr(texts[i]);
  }
  return out + "]";
}

// What bash makes of "<folder>/**.yaml": the folder's files (and folders)
// whose names end in ".yaml", hidden ones left out, in byte order; the
// pattern itself when nothing matches.
std::vector<std::string> expand_test_case_pattern(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that is missing or cannot be read ends the loop through ec instead of throwing; names
  // gathered so far are kept.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(".") || !name.ends_with(".yaml")) continue;
    names.push_back(std::move(name));
  }
  if (names.empty()) return {folder + std::string(kTestCasesPattern)};
  // Directory order is unspecified, so sorting gives the tool a stable order. With b.yaml, a.yaml
  // and .c.yaml in the folder the result is a.yaml, then b.yaml.
  std::sort(names.begin(), names.end());
  std::vector<std::string> paths;
  for (const auto& name : names) paths.push_back(folder + "/" + name);
  return paths;
}

}  // namespace

// ---- QuorveltaCliServiceImpl ----

namespace {

// Hands the same reference back, so that it can check a value inside the constructor's initialiser
// list and stop construction before a later member uses it.
const std::string& required(const std::string& value, std::string_view name) {
  if (value.empty()) throw core::InvalidValueError(std::string(name) + " must be provided.");
  return value;
}

// The platform's two API endpoints, read afresh for every command line.
struct BaseUrls {
  std::string web;  // the first API endpoint, which the tool takes as its web base
  std::string api;  // the second API endpoint
};

// An endpoint that is not set becomes an empty string, and its option is still passed, with
// nothing after the equals sign.
BaseUrls read_base_urls() {
  return {utils::get_quorvelta_base_endpoint_api().value_or(""),
          utils::get_quorvelta_base_endpoint_api_2().value_or("")};
}

// The closing options of every command line: " --base-url-web=<web> --base-url-api=<api> ".
std::string base_url_options(const BaseUrls& urls) {
  // For the text form only. The leading space separates it from the options before it; argv gets
  // the same two options as separate words.
  return " --base-url-web=" + urls.web + " --base-url-api=" + urls.api + " ";
}

}  // namespace

// The two paths and the runner factory are computed from members initialised earlier. Members are
// initialised in the order of their declaration, so that order has to be kept in the class.
QuorveltaCliServiceImpl::QuorveltaCliServiceImpl(const std::string& quorvelta_path, const std::string& auth_token,
                                                 const std::string& test_suite_id)
    : quorvelta_path_(required(quorvelta_path, "quorvelta_path")),
      auth_token_(required(auth_token, "auth_token")),
      test_suite_id_(required(test_suite_id, "test_suite_id")),
      test_cases_path_((fs::path(quorvelta_path_) / TEST_CASES_PATH).string()),
      retest_log_file_((fs::path(quorvelta_path_) / "retest.log").string()),
      script_runner_factory_(retest_log_file_) {
  // The tool may echo its command line; no log line is to show the token.
  utils::register_secret(auth_token_);
}

// Both sides are lowered, so ERROR: RUN FAILED counts as well. The text may be a fragment of the
// log, as run_and_judge calls this once for each piece.
bool QuorveltaCliServiceImpl::has_error(std::string_view output) {
  std::string lowered = core::ascii_lower(output);
  return std::any_of(kErrorMarkers.begin(), kErrorMarkers.end(),
                     [&](std::string_view marker) { return lowered.find(core::ascii_lower(marker)) != std::string::npos; });
}

bool QuorveltaCliServiceImpl::retest_test_cases_with_mutations(const std::string& url,
                                                               std::vector<data::TestCase>& test_cases,
                                                               const std::string& branch, const std::string& commit) {
  // Must come before expand_test_case_pattern below, which lists the files present in the folder
  // at that moment.
  export_testcases_to_yaml_separated_files(test_cases, test_cases_path_);

  // Read once per call, so both forms of the command name the same endpoints.
  const BaseUrls urls = read_base_urls();
  std::string command = std::string(QUORVELTA_COMMAND) + " test-suite run " + test_suite_id_ + " --token " +
                        auth_token_ + " --test-cases-path " + test_cases_path_ + std::string(kTestCasesPattern) +
                        " --localhost --url=" + url +
                        " --auto-create-ai-rules --explicit-mutations --branch=" + branch + " --commit=" + commit +
                        base_url_options(urls);

  // Here the pattern is replaced by the files it matches, one argument each, while the text form
  // above keeps the pattern as it would be typed.
  std::vector<std::string> argv = {
      std::string(QUORVELTA_COMMAND), "test-suite", "run", test_suite_id_, "--token", auth_token_, "--test-cases-path"};
  for (auto& path : expand_test_case_pattern(test_cases_path_)) argv.push_back(std::move(path));
  argv.insert(argv.end(),
              {"--localhost", "--url=" + url, "--auto-create-ai-rules", "--explicit-mutations", "--branch=" + branch,
               "--commit=" + commit, "--base-url-web=" + urls.web, "--base-url-api=" + urls.api});

  // The text contains the token, so it is sanitized before it is logged.
  quorvelta_cli_service_impl_logger().debug("Retesting with command: {}.",
                                            utils::sanitize_command_for_logging(command));
  return run_and_judge(std::move(argv), command);
}

bool QuorveltaCliServiceImpl::retest_test_cases_by_uuid(
    const std::string& url, const std::vector<std::string>& test_cases_uuid, const std::string& branch,
    const std::string& commit, const std::optional<std::vector<data::StoredValue>>& stored_values) {
  quorvelta_cli_service_impl_logger().debug_ui("Retesting test case UUIDs: {}", py_list(test_cases_uuid));
  if (test_cases_uuid.empty()) throw core::InvalidValueError("retest_test_cases_by_uuid requires at least one uuid");

  const BaseUrls urls = read_base_urls();
  std::string uuid_options;
  std::vector<std::string> argv = {
      std::string(QUORVELTA_COMMAND), "test-suite", "run", test_suite_id_, "--token", auth_token_};
  for (const auto& uuid : test_cases_uuid) {
    // Skipped in both forms, so neither shows an option without a value. For a1, an empty text and
    // b2, argv gains four words: the option and a1, the option and b2.
    if (uuid.empty()) continue;
    if (!uuid_options.empty()) uuid_options += " ";
    uuid_options += "--test-case-uuid " + shell_quote(uuid);
    // The identifier goes in unquoted, since each element of argv is already one argument; the
    // quoting above is for the text form.
    argv.insert(argv.end(), {"--test-case-uuid", uuid});
  }

  std::string command = std::string(QUORVELTA_COMMAND) + " test-suite run " + test_suite_id_ + " --token " +
                        auth_token_ + " " + uuid_options + " --localhost --url=" + url + " --branch=" + branch +
                        " --commit=" + commit + base_url_options(urls);
  argv.insert(argv.end(), {"--localhost", "--url=" + url, "--branch=" + branch, "--commit=" + commit,
                           "--base-url-web=" + urls.web, "--base-url-api=" + urls.api});

  // Declared at function level so that it outlives the call to run_and_judge in the return
  // statement; inside the block below, the file would be removed before the tool starts.
  std::optional<RemovedAfterRun> variables_file;
  if (stored_values && !stored_values->empty()) {
    quorvelta_cli_service_impl_logger().debug_ui("Exporting stored variables for retest");
    std::string variables_path = export_stored_values_to_json(*stored_values, test_cases_path_);
    variables_file.emplace(variables_path);
    quorvelta_cli_service_impl_logger().debug_ui("Stored variables exported to: {}", variables_path);
    command += " --variables-path " + variables_path;
    argv.insert(argv.end(), {"--variables-path", variables_path});
  }

  quorvelta_cli_service_impl_logger().debug_ui("Retesting with command: {}.",
                                               utils::sanitize_command_for_logging(command));
  return run_and_judge(std::move(argv), command);
}

bool QuorveltaCliServiceImpl::run_and_judge(std::vector<std::string> argv, const std::string& command) {
  auto runner = script_runner_factory_.create_command_runner(std::move(argv), command);
  try {
    runner->run();
  } catch (const std::exception& e) {
    // A tool that never ran has passed nothing.
    if (!runner->start_failed()) throw;
    // Only a failed start is handled here; any other exception has been passed on. The method goes
    // on so that whatever the log holds is still logged before it returns true.
    quorvelta_cli_service_impl_logger().warning("Could not start the test runner: {}", e.what());
  }

  // The markers are looked for in the whole log, read in pieces; what is
  // logged of it is its end.
  bool failed = false;
  // The last argument is 33 - 1 = 32: a marker cut by a piece boundary has at most 32 characters
  // in front of it, so an overlap of that size is enough to find it. Once failed is set, later
  // pieces are not searched.
  const std::string output = utils::get_log_file_end(
      *runner->get_log_file_path(), utils::LOG_END_BYTES,
      [&](std::string_view piece) { failed = failed || has_error(piece); }, kLongestMarker - 1);
  quorvelta_cli_service_impl_logger().debug("Retest output: {}", output);
  if (runner->start_failed()) return true;
  // Checked after the markers, and able only to turn a pass into a failure. An ordinary exit code
  // does not change the verdict taken from the log.
  if (auto status = runner->exit_status(runner->timeout()); status && status->signal) {
    // Killed before it could report: its verdict is unknown, so it did not pass.
    quorvelta_cli_service_impl_logger().warning("The test runner was ended by {}", status->describe());
    failed = true;
  }
  return failed;
}

}  // namespace rirorer::services::quorvelta
