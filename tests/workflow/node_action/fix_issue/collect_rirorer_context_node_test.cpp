// The context-collection node over a real work directory: its context
// files, the fingerprint that decides whether conflict detection runs
// again, the agent's memory file, the archives and its failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/graph/state.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/hash_generator.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/node_action/fix_issue/collect_rirorer_context_node.hpp"
#include "workflow/node_action/fix_issue/collect_rirorer_context_node_detail.hpp"
#include "services/git/hosting/git_api_service.hpp"
#include "services/git/helper/github_comments_api_handler.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/prompts/repo_instructions_detail.hpp"

namespace rirorer::workflow::node_action {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using rirorer::testing::LoggedLine;

// The tests attach their log capture to this name, so it has to match the name the node logs
// under; otherwise the expected messages would not be found.
constexpr const char* kCollectRirorerContextLogger = "rirorer.workflow.node_action.fix_issue.collect_rirorer_context_node";

// The order matters: present_files reports in this order, and the tests compare its result element
// by element. The list also serves to plant stale files before a pass.
const std::vector<std::string> kContextFiles = {
    "user_context.md", "jira_ticket.md", "repo_instructions.md", "test_cases.md", "errors.md",
    "evidence/screenshots.md", "git_analysis.md", "evidence/code_changes.md", "iteration_context.md",
    "github_comments.md", "context_conflict_inputs.sha256"};

// Walks the fixed list and not the directory, so the result has a stable order, and a file that is
// not on the list goes unnoticed.
std::vector<std::string> present_files(const fs::path& pelverin_dir) {
  std::vector<std::string> out;
  for (const std::string& name : kContextFiles)
    if (fs::exists(pelverin_dir / name)) out.push_back(name);
  return out;
}

// A collector that returns what it is given, or throws, and counts its calls.
class ScriptedCollector final : public ContextCollector {
 public:
  // With a failure text, collect throws it; without one, it returns the patch.
  explicit ScriptedCollector(RirorerContextPatch patch, std::optional<std::string> failure = std::nullopt)
      : patch_(std::move(patch)), failure_(std::move(failure)) {}
  std::string_view class_name() const override { return "ScriptedCollector"; }
  RirorerContextPatch collect(const state::FixIssueGraphState&) override {
    // Counted before the throw, so a failing call counts too, and a count of 0 proves that the
    // collector was not reached.
    ++calls;
    if (failure_) throw core::InvalidValueError(*failure_);
    return patch_;
  }
  // Public, so that a test can read it through its own shared pointer after the node has run.
  int calls = 0;

 private:
  RirorerContextPatch patch_;
  std::optional<std::string> failure_;
};

// The result points to a const task, so a test that needs other user inputs builds a new task and
// puts it into the state. Everything else stays equal between two such tasks, which leaves the
// user inputs as the only difference.
std::shared_ptr<const data::RirorerTask> task(std::optional<data::UserInputs> user_inputs = std::nullopt) {
  auto out = std::make_shared<data::RirorerTask>();
  data::Settings settings;
  settings.allRepoInstructions = "Use tabs.";
  data::RepositoryIntegration api;
  api.repo_name = "team/api";
  api.repo_instructions = "Run lint.";
  settings.repositories = {api};
  out->settings = settings;
  out->userInputs = std::move(user_inputs);
  out->type = data::RirorerTaskType::FIX;
  return out;
}

// Sets the issue description and the task, the two keys whose absence is tested below as a
// KeyError.
FixTaskState minimal_state() {
  FixTaskState state;
  state.issue_description = "The cart is empty";
  state.rirorer_task = task();
  return state;
}

// GoogleTest builds a new fixture for each test, so no files pass from one test to another. Within
// a test they stay, and the tests with several runs depend on that.
class CollectContext : public ::testing::Test {
 protected:
  // Each run builds a new node, so whatever a second run knows about the first must come from the
  // work directory and not from the node object.
  FixTaskState run(const FixTaskState& state, std::vector<ContextCollectorPtr> collectors = {}) {
    return CollectRirorerContextNode(std::move(collectors), paths).invoke(state);
  }
  // The fixture does not create this folder itself, so a test can take its absence as proof that
  // the node wrote nothing.
  fs::path pelverin() const { return dir.path() / "work" / ".pelverin"; }
  std::string read(const std::string& name) const { return dir.read("work/.pelverin/" + name); }

