// The phase-diff recorder on real repositories: what each agent step
// changed, and which earlier changes of the same iteration it undid.
#include "testing/fakes/support/core/fake_clock.hpp"
#include "workflow/context/phase_diff_recorder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "data/github_integration.hpp"
#include "services/git/provider/container_switchable_git_service_provider.hpp"
#include "support/core/json_value.hpp"
#include "testing/fakes/services/git/provider/fixed_git_service_provider.hpp"
#include "testing/fakes/services/git/recording_git_service.hpp"
#include "testing/log_capture.hpp"
#include "testing/workflow/git_repo_fixture.hpp"
#include "testing/workflow/side_effect_node.hpp"
#include "utils/hash_generator.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/context/phase_diff_recorder_detail.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::context {
namespace {

namespace fs = std::filesystem;
using customer_project_manager::CustomerProject;
using customer_project_manager::CustomerProjectsManager;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using rirorer::testing::LogCapture;

constexpr const char* kPhaseDiffRecorderLogger = "rirorer.workflow.context.phase_diff_recorder";

std::string sha(const std::string& text) { return utils::generate_hash(text, 64); }

core::Json parsed_json(const std::string& text) { return core::Json::parse(text); }

// Two clones of one origin under <fixture>/work, the task's work directory,
// each a project with a repository manager over the host git service.
struct Repos {
  rirorer::testing::GitRepoFixture git;
  std::string workdir = (git.dir().path() / "work").string();
  std::string app = git.clone("work/app");
  std::string web = git.clone("work/web");
  std::shared_ptr<CustomerProjectsManager> projects = std::make_shared<CustomerProjectsManager>(
      workdir, std::vector<std::shared_ptr<CustomerProject>>{project("team/app", app), project("team/web", web)},
      nullptr);
  fs::path pelverin_dir = get_pelverin_dir(workdir);
  rirorer::testing::FakeClock clock;

  static std::shared_ptr<CustomerProject> project(const std::string& name, const std::string& dir) {
    auto integration = std::make_shared<data::RepositoryIntegration>();
    integration->repo_name = name;
    auto provider = std::make_shared<services::git::provider::ContainerSwitchableGitServiceProvider>(integration);
    auto repo = std::make_shared<RepoManager>(provider, nullptr, name, "main", dir);
    return std::make_shared<CustomerProject>(dir, provider, repo, nullptr, nullptr, name.substr(5));
  }

  void write(const std::string& relative, const std::string& content) const { git.dir().write("work/" + relative, content); }
  void remove(const std::string& relative) const { fs::remove(git.dir().path() / "work" / relative); }
  std::string path(const std::string& relative) const { return workdir + "/" + relative; }

  // One recorded run of a step that does `edit` and answers `answer`.
  FixTaskState run(const std::string& phase, int iteration, const std::function<void()>& edit,
                   const std::string& answer = "") {
    return record_phase_diff(
        PhaseDiffRecording{pelverin_dir, phase, phase, iteration, projects, &clock}, [&] {
          edit();
          FixTaskState update;
          update.ai_result_changes = state::AiResultChanges("", answer, {});
          return update;
        });
  }

