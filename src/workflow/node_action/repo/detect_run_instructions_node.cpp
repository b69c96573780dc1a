/*
 * Asks the coding agent whether the runner project explains how to run itself, and turns the file
 * the agent leaves behind into a state update. The invoke method checks the project folder, builds
 * the prompt, runs the agent and only then looks for the result file. Reading, removing and
 * interpreting are separate steps, so the file is gone before its text is judged. The file is the
 * only channel back: what execute returns is not used.
 */
#include "workflow/node_action/repo/detect_run_instructions_node.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/paths.hpp"
#include "utils/pelverin_folders.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

namespace rirorer::workflow::node_action {
namespace {

namespace fs = std::filesystem;

constexpr logging::FileLogger<"rirorer.workflow.node_action.repo.detect_run_instructions_node">
    detect_run_instructions_node_logger{};

// The longest part of an unexpected line 1 that the log shows, in code points.
constexpr std::size_t kShownFirstLineChars = 50;

// The defaults are the negative answer, so returning {} anywhere below means that no instructions
// were found.
struct ResultFileAnswer {
  bool found = false;
  std::string content;
};

// The project path as given, joined with the agent folder and the file name.
std::string result_file_path(const std::string& project_path) {
  // Avoids a doubled slash: "/srv/app" gets one added, "/srv/app/" does not. An empty path would
  // give a relative name, but invoke turns that case away earlier.
  const std::string separator = project_path.empty() || project_path.back() == '/' ? "" : "/";
  return project_path + separator + std::string(utils::PELVERIN_REPO_FOLDER) + "/" +
         std::string(prompts::RUN_INSTRUCTIONS_RESULT_FILENAME);
}

// The error code overload keeps a failed lookup from throwing; such a path simply counts as not a
// regular file.
bool is_regular_file(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Removes the file whatever it held; a failure is only logged.
void remove_result_file(const std::string& path) {
  auto& log = detect_run_instructions_node_logger();
  if (!is_regular_file(path)) {
    log.debug_ui("{} does not exist", path);
    return;
  }
  // Removal must not throw, since the text has already been read and its answer should still reach
  // the caller.
  std::error_code error;
  fs::remove(path, error);
  if (!error) {
    log.debug_ui("Deleted {}", path);
    return;
  }
  log.debug_ui("Could not delete {}", path);
  log.debug("Could not delete {}: {}", path, error.message());
}

// The answer of a file's text: its line 1 decides, the Markdown follows it.
ResultFileAnswer interpret(const std::string& path, const std::string& text) {
  if (text.empty()) return {};
  const std::size_t line_end = text.find('\n');
  const std::string first_line =
      core::py_strip(std::string_view(text).substr(0, line_end == std::string::npos ? text.size() : line_end + 1));
  if (first_line == prompts::RUN_INSTRUCTIONS_FOUND_MARKER) {
    // Without a line break there is nothing after the marker, and found is then true with empty
    // content. With "<marker>\n\n# Run\n" the rest is "\n# Run\n", which strips to "# Run".
    // Callers must go by the flag, not by the text.
    const std::string_view rest = line_end == std::string::npos ? "" : std::string_view(text).substr(line_end + 1);
    return {.found = true, .content = core::py_strip(rest)};
  }
  if (first_line == prompts::NOTHING_DETECTED_MARKER) return {};
  detect_run_instructions_node_logger().debug_ui("Unexpected first line in {}: {}", path,
                                                 core::cut_code_points(first_line, kShownFirstLineChars));
  return {};
}

// Reads, interprets and removes the result file the agent left.
ResultFileAnswer _read_result_file(const std::string& project_path) {
  const std::string path = result_file_path(project_path);
  if (!is_regular_file(path)) return {};
  // Stays empty when reading throws, which keeps an unreadable file apart from one that was read
  // and is empty.
  std::optional<std::string> text;
  try {
    text = utils::get_file_content_replacing_errors(path);
  } catch (const std::exception& error) {
    detect_run_instructions_node_logger().warn_ui("Could not read {}: {}", path, error.what());
  }
  // Placed after the try block so that an unreadable file is removed too and cannot be taken for
  // the answer of a later run.
  remove_result_file(path);
  if (!text) return {};
  return interpret(path, *text);
}

bool is_folder(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_directory(path, error);
}

// Sets both keys each time, so a negative answer also overwrites instructions that an earlier step
// may have left in the state.
FixTaskState answer(bool found, std::string content) {
  FixTaskState update;
  update.repo_run_instructions_md = std::move(content);
  update.repo_has_run_instructions = found;
  return update;
}

}  // namespace

FixTaskState DetectRunInstructionsNode::invoke(const FixTaskState&, const graph::RunConfig&) {
  auto& log = detect_run_instructions_node_logger();
  const auto& runner = customer_projects_manager->runner_project();
  // A copy, so the path does not depend on the runner project while the agent works.
  const std::string project_path = runner ? runner->project_path() : "";
  if (!is_folder(project_path)) {
    log.debug_ui("No project_path or not a directory; treating as no run instructions");
    return answer(false, "");
  }
  // Built outside the try block on purpose: an error here is passed to the caller, while an agent
  // failure below becomes a negative answer.
  const data::Prompt prompt = prompts::build_detect_run_instructions_prompt(project_path, templates);
  log.info_ui("Invoking AI to detect run instructions in the repository...");
  try {
    rirorer_agent->execute(prompt);
  } catch (const std::exception& error) {
    log.error_ui("Detect run instructions agent failed: {}", error.what());
    return answer(false, "");
  }
  ResultFileAnswer result = _read_result_file(project_path);
  if (result.found) log.info_ui("Run instructions detected.");
  else log.info_ui("No run instructions detected.");
  return answer(result.found, std::move(result.content));
}

}  // namespace rirorer::workflow::node_action