  // Has to be declared before paths: members are initialized in the order of declaration, and the
  // initializer of paths reads dir.
  rirorer::testing::TempDir dir;
  std::shared_ptr<PathManager> paths = std::make_shared<PathManager>(dir.str() + "/work", "");
};

// ---- the node ----

TEST_F(CollectContext, ReturnsItsFourKeysAndSkipsOnlyWhenTheConflictInputsStayTheSame) {
  FixTaskState state = minimal_state();
  // Leftovers of an earlier round of plan linting. They are set so that the reset to 0 and to an
  // empty list can be seen in the result.
  state.plan_lint_retry_count = 3;
  state.plan_lint_violations = std::optional<std::vector<std::string>>(std::vector<std::string>{"old"});

  rirorer::testing::LogCapture log(kCollectRirorerContextLogger);
  const FixTaskState first = run(state);
  // The result is a partial update and not a full state: the issue description and the task that
  // went in are not among its keys.
  EXPECT_THAT(graph::keys_present(first), ElementsAre("rirorer_context", "skip_context_conflict_detection",
                                                      "plan_lint_violations", "plan_lint_retry_count"));
  EXPECT_EQ(first.skip_context_conflict_detection, false);
  EXPECT_EQ(first.plan_lint_retry_count, 0);
  // The outer optional tells whether the key is set, the inner one whether it has a value.
  // Expected is a key that is set, with a list that is there but empty.
  EXPECT_EQ(first.plan_lint_violations, std::optional<std::optional<std::vector<std::string>>>(std::vector<std::string>()));
  EXPECT_EQ((*first.rirorer_context)->issue_description, "The cart is empty");
  EXPECT_THAT(log.messages(), Contains("No previous fingerprint; conflict detection required."));
  EXPECT_THAT(log.messages(), Not(Contains(HasSubstr("will skip AI conflict node"))));

  // The same state again. The first run left its fingerprint on disk, and the new one is equal to
  // it, so detection can be skipped.
  const FixTaskState second = run(state);
  EXPECT_EQ(second.skip_context_conflict_detection, true);
  EXPECT_THAT(log.messages(), Contains("Conflict fingerprint comparison: unchanged"));
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              Contains("Context conflict detection inputs unchanged; will skip AI conflict node."));

  state.issue_description = "Another issue";  // not a conflict input
  EXPECT_EQ(run(state).skip_context_conflict_detection, true);
  // The additional context ends up in user_context.md, which is part of the fingerprint, so
  // detection is required again.
  state.rirorer_task = task(data::UserInputs{.additionalContext = "Use the blue button."});
  EXPECT_EQ(run(state).skip_context_conflict_detection, false);
  // This text is as long as the one before and differs only in its last character, so a comparison
  // by length would miss the change.
  state.rirorer_task = task(data::UserInputs{.additionalContext = "Use the blue buttons"});
  EXPECT_EQ(run(state).skip_context_conflict_detection, false);
  EXPECT_THAT(log.messages(), Contains("Conflict fingerprint comparison: changed"));
}

TEST_F(CollectContext, ALaterCollectorWinsAndAFilledInTicketGoesBackToTheState) {
  RirorerContextPatch first;
  first.first_bad_commit = std::optional<std::string>("abc");
  // The state already has "The cart is empty" as its issue description; the value from the patch
  // must replace it in the context.
  first.issue_description = "from a collector";
  RirorerContextPatch second;
  second.first_bad_commit = std::optional<std::string>("def");
  // The second collector fills in a ticket that the state did not have. It is expected in the
  // update under the ticket key, so that later steps see it too.
  second.normalised_ticket = data::TicketInput{.title = "T", .description = ""};
  const FixTaskState update = run(minimal_state(), {std::make_shared<ScriptedCollector>(first),
                                                    std::make_shared<ScriptedCollector>(second)});
  const state::RirorerContext& context = **update.rirorer_context;
  // Both patches set this field, and they are applied in the order of the list: "abc" first, then
  // "def" over it.
  EXPECT_EQ(context.first_bad_commit, "def");
  EXPECT_EQ(context.issue_description, "from a collector");
  EXPECT_EQ(update.ticket, std::optional<std::optional<data::TicketInput>>(second.normalised_ticket));
  // The file holds the value of the last patch, so the files are written from the merged context.
  EXPECT_EQ(read("git_analysis.md"),
            "# Git Analysis\n\nThe following commit most likely introduced a bug. Please analyze it and suggest a fix "
            "to the code:\n\ndef\n");
}

