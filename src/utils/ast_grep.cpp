#include "utils/ast_grep.hpp"

#include "support/core/json_parse.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "support/process/process.hpp"
#include "utils/worker_credentials.hpp"

namespace rirorer::utils {
namespace {

constexpr logging::FileLogger<"rirorer.utils.ast_grep"> ast_grep_logger{};

std::string program_missing_message() {
  return "ast-grep binary not found in venv; ensure `ast-grep-cli` is installed. Refer to " +
         std::string(AST_GREP_SKILL_PATH) + ".";
}

// The standard output of one run, or nothing when the run failed (warned).
std::optional<std::string> run_once(const std::string& program, const std::string& pattern, std::string_view lang,
                                    const std::filesystem::path& root, std::chrono::nanoseconds timeout) {
  process::SpawnOptions options{
      .argv = {program, "run", "--pattern", pattern, "--lang", std::string(lang), "--json", root.string()}};
  options.group = process::GroupMode::NewSession;
  std::string failure;
  try {
    // It reads the customer's files (and a project's own ast-grep settings).
    auto result = process::run(without_worker_credentials(std::move(options)), timeout);
    if (!result.timed_out) return std::move(result.stdout_text);
    failure = "timed out after " +
              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()) + " ms";
  } catch (const core::OSError& error) {
    failure = error.what();
  }
  ast_grep_logger().warn_ui("ast-grep run failed for lang={} root={}: {}", lang, root.string(), failure);
  return std::nullopt;
}

// Appends a record for every object of the output's array; anything else in
// the output adds nothing.
void collect_matches(std::string_view output, std::string_view lang, const std::string& pattern,
                     std::vector<core::Json>& out) {
  const std::string text = core::py_strip(output);
  if (text.empty()) return;
  const core::Json document = core::parse_json_or_discarded(text);
  if (!document.is_array()) return;  // also what a parse failure gives (discarded)
  for (const auto& element : document) {
    if (!element.is_object()) continue;
    core::Json record = core::Json::object();
    record["lang"] = lang;
    record["pattern"] = pattern;
    record["file"] = element.contains("file") ? element["file"] : core::Json(nullptr);
    record["range"] = element.contains("range") ? element["range"] : core::Json(nullptr);
    out.push_back(std::move(record));
  }
}

}  // namespace

std::vector<core::Json> grep_verify_excluded(const std::filesystem::path& root, const std::vector<std::string>& patterns,
                                             const AstGrepSearch& search) {
  const std::optional<std::string> program = search.locate_program ? search.locate_program() : std::nullopt;
  if (!program || program->empty()) throw LintEnvironmentError(program_missing_message());

  std::vector<core::Json> matches;
  for (const auto& pattern : patterns) {
    if (pattern.empty()) continue;
    for (std::string_view lang : DEFAULT_AST_GREP_LANGS) {
      if (auto output = run_once(*program, pattern, lang, root, search.run_timeout))
        collect_matches(*output, lang, pattern, matches);
    }
  }
  return matches;
}

}  // namespace rirorer::utils