  core::Json last_entry() const { return read_progress_entries(pelverin_dir).back(); }
};

// ---- what a step changed ---------------------------------------------------------------------

struct ChangeCase {
  std::string name;
  std::function<void(Repos&)> before;  // the state the step finds
  std::function<void(Repos&)> step;
  std::string files_modified;  // JSON, "<app>" standing for the clone's path, "<h:x>" for sha("x")
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

std::string expand(std::string text, const Repos& repos) {
  for (std::size_t at = text.find("<app>"); at != std::string::npos; at = text.find("<app>"))
    text.replace(at, 5, repos.app);
  for (std::size_t at = text.find("<h:"); at != std::string::npos; at = text.find("<h:")) {
    const std::size_t end = text.find('>', at);
    const std::string content = text.substr(at + 3, end - at - 3);
    text.replace(at, end - at + 1, sha(content));
  }
  return text;
}

class StepChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(StepChanges, AreRecordedAsOneEntryInPathOrder) {
  Repos repos;
  GetParam().before(repos);
  const FixTaskState result = repos.run("implement", 0, [&] { GetParam().step(repos); }, "  Fixed the login.\n");
  EXPECT_EQ(result.ai_result_changes->ai_response, "  Fixed the login.\n");
  const core::Json entry = repos.last_entry();
  EXPECT_EQ(entry["files_modified"], parsed_json(expand(GetParam().files_modified, repos)));
  EXPECT_EQ(entry["reverted_changes"], core::Json::array());
  EXPECT_EQ(entry["reasoning_excerpt"], "Fixed the login.");
  EXPECT_EQ(entry["iteration"], 0);
  EXPECT_EQ(entry["prompt_name"], "implement");
  EXPECT_EQ(entry["ts"], "2024-12-31T23:59:59+00:00");
}

const auto nothing = [](Repos&) {};

INSTANTIATE_TEST_SUITE_P(
    Cases, StepChanges,
    ::testing::Values(
        ChangeCase{"NothingChanged", [](Repos& r) { r.write("app/README.md", "x"); }, nothing, "[]"},
        ChangeCase{"AnEditOfACleanFileIsAdded", nothing, [](Repos& r) { r.write("app/README.md", "y"); },
                   R"([{"direction": "added", "hash_after": "<h:y>", "hash_before": null, "path": "<app>/README.md"}])"},
        ChangeCase{"UndoneChangesAreRemoved", [](Repos& r) { r.write("app/README.md", "x"); },
                   [](Repos& r) { r.write("app/README.md", "hello\n"); },
                   R"([{"direction": "removed", "hash_after": null, "hash_before": "<h:x>", "path": "<app>/README.md"}])"},
        ChangeCase{"ACommittedFileIsRemoved", [](Repos& r) { r.write("app/notes.txt", "n"); },
                   [](Repos& r) {
                     r.git.git(r.app, {"add", "notes.txt"});
                     r.git.git(r.app, {"commit", "-m", "notes"});
                   },
                   R"([{"direction": "removed", "hash_after": null, "hash_before": "<h:n>", "path": "<app>/notes.txt"}])"},
        ChangeCase{"ANewContentIsModified", [](Repos& r) { r.write("app/README.md", "x"); },
                   [](Repos& r) { r.write("app/README.md", "y"); },
                   R"([{"direction": "modified", "hash_after": "<h:y>", "hash_before": "<h:x>", "path": "<app>/README.md"}])"},
        ChangeCase{"DeletingAModifiedFileIsModified", [](Repos& r) { r.write("app/README.md", "x"); },
                   [](Repos& r) { r.remove("app/README.md"); },
                   R"([{"direction": "modified", "hash_after": null, "hash_before": "<h:x>", "path": "<app>/README.md"}])"},
        ChangeCase{"DeletingACleanFileIsAddedWithoutHashes", nothing, [](Repos& r) { r.remove("app/README.md"); },
                   R"([{"direction": "added", "hash_after": null, "hash_before": null, "path": "<app>/README.md"}])"},
        ChangeCase{"PathsInCodePointOrder", nothing,
                   [](Repos& r) {
                     r.write("app/b.txt", "b");
                     r.write("app/B.txt", "B");
                   },
                   R"([{"direction": "added", "hash_after": "<h:B>", "hash_before": null, "path": "<app>/B.txt"},
                       {"direction": "added", "hash_after": "<h:b>", "hash_before": null, "path": "<app>/b.txt"}])"}));

// A repository whose listing fails is warned about at each snapshot and
// skipped; the other repositories still count.
TEST(StepChanges, ARepositoryWhoseListingFailsIsWarnedAndSkipped) {
  Repos repos;
  auto broken_git = std::make_shared<rirorer::testing::RecordingGitService>();
  broken_git->failures["get_modified_files"] = "index unreadable";
  auto integration = std::make_shared<data::RepositoryIntegration>();
  integration->repo_name = "team/api";
  auto broken = std::make_shared<CustomerProject>(
      repos.path("api"), std::make_shared<services::git::provider::ContainerSwitchableGitServiceProvider>(integration),
      std::make_shared<RepoManager>(std::make_shared<rirorer::testing::FixedGitServiceProvider>(broken_git), nullptr,
                                    "team/api", "main", repos.path("api")),
      nullptr, nullptr, "api");
  repos.projects = std::make_shared<CustomerProjectsManager>(
      repos.workdir, std::vector<std::shared_ptr<CustomerProject>>{broken, Repos::project("team/app", repos.app)},
      nullptr);
  LogCapture log(kPhaseDiffRecorderLogger, logging::TRACE);
  repos.run("implement", 0, [&] { repos.write("app/README.md", "y"); });
  EXPECT_EQ(repos.last_entry()["files_modified"],
            parsed_json(expand(R"([{"direction": "added", "hash_after": "<h:y>", "hash_before": null,
                                    "path": "<app>/README.md"}])",
                               repos)));
  const std::string warning = "WARN_UI phase_diff_recorder: skipping repo team/api \u2014 snapshot failed: "
                              "index unreadable";
  EXPECT_THAT(log.lines(), ElementsAre(warning, warning));
}

// ---- reverts of earlier phases ---------------------------------------------------------------