TEST_F(CollectContext, AFailingCollectorStopsTheNodeBeforeAnythingIsWritten) {
  auto first = std::make_shared<ScriptedCollector>(RirorerContextPatch());
  auto failing = std::make_shared<ScriptedCollector>(RirorerContextPatch(), "no ticket service");
  auto third = std::make_shared<ScriptedCollector>(RirorerContextPatch());
  rirorer::testing::LogCapture log(kCollectRirorerContextLogger);
  // Caught by hand because the title and the reason are checked as well as the type. The FAIL line
  // covers the case that nothing is thrown.
  try {
    run(minimal_state(), {first, failing, third});
    FAIL() << "no failure";
  } catch (const middleware::SystemFailureException& error) {
    EXPECT_EQ(error.title(), "Collect Rirorer Context Failure");
    // The collector throws a plain InvalidValueError; the node wraps it and puts the collector's
    // class_name in front of the original text.
    EXPECT_EQ(error.reason(), "Technical failure while collecting context from ScriptedCollector: no ticket service");
  }
  // The loop ends at the first failure, so collectors later in the list do not run.
  EXPECT_EQ(third->calls, 0);
  EXPECT_THAT(log.logged_lines(),
              Contains(LoggedLine{logging::ERROR_UI, "Error collecting context from ScriptedCollector: no ticket service"}));
  // Not even the folder exists: collecting is finished before the first write, so a failed pass
  // leaves no half-written set of files behind.
  EXPECT_FALSE(fs::exists(pelverin()));
}

TEST_F(CollectContext, AStateWithoutItsRequiredKeysIsALookupError) {
  FixTaskState no_issue = minimal_state();
  no_issue.issue_description.reset();
  FixTaskState no_task = minimal_state();
  no_task.rirorer_task.reset();
  // Each of the two states lacks just one key, so each key is shown to be required on its own.
  for (const FixTaskState& state : {no_issue, no_task}) EXPECT_THROW(run(state), core::KeyError);
  EXPECT_FALSE(fs::exists(pelverin()));
}

TEST_F(CollectContext, ArchivesTheFailedAttemptAfterTestErrorsAndStaleArtifactsAfterChangedInputs) {
  // Called before each run, so that both times there is something to archive.
  auto artifacts = [&] {
    dir.write("work/.pelverin/debug_analysis.json", "{}");
    dir.write("work/.pelverin/implementation_plan.json", "{}");
  };
  // Lists the phases of the progress log in the order they were written. Each run adds to the same
  // log, so the second check also sees the entry of the first run.
  auto phases = [&] {
    std::vector<std::string> out;
    for (const auto& entry : context::read_progress_entries(pelverin())) out.push_back(entry.at("phase"));
    return out;
  };
  artifacts();
  // There is no stored fingerprint yet, which counts as changed inputs, so the artifacts are
  // archived as stale.
  run(minimal_state());  // first pass, no errors: stale
  EXPECT_THAT(phases(), ElementsAre("debug_plan_archived"));

  FixTaskState failed = minimal_state();
  data::AffectedTestCase test_case;
  test_case.name = "Cart";
  data::Error error;
  // One error with one affected test case is enough for the state to count as a failed attempt.
  error.affectedTestCases = std::vector<data::AffectedTestCase>{test_case};
  failed.test_cases_run_errors = std::vector<data::Error>{error};
  failed.ai_iteration_retry_count = 2;
  // On their own, changed inputs would lead to another debug_plan_archived entry. Together with
  // test errors they must not: the log grows by a single iteration_archived entry.
  failed.rirorer_task = task(data::UserInputs{.additionalContext = "changed"});
  artifacts();
  run(failed);  // changed inputs with errors: only the failed attempt
  EXPECT_THAT(phases(), ElementsAre("debug_plan_archived", "iteration_archived"));
  // The number is the retry count from the state.
  EXPECT_EQ(context::read_progress_entries(pelverin()).back().at("iteration"), 2);
}

TEST_F(CollectContext, SeedsTheAgentsMemoryFileOnceFromTheInstalledTemplate) {
  run(minimal_state());
  const fs::path memory = dir.path() / "work" / "CLAUDE.md";
  ASSERT_TRUE(fs::exists(memory));
  // Checks only one fragment, so the wording of the installed template can change without breaking
  // this test.
  EXPECT_THAT(dir.read("work/CLAUDE.md"), HasSubstr(".pelverin/"));
  // Stands for an edit made after the first run. The second run must keep it, since the template
  // is copied only while no such file exists.
  dir.write("work/CLAUDE.md", "mine");
  run(minimal_state());
  EXPECT_EQ(dir.read("work/CLAUDE.md"), "mine");
}

// ---- the context files ----

state::RirorerContext minimal_context() {
  // The arguments are the iteration count, the issue, the test cases, the errors, the general
  // instructions and the instructions by repository. All optional parts stay unset.
  return state::RirorerContext(0, "issue", {}, {}, "", {});
}

