// The coding agent's answers to review comments: the skip without threads,
// the strict check of the replies file after each run, the re-prompts with
// the check's text, and the failure once the re-prompts are used up.
#include "workflow/node_action/repo/fix_pr_comments_node.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/git/helper/github_comments_api_handler.hpp"
#include "support/core/errors.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/node_action/repo/pr_comments_replies_helper.hpp"
#include "workflow/node_action/repo/review_context.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

using testing::context_with_threads;
using rirorer::testing::FakeRirorerAgent;
using rirorer::testing::LogCapture;
using rirorer::testing::LoggedLine;
using rirorer::testing::TempDir;
using ::testing::HasSubstr;

// Runs FixPrCommentsNode with a fake agent that writes the replies file into a temporary
// directory, then checks the agent's calls, the returned state and the log. A test scripts the
// fake's runs, fills a FixTaskState and calls invoke. One table covers states without threads,
// where the agent must stay idle, and another the loop of run, check and re-prompt. The last tests
// cover the permission flag handed to the agent and a first run that throws.
constexpr std::string_view kFixPrCommentsLogger = "rirorer.workflow.node_action.repo.fix_pr_comments_node";
constexpr int DEBUG_LEVEL = logging::DEBUG_UI;
constexpr int WARN_LEVEL = logging::WARN_UI;
const std::string REPLIES_FILE = ".pelverin/pr_comments_replies.jsonl";
const std::string VALID = R"({"comment_id": 7, "repo_name": "acme/api", "reply_type": "fix_implemented", "message": "Renamed"})";

// What the agent's k-th run leaves in the replies file: a line that fails
// the strict check and names line k + 1.
std::string broken_after_run(int k) { return std::string(k, '\n') + R"({"comment_id": 7})"; }
std::string broken_error(int k) {
  return "Line " + std::to_string(k + 1) + ": Missing required fields: ['repo_name', 'reply_type', 'message']";
}

std::string quoted_type(std::string_view type) { return "`" + std::string(type) + "`"; }


class FixPrComments : public ::testing::Test {
 protected:
  // The agent writes files[k] on its k-th run (the last one from then on).
  void agent_writes(std::vector<std::string> files) {
    agent->on_run = [this, files = std::move(files)](const data::Prompt&) {
      // This relies on the fake recording a call before on_run is called, so the count starts at
      // 1. With two files, run 1 takes index min(1, 2) - 1 = 0, and runs 2 and 3 both take index
      // 1. An empty list would make the index wrap around and at() throw.
      dir.write(REPLIES_FILE, files.at(std::min(agent->calls.size(), files.size()) - 1));
    };
  }
  // Each call gets a new node around the shared fake and paths, so nothing kept inside a node
  // carries over.
  FixTaskState invoke(const FixTaskState& state) { return FixPrCommentsNode(agent, paths).invoke(state); }

  // Must stay above `paths`, whose initializer reads it, because members are built in the order of
  // declaration.
  TempDir dir;
  std::shared_ptr<const PathManager> paths =
      std::make_shared<PathManager>(dir.str(), (dir.path() / "run.log").string());
  std::shared_ptr<FakeRirorerAgent> agent = std::make_shared<FakeRirorerAgent>();
  LogCapture log{kFixPrCommentsLogger, logging::DEBUG, rirorer::testing::Propagation::stop};
};

// ---- skipped without threads ----

struct SkipCase {
  std::string name;
  // Keeps two kinds of absence apart: no value leaves the state's field unset, while a null
  // pointer sets it to nothing. Both must lead to the skip.
  std::optional<state::RirorerContextPtr> context;
};
// GoogleTest finds this by argument lookup and prints the case name in a failure message instead
// of the raw bytes of the struct.
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class FixPrCommentsSkip : public FixPrComments, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(FixPrCommentsSkip, WarnsAndLeavesTheAgentAlone) {
  FixTaskState state;
  state.rirorer_context = GetParam().context;
  EXPECT_EQ(invoke(state), FixTaskState{});
  EXPECT_TRUE(agent->calls.empty());
  // The whole log is compared, so any further line, such as one from the validation, fails the
  // test.
  EXPECT_EQ(log.logged_lines(),
            (std::vector<LoggedLine>{
                {DEBUG_LEVEL, "Starting Fix PR Comments with validation loop"},
                {WARN_LEVEL, "No github_comment_tree or root comments found in rirorer context, skipping PR comments fix"}}));
}

INSTANTIATE_TEST_SUITE_P(Table, FixPrCommentsSkip,
                         ::testing::Values(SkipCase{"NoContextKey", std::nullopt},
                                           SkipCase{"NullContext", state::RirorerContextPtr()},
                                           SkipCase{"ContextWithoutTree",
                                                    std::make_shared<state::RirorerContext>(
                                                        0, "issue", std::vector<data::AffectedTestCase>{},
                                                        std::vector<data::Error>{}, "", data::RepoDict<std::string>{})},
                                           SkipCase{"TreeWithoutThreads", context_with_threads({})}),
                         [](const auto& info) { return info.param.name; });

// ---- the check and its re-prompts ----