TEST(Reverts, OfAnEarlierPhaseAreRecordedWarnedAndReadBackAsDrift) {
  Repos repos;
  repos.write("app/README.md", "X");
  repos.run("fix_pr_comments", 1, [&] {
    repos.write("app/README.md", "Y");       // X -> Y: undone by rule b below
    repos.write("web/README.md", "changed");  // joins the set: undone by rule a below
  }, "Renamed per review.");
  // A newer entry of another iteration that would match: never compared.
  append_progress_entry(repos.pelverin_dir, parsed_json(R"({"phase": "implement", "iteration": 0, "ts": "t9",
      "files_modified": [{"path": ")" + repos.path("app/README.md") + R"(", "hash_before": ")" + sha("X") +
                                                   R"(", "hash_after": null}]})"));
  LogCapture log(kPhaseDiffRecorderLogger, logging::TRACE);
  repos.run("self_review", 1, [&] {
    repos.write("app/README.md", "X");
    repos.git.git(repos.web, {"checkout", "--", "README.md"});
  }, "Restored the original behaviour.");

  const std::string app = repos.path("app/README.md");
  const std::string web = repos.path("web/README.md");
  EXPECT_EQ(repos.last_entry()["reverted_changes"],
            parsed_json(R"([{"applied_in_phase": "fix_pr_comments", "applied_in_ts": "2024-12-31T23:59:59+00:00", )"
                   R"("path": ")" + app + R"(", "reason": "Renamed per review."},
                       {"applied_in_phase": "fix_pr_comments", "applied_in_ts": "2024-12-31T23:59:59+00:00", )"
                   R"("path": ")" + web + R"(", "reason": "Renamed per review."}])"));
  EXPECT_THAT(log.lines(), ElementsAre("WARN_UI phase_diff_recorder[self_review]: detected 2 revert(s) of prior "
                                       "phase(s): " + app + " \u2190 fix_pr_comments, " + web + " \u2190 fix_pr_comments"));

  const std::vector<core::Json> drift = read_iteration_drift_records(repos.pelverin_dir, 1);
  ASSERT_EQ(drift.size(), 2u);
  EXPECT_EQ(drift[0].dump(), parsed_json(R"({"path": ")" + app + R"(", "applied_in_phase": "fix_pr_comments",
      "applied_in_ts": "2024-12-31T23:59:59+00:00", "original_reason": "Renamed per review.",
      "reverted_in_phase": "self_review", "reverted_in_ts": "2024-12-31T23:59:59+00:00",
      "revert_reason": "Restored the original behaviour."})").dump());
  EXPECT_THAT(read_iteration_drift_records(repos.pelverin_dir, 0), IsEmpty());
}

TEST(Reverts, AreNotADeletionOfAModifiedFile) {
  Repos repos;
  repos.run("implement", 0, [&] { repos.write("app/README.md", "Y"); });
  LogCapture log(kPhaseDiffRecorderLogger, logging::TRACE);
  repos.run("self_review", 0, [&] { repos.remove("app/README.md"); });
  EXPECT_EQ(repos.last_entry()["reverted_changes"], core::Json::array());
  EXPECT_THAT(log.lines(), IsEmpty());
}

// ---- revert rules on stored entries ----------------------------------------------------------

struct RevertCase {
  std::string name;
  std::vector<FileChange> changes;
  std::string prior_entries;  // JSON list, oldest first
  std::vector<RevertedChange> reverts;
};

void PrintTo(const RevertCase& c, std::ostream* os) { *os << c.name; }

class DetectReverts : public ::testing::TestWithParam<RevertCase> {};

TEST_P(DetectReverts, FindTheNewestEarlierChangeEachCurrentChangeUndoes) {
  std::vector<core::Json> prior;
  for (const core::Json& entry : parsed_json(GetParam().prior_entries)) prior.push_back(entry);
  EXPECT_EQ(detect_reverts(GetParam().changes, prior), GetParam().reverts);
}