// A task worked on for a while: every section has something to say.
state::RirorerContext worked_context(const rirorer::testing::TempDir& dir) {
  data::AffectedTestCase to_fix;
  to_fix.name = "Checkout";
  // The steps of the test case are one plain text and appear in test_cases.md. The structured
  // steps further down belong to the error and appear in errors.md.
  to_fix.steps = "1. Open cart\n2. Pay";
  data::Step open;
  open.stepDescription = "Open cart";
  // The first step has only a URL and the second only a screenshot, so the reproduction steps show
  // both kinds of suffix, each on its own line.
  open.meta = data::Meta{.url = "https://shop/cart"};
  data::Step pay;
  pay.stepDescription = "Pay";
  pay.screenshotPath = "https://cdn/s.png";
  // Copied before the structured steps are added, so to_fix itself stays without them.
  data::AffectedTestCase failing = to_fix;
  failing.stepsToReproduce = std::vector<data::Step>{open, pay};
  data::Error error;
  error.error = "Expected 10, got 0";
  error.affectedTestCases = std::vector<data::AffectedTestCase>{failing};
  data::RepoDict<std::string> by_repo;
  // The blanks around this text are trimmed in repo_instructions.md, while those around the
  // additional context below are kept in user_context.md. Both are expected.
  by_repo.set("api", "  Run lint.  ");

  state::RirorerContext context(1, "Cart total wrong", {to_fix}, {error}, "Use tabs.", by_repo);
  context.user_input_additional_context = "  Keep the header.  ";
  context.jira_ticket = data::TicketInput{.title = "Cart total", .description = "Totals are wrong"};
  // The screenshot and the page source folder lie beside the work directory and not inside it. The
  // evidence file is expected to name them by their full paths.
  dir.write("downloads/shot.png", "png");
  std::filesystem::create_directories(dir.path() / "downloads/page");
  context.screenshot_details = {{.test_case_name = "Checkout",
                                 .failing_step_description = "Pay",
                                 .path = (dir.path() / "downloads/shot.png").string(),
                                 .page_source_dir = (dir.path() / "downloads/page").string()}};
  context.first_bad_commit = "abc1234 Break totals";
  context.current_diff = "+fix";
  // The first earlier iteration has no request and is left out, but the numbering still counts it,
  // so " Add coupons " appears trimmed under "Previous Iteration 2".
  context.user_input_previous_iterations = {data::Iteration{.updatePrComments = false, .directRequest = ""},
                                            data::Iteration{.updatePrComments = false, .directRequest = " Add coupons "}};
  // Both kinds of request are set. The expected file shows only the direct one, so it takes
  // precedence over the update from pull request comments.
  context.user_input_iteration = data::Iteration{.updatePrComments = true, .directRequest = "Show tax"};
  auto pr = std::make_shared<services::git::PullRequestData>();
  // In the commit list the short hash is used, and the timestamp is cut to its date, 2024-05-01.
  pr->commits = {{.sha = "a1b2c3d4", .short_sha = "a1b2c3d", .title = "Fix totals", .timestamp = "2024-05-01T10:00:00Z"}};
  // Gives the optional an empty dictionary first; using the arrow on an unset optional in the next
  // line would be undefined behavior.
  context.pull_request_data_by_repo_name = data::RepoDict<data::PullRequestDataPtr>();
  context.pull_request_data_by_repo_name->set("team/api", pr);
  auto tree = std::make_shared<services::git::helper::CommentTree>();
  services::git::helper::PRComment comment;
  comment.id = 5;
  comment.repo_name = "team/api";
  comment.type = "issue_comment";
  comment.body = "Please add a test";
  tree->add_root_comments({comment});
  context.github_comment_tree = tree;
  return context;
}

