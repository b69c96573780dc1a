// The run-instruction detection over a real runner-project folder: the fake
// coding agent writes the result file (or leaves one already there), and the
// node's answer, its log lines and the file's fate are checked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/graph/state.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"
#include "testing/support/process/unprivileged_child.hpp"
#include "testing/workflow/customer_project_manager/project_test_support.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/repo/detect_run_instructions_node.hpp"
#include "workflow/prompts/prompts_md/prompt_templates.hpp"

namespace rirorer::workflow::node_action {
namespace {

namespace fs = std::filesystem;
using customer_project_manager::CustomerProjectsManager;
using rirorer::testing::FakeRirorerAgent;
using rirorer::testing::LogCapture;
using rirorer::testing::LoggedLine;
using process::testing::as_unprivileged_user;
using Keys = std::vector<std::string>;

// The logger whose lines are captured; the expected lists below are complete for it, so an added
// log line in the node needs a change here.
constexpr const char* kDetectionLogger = "rirorer.workflow.node_action.repo.detect_run_instructions_node";
constexpr const char* kDetectionStart = "Invoking AI to detect run instructions in the repository...";
constexpr const char* kDetectionNone = "No run instructions detected.";
constexpr const char* kDetectionFound = "Run instructions detected.";

// Makes the folder first, as a new project has none for the result file. Binary mode keeps CR LF
// and invalid bytes as given, and an existing file is overwritten.
void write_detection_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// What the manager offers as the runner project: a real folder, a path that turns out to be a
// regular file, or no project at all.
enum class DetectionRunner { folder, file, none };
// What lies at the result file's path before the agent gets to run.
enum class DetectionBefore { nothing, stale_file, folder_in_place, unreadable_file };

// The detection prompt's template, copied from the build tree into `folder`:
// the unprivileged user of the permission cases may not reach the build tree
// (a checkout below /root or a `mktemp -d` folder).
fs::path copy_detection_template(const fs::path& folder) {
  const std::string name = "detect_run_instructions_prompt.md";
  const fs::path copy = folder / "prompts_md";
  fs::create_directories(copy);
  fs::copy_file(prompts::PromptTemplates::installed().prompts_md_dir() / name, copy / name);
  return copy;
}

// A task whose runner project is a real folder (or a file, or missing).
struct DetectionRun {
  // The project and the templates are initialised from this member, so it has to be declared
  // first.
  customer_project_manager::testing::ProjectParts parts;
  std::shared_ptr<customer_project_manager::CustomerProject> project = parts.project();
  std::shared_ptr<FakeRirorerAgent> agent = std::make_shared<FakeRirorerAgent>();
  const prompts::PromptTemplates templates{copy_detection_template(parts.dir.path())};

  // For the file case the project is built as usual and its folder then swapped for a regular
  // file, so the project still reports a path, but one that is no folder.
  explicit DetectionRun(DetectionRunner runner = DetectionRunner::folder) : runner_(runner) {
    // The folders must let "nobody" through for the permission cases.
    fs::permissions(parts.dir.path(), fs::perms::all, fs::perm_options::add);
    if (runner == DetectionRunner::file) {
      // A file cannot be written where a folder stands, so the folder goes first.
      fs::remove_all(project_path());
      write_detection_file(project_path(), "not a folder\n");
    }
  }
  std::string project_path() const { return project->project_path(); }
  std::string result_file() const { return project_path() + "/pelverin/RUN_INSTRUCTIONS_RESULT.md"; }
  // The agent writes the result file during its run.
  void agent_writes(const std::string& bytes) {
    // Nothing is written yet: the callback runs when the node calls the agent. It holds a pointer
    // to this object, which must therefore stay where it is until the run is over.
    agent->on_run = [this, bytes](const data::Prompt&) { write_detection_file(result_file(), bytes); };
  }
  // Starts from an empty state, so the answer can come only from the result file. In the none case
  // the manager still lists the project but has no runner project to give.
  FixTaskState invoke() {
    auto manager = std::make_shared<CustomerProjectsManager>(parts.dir.str(), std::vector{project},
                                                             runner_ == DetectionRunner::none ? nullptr : project);
    return DetectRunInstructionsNode(agent, manager, templates).invoke(FixTaskState{});
  }