struct LoopCase {
  std::string name;
  std::vector<std::string> files;  // what each run leaves, the last one repeated
  // Counts the first run as well as the re-prompts.
  std::size_t runs;
  std::vector<LoggedLine> warnings;
  // The text of the expected exception, which must also be the one line at error level; no value
  // where the loop ends with a valid file.
  std::optional<std::string> failure;
};
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class FixPrCommentsLoop : public FixPrComments, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(FixPrCommentsLoop, RepromptsWithEachCheckTextUntilValidOrThreeRetries) {
  const LoopCase& c = GetParam();
  agent_writes(c.files);
  FixTaskState state;
  state.rirorer_context = context_with_threads({7, 8});
  state.pelverin_changes_allowed = true;

  if (c.failure) {
    // A plain try block is used because the text is compared too, and FAIL ends the test if invoke
    // returns. An exception of another type is not caught here and is reported by GoogleTest.
    try {
      invoke(state);
      FAIL() << "no exception";
    } catch (const core::InvalidValueError& error) {
      EXPECT_EQ(std::string(error.what()), *c.failure);
    }
    EXPECT_EQ(log.messages(logging::ERROR), std::vector<std::string>{*c.failure});
  } else {
    EXPECT_EQ(invoke(state), FixTaskState{});
    EXPECT_TRUE(log.messages(logging::ERROR).empty());
  }

  // An assertion that stops the test, because the loop below indexes calls up to `runs`.
  ASSERT_EQ(agent->calls.size(), c.runs);
  EXPECT_EQ(agent->calls[0].prompt.name, "FIX_PR_COMMENTS_PROMPT");
  for (std::size_t k = 0; k < c.runs; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(agent->calls[k].run.pelverin_changes_allowed);
    EXPECT_EQ(agent->calls[k].run.modify_files_strategy, state::RirorerAgentModifyFileStrategy::MODIFY_ALL_FILES);
    EXPECT_FALSE(agent->calls[k].run.pr_committed_files);
    // Every prompt states the line format and the reply types the check holds to.
    EXPECT_THAT(agent->calls[k].prompt.content, HasSubstr("exactly one JSON object on each"));
    for (std::string_view type : REPLY_TYPES) EXPECT_THAT(agent->calls[k].prompt.content, HasSubstr(quoted_type(type)));
    if (k == 0) continue;
    EXPECT_EQ(agent->calls[k].prompt.name, "FIX_PR_COMMENTS_VALIDATION_ERRORS");
    EXPECT_THAT(agent->calls[k].prompt.content, HasSubstr(broken_error(static_cast<int>(k))));
  }
  std::vector<LoggedLine> warnings;
  for (const LoggedLine& line : log.logged_lines())
    if (line.level == WARN_LEVEL) warnings.push_back(line);
  EXPECT_EQ(warnings, c.warnings);
  const std::vector<std::string> progress = log.messages(logging::DEBUG_UI);
  EXPECT_EQ(progress.front(), "Starting Fix PR Comments with validation loop");
  // The line appears once for the whole loop, not once for each run. When the retries are used up
  // it is also the last progress line, as the warnings and the error go to other levels.
  EXPECT_EQ(std::count(progress.begin(), progress.end(), "Validating PR comments replies JSONL file"), 1);
  EXPECT_EQ(progress.back(), c.failure ? "Validating PR comments replies JSONL file"
                                       : "Successfully validated PR comments replies JSONL file");
}

LoggedLine attempt(int k) {
  return {WARN_LEVEL, "PR comments replies validation failed (attempt " + std::to_string(k) + "/3): " + broken_error(k)};
}

// NeverValid makes 4 runs, the first and 3 re-prompts, but gives only 3 warnings: the fourth
// failure becomes the exception, whose text carries broken_error(4).
INSTANTIATE_TEST_SUITE_P(
    Table, FixPrCommentsLoop,
    ::testing::Values(
        LoopCase{"ValidAtOnce", {VALID}, 1, {}, std::nullopt},
        LoopCase{"ValidAfterTwoReprompts", {broken_after_run(1), broken_after_run(2), VALID}, 3,
                 {attempt(1), attempt(2)}, std::nullopt},
        LoopCase{"NeverValid", {broken_after_run(1), broken_after_run(2), broken_after_run(3), broken_after_run(4)}, 4,
                 {attempt(1), attempt(2), attempt(3)},
                 "PR comments replies validation failed after 3 retries. Error: " + broken_error(4)}),
    [](const auto& info) { return info.param.name; });

TEST_F(FixPrComments, AgentRunsWithoutPelverinChangesWhenTheStateDoesNotAllowThem) {
  // The first file is broken on purpose, so that the flag is checked on a re-prompted run as well
  // as on the first.
  agent_writes({broken_after_run(1), VALID});
  FixTaskState state;
  state.rirorer_context = context_with_threads({7});
  EXPECT_EQ(invoke(state), FixTaskState{});
  ASSERT_EQ(agent->calls.size(), 2u);
  for (const auto& call : agent->calls) EXPECT_FALSE(call.run.pelverin_changes_allowed);
}

TEST_F(FixPrComments, AFailingFirstRunLeavesTheFileUnchecked) {
  agent->failure = "Failed to generate changes: boom";
  FixTaskState state;
  state.rirorer_context = context_with_threads({7});
  EXPECT_THROW(invoke(state), core::Error);
  EXPECT_EQ(agent->calls.size(), 1u);
  // The start line alone shows that the agent's error leaves the node before any validation
  // begins.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Starting Fix PR Comments with validation loop"});
}

}  // namespace
}  // namespace rirorer::workflow::node_action