TEST_F(CollectContext, AWorkedTaskWritesElevenFilesByteForByte) {
  const state::RirorerContext context = worked_context(dir);
  // Calls the writing step directly, without the node, so collectors, archives and the memory file
  // play no part in these checks.
  detail::_persist_context_files(pelverin(), context);
  // The result equals the complete list, so this context leaves no section empty. A new context
  // file needs a name in the list and data in worked_context.
  EXPECT_EQ(present_files(pelverin()), kContextFiles);

  const std::string user_context = "# User Additional Context\n\n  Keep the header.  \n";
  const std::string jira = "# Jira Ticket Information\n\nTitle: Cart total\nDescription: Totals are wrong\n";
  const std::string test_cases =
      "# Test Cases to Fix\n\n### Test Case 1: Checkout\n\n**Test Case Steps:**\n```\n1. Open cart\n2. Pay\n```\n\n";
  // Kept in a variable, like the other conflict inputs, because the exact text is needed twice:
  // for the file and for the fingerprint below.
  const std::string iteration =
      "# Iteration Context\n\n## Previous Iteration Requirements\n\nVerify these earlier iteration requirements are "
      "still satisfied. If branch setup or a rebase removed any of this work, restore it before applying the current "
      "iteration request.\n\n### Previous Iteration 2\n\nThis requirement came from an earlier iteration and must "
      "remain implemented before the current iteration request is applied.\n\nAdd coupons\n\n\n## Current Iteration "
      "Request\n\n### 📝 Direct Request from Customer\n\n**Show tax**\n\nThis is a direct modification request. "
      "Implement exactly what the customer is asking for while ensuring all tests continue to pass.\n\n## 📝 "
      "Implemented Changes (PR Commits)\n\nThe following commits contain changes that were already implemented in "
      "this PR:\n\n### team/api\n\n- `a1b2c3d` - Fix totals (2024-05-01)\n\n";
  // The tree is rendered by the same helper that the service offers, so this check fixes only the
  // heading and the line end around it, not the format of the comments.
  const std::string comments =
      "# GitHub PR Comments\n\n" + services::git::helper::comment_tree_to_string(*context.github_comment_tree) + "\n";
  EXPECT_EQ(read("user_context.md"), user_context);
  EXPECT_EQ(read("jira_ticket.md"), jira);
  // The general instructions come before those of the repository, and the key "api" is shown in
  // capitals in its heading. The compliance note is taken from its constant, so its wording is not
  // repeated here.
  EXPECT_EQ(read("repo_instructions.md"),
            "# Repository Instructions\n\n### General Repository Instructions\n\nUse tabs.\n\n\n---\n\n### API "
            "Repository Specific Instructions\n\nRun lint.\n\n" +
                std::string(prompts::detail::COMPLIANCE_NOTE) + "\n");
  EXPECT_EQ(read("test_cases.md"), test_cases);
  EXPECT_EQ(read("errors.md"),
            "# Errors with Reproduction Steps\n\n- **Test:** Checkout\n- **Error:** Expected 10, got 0\n- **Failing "
            "step:** Pay\n- **Screenshot:** https://cdn/s.png\n\nReproduction Steps:\n1. Open cart [url: "
            "https://shop/cart]\n2. Pay [screenshot: https://cdn/s.png]\n");
  EXPECT_EQ(read("evidence/screenshots.md"),
            "## Application Screenshot and Page Source Analysis Required\n\n- `" + (dir.path() / "downloads/shot.png").string() +
                "`\n  - **Test case:** Checkout\n  - **Failing step:** Pay\n  - **Page source directory:** `" +
                (dir.path() / "downloads/page").string() +
                "/`\n  - **Start with:** `meta.json` — maps HTML files to their page URLs\n");
  EXPECT_EQ(read("git_analysis.md"),
            "# Git Analysis\n\nThe following commit most likely introduced a bug. Please analyze it and suggest a fix to "
            "the code:\n\nabc1234 Break totals\n");
  EXPECT_EQ(read("evidence/code_changes.md"),
            "# Already Implemented Fixes\n\nThis section documents fixes already implemented during the "
            "investigation.\n\n**Diff:**\n```\n+fix\n```\n\n**Status:** Implementation failed and tests were not "
            "successful.\n\n**Action Required:** Make sure to review the changes made in the diff above. Continue the "
            "investigation from this point, considering the changes made.\n");
  EXPECT_EQ(read("iteration_context.md"), iteration);
  EXPECT_EQ(read("github_comments.md"), comments);
  // The fingerprint covers the complete text of the files, with headings and final line feeds,
  // under keys without the file extension. A change to the fixed wording of one of these five
  // files therefore also makes detection run again.
  EXPECT_EQ(read("context_conflict_inputs.sha256"),
            detail::_fingerprint_hex_for_conflict_inputs({{"github_comments", comments},
                                                           {"iteration_context", iteration},
                                                           {"jira_ticket", jira},
                                                           {"test_cases", test_cases},
                                                           {"user_context", user_context}}));
  // The file holds nothing but 64 lowercase hex digits; the whole text has to match, so a line
  // feed at the end would fail.
  EXPECT_THAT(read("context_conflict_inputs.sha256"), ::testing::MatchesRegex("[0-9a-f]{64}"));
}