 private:
  DetectionRunner runner_;
};

// The defaults describe the plain case: a folder, no file beforehand, a working agent that writes
// nothing, and no instructions found. A row names just what differs, and must name it in the order
// of declaration, as designated initialisers require.
struct DetectionCase {
  const char* name;
  DetectionRunner runner = DetectionRunner::folder;
  DetectionBefore before = DetectionBefore::nothing;
  // An empty string and no value differ: the first makes an empty file that the node then deletes,
  // the second makes no file.
  std::optional<std::string> written;  // what the agent writes, if anything
  bool agent_fails = false;
  // The expected lines; "{path}" stands for the result file's path.
  std::vector<LoggedLine> lines;
  // Separate from the text below, because the marker alone means found with empty instructions.
  bool has_run_instructions = false;
  std::string run_instructions_md;
  // False where there is no project folder: the node then answers without asking the agent.
  bool agent_runs = true;
  bool file_stays = false;  // the stale file is still there afterwards
};

// Replaces each "{path}", six characters long, until none is left; the line for an unreadable file
// has two. The search starts over from the beginning each time, so a path containing the
// placeholder itself would never let the loop end.
std::string with_result_path(std::string text, const std::string& path) {
  for (std::size_t at; (at = text.find("{path}")) != std::string::npos;) text.replace(at, 6, path);
  return text;
}

// This and the next three lines are copied into the table of cases, so they must stay above it:
// objects at namespace scope are initialised in the order they are defined in the file.
const LoggedLine kDetectionStartLine{logging::INFO_UI, kDetectionStart};
const LoggedLine kDetectionDeleted{logging::DEBUG_UI, "Deleted {path}"};
const LoggedLine kDetectionNoneLine{logging::INFO_UI, kDetectionNone};
const LoggedLine kDetectionFoundLine{logging::INFO_UI, kDetectionFound};

// Repeats a whole string, which the cut at 50 needs because its character takes two bytes. Ten x
// and fifty of them make 60 code points in 110 bytes; the log shows ten x and forty of them, 50
// code points in 90 bytes.
std::string copies_of(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Comes after the "Deleted" line in the rows: the file is read and removed first, and its text
// judged afterwards.
LoggedLine unexpected_first_line(const std::string& shown) {
  return {logging::DEBUG_UI, "Unexpected first line in {path}: " + shown};
}

// The first line decides. Stripped of surrounding spaces and tabs it must equal a marker exactly,
// so lower case, a trailing colon or a byte-order mark make it unexpected. The rest is the
// instructions: CR LF and lone CR become LF, and outer blank lines go while inner ones and
// indentation stay. For invalid bytes, \xFF and \xFE give one replacement character each, while
// the unfinished sequence \xE2\x82 gives one for both bytes.
const std::vector<DetectionCase> kDetectionCases = {
    {.name = "no result file", .lines = {kDetectionStartLine, kDetectionNoneLine}},
    {.name = "an empty file", .written = "", .lines = {kDetectionStartLine, kDetectionDeleted, kDetectionNoneLine}},
    {.name = "the nothing-detected marker ignores what follows",
     .written = "NOTHING_DETECTED\nnpm start\n",
     .lines = {kDetectionStartLine, kDetectionDeleted, kDetectionNoneLine}},
    {.name = "the found marker alone",
     .written = "RUN_INSTRUCTIONS_FOUND",
     .lines = {kDetectionStartLine, kDetectionDeleted, kDetectionFoundLine},
     .has_run_instructions = true},
    {.name = "the found marker between spaces, ending in CR LF",
     .written = " \t RUN_INSTRUCTIONS_FOUND  \r\nnpm start\r\n",
     .lines = {kDetectionStartLine, kDetectionDeleted, kDetectionFoundLine},
     .has_run_instructions = true,
     .run_instructions_md = "npm start"},
    {.name = "the marker in lower case",
     .written = "run_instructions_found\nnpm start\n",
     .lines = {kDetectionStartLine, kDetectionDeleted, unexpected_first_line("run_instructions_found"), kDetectionNoneLine}},
    {.name = "the marker followed by a colon",
     .written = "RUN_INSTRUCTIONS_FOUND:\nnpm start\n",
     .lines = {kDetectionStartLine, kDetectionDeleted, unexpected_first_line("RUN_INSTRUCTIONS_FOUND:"), kDetectionNoneLine}},
    {.name = "a byte-order mark is kept",
     .written = "\xEF\xBB\xBFRUN_INSTRUCTIONS_FOUND\nnpm start\n",
     .lines = {kDetectionStartLine, kDetectionDeleted, unexpected_first_line("\xEF\xBB\xBFRUN_INSTRUCTIONS_FOUND"), kDetectionNoneLine}},
    {.name = "one lone line break",
     .written = "\n",
     .lines = {kDetectionStartLine, kDetectionDeleted, unexpected_first_line(""), kDetectionNoneLine}},
    {.name = "CR LF Markdown keeps its inner blank lines and drops the outer ones",
     .written = "RUN_INSTRUCTIONS_FOUND\r\n\r\n\r\n# Run\r\n\r\n    npm install\r\n    npm start\r\n\r\n\r\n",
     .lines = {kDetectionStartLine, kDetectionDeleted, kDetectionFoundLine},
     .has_run_instructions = true,
     .run_instructions_md = "# Run\n\n    npm install\n    npm start"},
    {.name = "lone CRs end lines too",
     .written = "RUN_INSTRUCTIONS_FOUND\rmake\rmake run\r",
     .lines = {kDetectionStartLine, kDetectionDeleted, kDetectionFoundLine},
     .has_run_instructions = true,
     .run_instructions_md = "make\nmake run"},
    {.name = "a 60-character line 1 is cut to 50 code points",
     .written = std::string(10, 'x') + copies_of("\xC3\xA9", 50) + "\nrest\n",
     .lines = {kDetectionStartLine, kDetectionDeleted, unexpected_first_line(std::string(10, 'x') + copies_of("\xC3\xA9", 40)), kDetectionNoneLine}},
    {.name = "invalid bytes are read as replacement characters",
     .written = "RUN_INSTRUCTIONS_FOUND\nport \xFF\xFE 8080 \xE2\x82\n",
     .lines = {kDetectionStartLine, kDetectionDeleted, kDetectionFoundLine},
     .has_run_instructions = true,
     .run_instructions_md = "port \xEF\xBF\xBD\xEF\xBF\xBD 8080 \xEF\xBF\xBD"},
    {.name = "an unreadable file is removed and counts as none",
     .before = DetectionBefore::unreadable_file,
     .lines = {kDetectionStartLine,
               {logging::WARN_UI, "Could not read {path}: Cannot open '{path}': Permission denied"},
               kDetectionDeleted,
               kDetectionNoneLine}},
    {.name = "a folder in the file's place is no file",
     .before = DetectionBefore::folder_in_place,
     .lines = {kDetectionStartLine, kDetectionNoneLine},
     .file_stays = true},
    {.name = "a file left from an earlier run is taken as this run's answer",
     .before = DetectionBefore::stale_file,
     .lines = {kDetectionStartLine, kDetectionDeleted, kDetectionFoundLine},
     .has_run_instructions = true,
     .run_instructions_md = "stale"},
    {.name = "a project path that is a file",
     .runner = DetectionRunner::file,
     .lines = {{logging::DEBUG_UI, "No project_path or not a directory; treating as no run instructions"}},
     .agent_runs = false},
    {.name = "no runner project",
     .runner = DetectionRunner::none,
     .before = DetectionBefore::stale_file,
     .lines = {{logging::DEBUG_UI, "No project_path or not a directory; treating as no run instructions"}},
     .agent_runs = false,
     .file_stays = true},
    {.name = "an agent that raises leaves the file",
     .before = DetectionBefore::stale_file,
     .agent_fails = true,
     .lines = {kDetectionStartLine,
               {logging::ERROR_UI, "Detect run instructions agent failed: model unreachable"}},
     .file_stays = true},
};

void prepare_detection(DetectionRun& run, const DetectionCase& c) {
  // Arms the agent's callback alone; the cases below put their file in place at once, before the
  // run.
  if (c.written) run.agent_writes(*c.written);
  // Makes the agent raise with this text, which must turn up at the end of the logged error line.
  if (c.agent_fails) run.agent->failure = "model unreachable";
  // With a regular file as the project path, no folder for the result file can be made below it.
  if (c.runner == DetectionRunner::file) return;
  switch (c.before) {
    case DetectionBefore::nothing:
      break;
    case DetectionBefore::stale_file:
      write_detection_file(run.result_file(), "RUN_INSTRUCTIONS_FOUND\nstale\n");
      // The agent writes nothing in the rows that use this, so an answer of "stale" shows that the
      // node reads the file without asking who wrote it.
      break;
    case DetectionBefore::folder_in_place:
      fs::create_directories(run.result_file());
      break;
    case DetectionBefore::unreadable_file:
      write_detection_file(run.result_file(), "RUN_INSTRUCTIONS_FOUND\nsecret\n");
      // Done after writing, since an ordinary user could not open the file any more.
      fs::permissions(run.result_file(), fs::perms::none);
      // Its folder lets the unprivileged user remove it.
      fs::permissions(fs::path(run.result_file()).parent_path(), fs::perms::all);
      break;
  }
}

// Runs the node and checks its answer, its log lines, the agent's call and
// the file's fate.
void expect_detection_answer(DetectionRun& run, const DetectionCase& c) {
  LogCapture log(kDetectionLogger);
  const FixTaskState update = run.invoke();

  // Both fields must be set even when nothing was found, and no other field may be. An agent that
  // fails gives the same two fields.
  EXPECT_EQ(graph::keys_present(update), (Keys{"repo_run_instructions_md", "repo_has_run_instructions"}));
  EXPECT_EQ(update.repo_has_run_instructions, c.has_run_instructions);
  EXPECT_EQ(update.repo_run_instructions_md, c.run_instructions_md);
  std::vector<LoggedLine> expected;
  // The folder differs from run to run, so the real path is filled in just before comparing.
  for (const LoggedLine& line : c.lines) expected.push_back({line.level, with_result_path(line.message, run.result_file())});
  // Compares the full list with its levels, so the order of start, deletion and answer is checked
  // too.
  EXPECT_EQ(log.logged_lines(), expected);

  // An ASSERT, as the lines below read calls[0] and must not run on an empty list.
  ASSERT_EQ(run.agent->calls.size(), c.agent_runs ? 1u : 0u);
  if (c.agent_runs) {
    EXPECT_EQ(run.agent->calls[0].prompt.name, "DETECT_RUN_INSTRUCTIONS");
    EXPECT_FALSE(run.agent->calls[0].run.pelverin_changes_allowed) << "the agent folder stays protected";
    EXPECT_EQ(run.agent->calls[0].run.modify_files_strategy, state::RirorerAgentModifyFileStrategy::MODIFY_ALL_FILES);
  }
  // Below a regular file there can be no result file, so its fate is not checked in that case.
  if (c.runner != DetectionRunner::file) {
    EXPECT_EQ(fs::exists(run.result_file()), c.file_stays);
  }
}

TEST(DetectRunInstructionsNode, AnswersFromTheResultFileAndRemovesIt) {
  for (const DetectionCase& c : kDetectionCases) {
    // The cases share one test, so this adds the row's name to each failure message.
    SCOPED_TRACE(c.name);
    // A new project folder for each row, so that a file left by one case cannot become the stale
    // answer of the next.
    DetectionRun run(c.runner);
    prepare_detection(run, c);
    // Permissions do not bind the superuser (CI runs the tests as root).
    if (c.before == DetectionBefore::unreadable_file) as_unprivileged_user([&] { expect_detection_answer(run, c); });
    else expect_detection_answer(run, c);
  }
}

// The answer has been read before the deletion is tried, so a refused deletion costs a log line
// and not the instructions.
TEST(DetectRunInstructionsNode, AFileThatCannotBeRemovedIsStillTheAnswer) {
  DetectionRun run;
  write_detection_file(run.result_file(), "RUN_INSTRUCTIONS_FOUND\nmake run\n");
  const fs::path folder = fs::path(run.result_file()).parent_path();
  // Read and search permission let the node find and open the file. Removing it needs write
  // permission on the folder, which is left out for everyone.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const std::string path = run.result_file();

  // The superuser could delete the file in spite of the folder's permissions, so the node has to
  // run as an ordinary user for the refusal to happen.
  as_unprivileged_user([&] {
    LogCapture log(kDetectionLogger);
    const FixTaskState update = run.invoke();
    EXPECT_EQ(update.repo_has_run_instructions, true);
    EXPECT_EQ(update.repo_run_instructions_md, "make run");
    // The failed deletion is logged twice: a short line at the operator's level and one with the
    // system's reason at DEBUG.
    EXPECT_EQ(log.logged_lines(), (std::vector<LoggedLine>{
                                      {logging::INFO_UI, kDetectionStart},
                                      {logging::DEBUG_UI, "Could not delete " + path},
                                      {logging::DEBUG, "Could not delete " + path + ": Permission denied"},
                                      {logging::INFO_UI, kDetectionFound},
                                  }));
  });

  // Gives the owner write permission back; without it a test not run as root could not clear the
  // folder away afterwards.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_TRUE(fs::exists(path));
}

TEST(DetectRunInstructionsNode, AMissingTemplateReachesTheCallerBeforeTheAgentRuns) {
  DetectionRun run;
  // Points at a folder that does not exist, so loading the prompt fails while the project itself
  // is in order.
  const prompts::PromptTemplates none(run.parts.dir.path() / "no-templates");
  LogCapture log(kDetectionLogger);
  // Built here because DetectionRun::invoke() would pass its own, working templates.
  const auto manager =
      std::make_shared<CustomerProjectsManager>(run.parts.dir.str(), std::vector{run.project}, run.project);
  // The error leaves the node as it is. An agent failure, by contrast, is turned into the answer
  // that no instructions were found.
  EXPECT_THROW(DetectRunInstructionsNode(run.agent, manager, none).invoke(FixTaskState{}), core::InvalidValueError);
  EXPECT_TRUE(run.agent->calls.empty());
  // Even the start line is missing, so the template is loaded before the node announces the
  // agent's run.
  EXPECT_TRUE(log.logged_lines().empty());
}

}  // namespace
}  // namespace rirorer::workflow::node_action