std::string entry(const std::string& phase, const std::string& ts, const std::string& before, const std::string& after) {
  return R"({"phase": ")" + phase + R"(", "ts": ")" + ts + R"(", "reasoning_excerpt": "why )" + phase +
         R"(", "files_modified": [{"path": "f", "hash_before": )" + before + R"(, "hash_after": )" + after + "}]}";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectReverts,
    ::testing::Values(
        RevertCase{"BackToTheContentBeforeAnEarlierStep", {{"f", "modified", "Y", "X"}},
                   "[" + entry("a", "t1", R"("X")", R"("Y")") + "]", {{"f", "a", "t1", "why a"}}},
        RevertCase{"ALaterStepThatRestoresTheCommittedStateIsRevertedByWritingItAgain",
                   {{"f", "added", std::nullopt, "X"}}, "[" + entry("a", "t1", R"("X")", "null") + "]",
                   {{"f", "a", "t1", "why a"}}},
        RevertCase{"TheNewerOfTwoMatchingEntriesWins", {{"f", "removed", "Z", std::nullopt}},
                   "[" + entry("a", "t1", "null", R"("Y")") + ", " + entry("b", "t2", R"("Y")", R"("Z")") + "]",
                   {{"f", "b", "t2", "why b"}}},
        RevertCase{"XToYToZThenXRevertsTheFirst", {{"f", "modified", "Z", "X"}},
                   "[" + entry("a", "t1", R"("X")", R"("Y")") + ", " + entry("b", "t2", R"("Y")", R"("Z")") + "]",
                   {{"f", "a", "t1", "why a"}}},
        RevertCase{"ARemovalAfterARemovalIsNone", {{"f", "removed", "X", std::nullopt}},
                   "[" + entry("a", "t1", R"("Y")", "null") + "]", {}},
        RevertCase{"AnEntryWithoutPhaseIsIgnored", {{"f", "modified", "Y", "X"}},
                   "[" + entry("", "t1", R"("X")", R"("Y")") + "]", {}},
        RevertCase{"MissingTimeAndReasonAreEmpty", {{"f", "modified", "Y", "X"}},
                   R"([{"phase": "a", "reasoning_excerpt": null, "files_modified": [{"path": "f", "hash_before": "X"}]}])",
                   {{"f", "a", "", ""}}}));

TEST(DetectReverts, WarnAboutAnItemThatIsNoMapAndGoOn) {
  LogCapture log(kPhaseDiffRecorderLogger, logging::TRACE);
  const std::vector<core::Json> prior{
      parsed_json(R"({"phase": "a", "ts": "t", "files_modified": ["f", {"path": "f", "hash_before": "X"}]})")};
  EXPECT_EQ(detect_reverts({{"f", "modified", "Y", "X"}}, prior), (std::vector<RevertedChange>{{"f", "a", "t", ""}}));
  EXPECT_THAT(log.lines(), ElementsAre("WARNING phase_diff_recorder: skipping malformed files_modified entry in "
                                       "phase 'a' (expected dict, got str): 'f'"));
}

// ---- the excerpt and the wrapper -------------------------------------------------------------

TEST(ReasoningExcerpt, KeepsFiveHundredCharactersAtMost) {
  const std::string five_hundred(500, 'a');
  EXPECT_EQ(truncate_excerpt("\n " + five_hundred + " \n", 500), five_hundred);
  EXPECT_EQ(truncate_excerpt(std::string(498, 'a') + " b c", 500), std::string(498, 'a') + "\u2026");
  EXPECT_EQ(truncate_excerpt("", 500), "");
  EXPECT_EQ(extract_ai_response(FixTaskState{}), "");
}

TEST(WrapWithPhaseDiffRecorder, RecordsEveryRunUnderTheStatesIteration) {
  Repos repos;
  int asked = 0;
  const FixTaskNodeFn wrapped = wrap_with_phase_diff_recorder(
      std::make_shared<rirorer::testing::SideEffectNode>([&] { repos.write("web/new.txt", "n"); }),
      PhaseDiffRecorderWrap{.phase = "start_app_review",
                            .prompt_name = "self_review",
                            .get_workdir =
                                [&] {
                                  ++asked;
                                  return repos.workdir;
                                },
                            .customer_projects_manager = repos.projects});
  EXPECT_EQ(asked, 0) << "nothing is computed when wrapping";
  wrapped(FixTaskState{});
  FixTaskState second;
  second.ai_iteration_retry_count = 3;
  wrapped(second);
  const std::vector<core::Json> entries = read_progress_entries(repos.pelverin_dir, std::string("start_app_review"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["iteration"], 0);
  EXPECT_EQ(entries[0]["prompt_name"], "self_review");
  EXPECT_EQ(entries[0]["files_modified"][0]["path"], repos.path("web/new.txt"));
  EXPECT_EQ(entries[1]["iteration"], 3);
  EXPECT_EQ(entries[1]["files_modified"], core::Json::array());
  EXPECT_EQ(asked, 2);
}

TEST(WrapWithPhaseDiffRecorder, RecordsNothingWhenTheStepRaises) {
  Repos repos;
  const FixTaskNodeFn wrapped = wrap_with_phase_diff_recorder(
      FixTaskNodeFn([](const FixTaskState&) -> FixTaskState { throw core::InvalidValueError("agent failed"); }),
      PhaseDiffRecorderWrap{.phase = "implement", .prompt_name = "implement",
                            .get_workdir = [&] { return repos.workdir; }, .customer_projects_manager = repos.projects});
  EXPECT_THROW(wrapped(FixTaskState{}), core::InvalidValueError);
  EXPECT_FALSE(fs::exists(repos.pelverin_dir / "progress.json"));
}

}  // namespace
}  // namespace rirorer::workflow::context