TEST_F(CollectContext, OnlyTheFiveConflictInputsMoveTheFingerprint) {
  detail::_persist_context_files(pelverin(), worked_context(dir));
  const std::string before = read("context_conflict_inputs.sha256");
  // Built a second time from the same directory, so the paths and texts are equal and only the
  // changes below set the two contexts apart.
  state::RirorerContext other = worked_context(dir);
  // These five changes touch the errors, the instructions, the screenshots, the commit and the
  // diff. Their files change or go away, but none of them goes into the fingerprint.
  other.test_cases_run_errors.clear();
  other.all_repo_instructions = "Use spaces.";
  other.screenshot_details.clear();
  other.first_bad_commit.reset();
  other.current_diff.reset();
  detail::_persist_context_files(pelverin(), other);
  EXPECT_EQ(read("context_conflict_inputs.sha256"), before);
  // A request of blanks only counts as no request, so the text falls back to the pull request
  // comments. This does change iteration_context.md, and with it the fingerprint.
  other.user_input_iteration = data::Iteration{.updatePrComments = true, .directRequest = "  "};
  detail::_persist_context_files(pelverin(), other);
  EXPECT_NE(read("context_conflict_inputs.sha256"), before);
  EXPECT_THAT(read("iteration_context.md"),
              HasSubstr("## Current Iteration Request\n\nThe current iteration requests updates based on the latest "
                        "pull request comments.\n"));
}

TEST_F(CollectContext, AMinimalContextLeavesThreeFilesAndRemovesStaleOnes) {
  // Plants all the files, so one pass shows both outcomes: a section with content overwrites its
  // file, and one without content has its file removed.
  for (const std::string& name : kContextFiles) dir.write("work/.pelverin/" + name, "stale");
  // Captures under the parent name here, and not under the name of the node's own logger.
  rirorer::testing::LogCapture log("rirorer.workflow");
  detail::_persist_context_files(pelverin(), minimal_context());
  // The instructions and the errors have a fallback text for the empty case, and the fingerprint
  // is written in any case, so these three files remain.
  EXPECT_THAT(present_files(pelverin()),
              ElementsAre("repo_instructions.md", "errors.md", "context_conflict_inputs.sha256"));
  EXPECT_EQ(read("repo_instructions.md"),
            "# Repository Instructions\n\nNo specific repository instructions provided. Follow general best practices "
            "for Node.js/JavaScript development.\n");
  EXPECT_EQ(read("errors.md"),
            "# Errors with Reproduction Steps\n\nNo specific failing test cases identified. Focus on implementing "
            "requested functionality based on pull request requirements and code review comments.\n\n---\n\n\n");
  // A section without a file still takes part with its key and an empty text. The hashed object
  // thus has the same five keys for a minimal context as for a full one.
  EXPECT_EQ(read("context_conflict_inputs.sha256"),
            detail::_fingerprint_hex_for_conflict_inputs({{"github_comments", ""},
                                                           {"iteration_context", ""},
                                                           {"jira_ticket", ""},
                                                           {"test_cases", ""},
                                                           {"user_context", ""}}));
  EXPECT_THAT(log.messages(), Contains("Removed stale context file: git_analysis.md"));
  EXPECT_THAT(log.messages(), Contains("Removed stale context file: evidence/code_changes.md"));
  // Only files are removed. The evidence folder stays even though both of its files are gone.
  EXPECT_TRUE(fs::is_directory(pelverin() / "evidence"));
}

TEST_F(CollectContext, ManyRetriesAddTheWarningFromTheSixthIterationOn) {
  // Tests both sides of the limit: 5 iterations give no warning, 6 do.
  for (const auto& [iterations, warned] : {std::pair{5, false}, std::pair{6, true}}) {
    state::RirorerContext context = minimal_context();
    context.iterations = iterations;
    context.current_diff = "+fix";
    detail::_persist_context_files(pelverin(), context);
    // Compares the presence of the warning with the flag, so the case without a warning is checked
    // as strictly as the one with it.
    EXPECT_EQ(read("evidence/code_changes.md").find("**CRITICAL WARNING:**") != std::string::npos, warned)
        << iterations;
  }
  state::RirorerContext no_diff = minimal_context();
  no_diff.iterations = 9;
  // An empty diff counts as no diff, whatever the iteration count. The loop above left a
  // code_changes.md behind, so this also shows that the old file is removed.
  no_diff.current_diff = "";
  detail::_persist_context_files(pelverin(), no_diff);
  EXPECT_FALSE(fs::exists(pelverin() / "evidence/code_changes.md"));
}

// ---- the fingerprint ----

TEST(ConflictFingerprint, IsTheDigestOfTheCanonicalText) {
  // Without inputs the canonical text is an empty object and not an empty string.
  EXPECT_EQ(detail::_fingerprint_hex_for_conflict_inputs({}), utils::generate_hash("{}", 64));
  // The keys are passed as b, a and appear in the text as a, b, so the order of the input has no
  // effect. The line feed in the value becomes a backslash and an n, and the separators have one
  // blank after them.
  EXPECT_EQ(detail::_fingerprint_hex_for_conflict_inputs({{"b", "2"}, {"a", "x\ny"}}),
            utils::generate_hash(R"({"a": "x\ny", "b": "2"})", 64));
  // Shows which characters are escaped: the control byte 0x01, the quote, the backslash and the
  // tab are, while é and 0x7f stay as they are. Another escaping rule would change the stored
  // fingerprints and make detection run once more.
  EXPECT_EQ(detail::_fingerprint_hex_for_conflict_inputs({{"a", "é\x7f\x01\"\\\t"}}),
            utils::generate_hash("{\"a\": \"é\x7f\\u0001\\\"\\\\\\t\"}", 64));
  // The second value is the six characters of an escape sequence, whose backslash is itself
  // escaped. It must not be confused with the letter é.
  EXPECT_NE(detail::_fingerprint_hex_for_conflict_inputs({{"a", "é"}}),
            detail::_fingerprint_hex_for_conflict_inputs({{"a", "\\u00e9"}}));
}

struct StoredCase {
  const char* name;
  // The state before the pass, which the comparer takes as its snapshot.
  std::optional<std::string> previous;  // none: no file; "<dir>": a folder at the path
  std::optional<std::string> current;   // what the pass leaves; none: no file
  // The exact messages in order. A line that ends in "@" has that sign replaced by the path of the
  // file, which is known only at run time.
  std::vector<std::string> log;
  bool changed;
};

class FingerprintComparer : public ::testing::TestWithParam<StoredCase> {};

// Repeated letters are enough here, because the comparer only compares texts and does not compute
// a digest.
const std::string kDigits(64, 'a');
const std::string kOther(64, 'b');

TEST_P(FingerprintComparer, ComparesTheStoredFingerprintWithItsSnapshot) {
  const StoredCase& c = GetParam();
  rirorer::testing::TempDir dir;
  const fs::path file = dir.path() / "context_conflict_inputs.sha256";
  // Comparing an optional with a text is false if the optional is empty, so a case without a
  // previous file passes by both branches.
  if (c.previous == "<dir>") {
    fs::create_directories(file);
  } else if (c.previous) {
    dir.write("context_conflict_inputs.sha256", *c.previous);
  }
  rirorer::testing::LogCapture log(kCollectRirorerContextLogger);
  // The old fingerprint is read here, while the comparer is built, so this has to come before the
  // file is replaced. Built afterwards, it would compare the new value with itself and report no
  // change.
  const auto changed = detail::_build_fingerprint_comparer(file);
  // Removes a folder as well as a file, so the new content can be written in the folder case too.
  // Without a current value the path stays empty.
  fs::remove_all(file);
  if (c.current) dir.write("context_conflict_inputs.sha256", *c.current);
  // Only this call reads the file again and compares it with the snapshot.
  EXPECT_EQ(changed(), c.changed);
  std::vector<std::string> expected = c.log;
  for (std::string& line : expected)
    if (line.ends_with("@")) line = line.substr(0, line.size() - 1) + file.string();
  // The message about a failed read goes on after the path with an error text that may depend on
  // the system, so it is cut off there. The other messages are compared in full.
  std::vector<std::string> messages = log.messages();
  for (std::string& line : messages)
    if (line.starts_with("Failed to read fingerprint file ")) line = line.substr(0, line.find(file.string()) + file.string().size());
  EXPECT_EQ(messages, expected);
}

// Blanks around a stored value are ignored, and a file with nothing but blanks counts as no file.
// A folder at the path or bytes that are not UTF-8 are logged and then treated like a first run. A
// file that is gone after the pass counts as changed. Whenever the old value cannot be confirmed,
// the answer is that detection is needed.
INSTANTIATE_TEST_SUITE_P(
    Passes, FingerprintComparer,
    ::testing::Values(
        StoredCase{"first_run", std::nullopt, kDigits,
                   {"Conflict fingerprint snapshot: not found (first run)",
                    "No previous fingerprint; conflict detection required."},
                   true},
        StoredCase{"unchanged", kDigits, kDigits,
                   {"Conflict fingerprint snapshot: found", "Conflict fingerprint comparison: unchanged"}, false},
        StoredCase{"trailing_line_feed_and_blanks", "  " + kDigits + "\n", kDigits,
                   {"Conflict fingerprint snapshot: found", "Conflict fingerprint comparison: unchanged"}, false},
        StoredCase{"only_blanks", " \n\t ", kDigits,
                   {"Conflict fingerprint snapshot: not found (first run)",
                    "No previous fingerprint; conflict detection required."},
                   true},
        StoredCase{"changed", kDigits, kOther,
                   {"Conflict fingerprint snapshot: found", "Conflict fingerprint comparison: changed"}, true},
        StoredCase{"gone_after_the_pass", kDigits, std::nullopt,
                   {"Conflict fingerprint snapshot: found", "Conflict fingerprint comparison: changed"}, true},
        StoredCase{"a_folder_at_the_path", "<dir>", kDigits,
                   {"Failed to read fingerprint file @", "Conflict fingerprint snapshot: not found (first run)",
                    "No previous fingerprint; conflict detection required."},
                   true},
        StoredCase{"not_utf8", "\xff\xfe", kDigits,
                   {"Failed to read fingerprint file @", "Conflict fingerprint snapshot: not found (first run)",
                    "No previous fingerprint; conflict detection required."},
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the memory file ----

struct SeedCase {
  const char* name;
  // If false, an empty text is passed as the work directory; the call then does nothing and logs
  // nothing.
  bool workdir_given;
  bool templates_folder;
  bool template_file;
  // Also creates the work directory, since the file is written into it before the call.
  const char* existing;   // content of an existing CLAUDE.md, or null
  bool file_at_workdir;   // a plain file stands where the work directory should be
  const char* expected;   // CLAUDE.md afterwards, or null for none
  // Whether the work directory exists after the call, no matter whether the test or the call
  // created it.
  bool workdir_created;
  std::vector<std::string> log;  // "<" is replaced by the work directory's path
};

class SeedMemory : public ::testing::TestWithParam<SeedCase> {};

TEST_P(SeedMemory, CopiesTheTemplateOnlyWhenNothingIsThere) {
  const SeedCase& c = GetParam();
  rirorer::testing::TempDir dir;
  const fs::path templates = dir.path() / "templates";
  if (c.templates_folder) fs::create_directories(templates);
  if (c.template_file) dir.write("templates/workdir-CLAUDE.md", "template");
  // Two levels below the temporary directory, neither of which exists at first, so the seeded case
  // shows that missing parents are created too.
  const fs::path workdir = dir.path() / "run" / "work";
  if (c.existing) dir.write("run/work/CLAUDE.md", c.existing);
  // Puts a plain file at the path of the work directory, so that no directory can be made there.
  if (c.file_at_workdir) dir.write("run/work", "file");
  rirorer::testing::LogCapture log(kCollectRirorerContextLogger);
  // The template folder is passed in, so these cases do not depend on the installed template that
  // the node test above uses.
  detail::_seed_workdir_claude_memory(c.workdir_given ? workdir.string() : "", templates);
  // With a plain file in the way neither branch applies, and the directory check below is what
  // counts.
  if (c.expected) {
    EXPECT_EQ(dir.read("run/work/CLAUDE.md"), c.expected);
  } else if (!c.file_at_workdir) {
    EXPECT_FALSE(fs::exists(workdir / "CLAUDE.md"));
  }
  EXPECT_EQ(fs::is_directory(workdir), c.workdir_created);
  std::vector<std::string> messages = log.messages();
  // An assertion and not an expectation, because the loop reads c.log with the index of the
  // messages and would run past its end if there were more of them.
  ASSERT_EQ(messages.size(), c.log.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    std::string fragment = c.log[i];
    if (fragment.ends_with("<")) fragment = fragment.substr(0, fragment.size() - 1) + workdir.string();
    // Only the start is compared, so a message may go on after the path, for example with the
    // reason for a failure.
    EXPECT_THAT(messages[i], ::testing::StartsWith(fragment));
  }
}

// The two cases without a template differ in one point that shows the order of the steps. Without
// the folder the work directory is not created, so that check comes first; with the folder but
// without the file it is created and stays empty. An existing file is kept without a message, and
// a plain file in the way is logged and not thrown.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeedMemory,
    ::testing::Values(
        SeedCase{"seeded", true, true, true, nullptr, false, "template", true, {"Seeded workdir CLAUDE.md at <"}},
        SeedCase{"no_workdir", false, true, true, nullptr, false, nullptr, false, {}},
        SeedCase{"no_template_folder", true, false, false, nullptr, false, nullptr, false, {}},
        SeedCase{"no_template_file", true, true, false, nullptr, false, nullptr, true, {}},
        SeedCase{"never_overwritten", true, true, true, "mine", false, "mine", true, {}},
        SeedCase{"file_in_the_way", true, true, true, nullptr, true, nullptr, false,
                 {"Cannot ensure workdir exists at <"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::workflow::node_action
