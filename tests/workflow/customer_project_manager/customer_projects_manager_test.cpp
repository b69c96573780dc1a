/*
 * Checks CustomerProjectsManager against projects built from test doubles. A test makes projects
 * through ProjectParts, hands them to a manager together with the runner project or null, then
 * compares returned values, captured log lines and the calls recorded by the git and factory
 * doubles. Projects made from one ProjectParts share its git and factory, so a single canned
 * result serves them all, and separate ProjectParts are needed where one project must behave
 * differently. Log captures are opened before the calls whose lines they check.
 */
#include "workflow/customer_project_manager/customer_projects_manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"
#include "testing/workflow/customer_project_manager/project_test_support.hpp"

namespace rirorer::workflow::customer_project_manager {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using rirorer::testing::LogCapture;
using testing::ProjectParts;

// Captures are tied to this name, so it has to stay equal to the name the manager logs under.
constexpr const char* kCustomerProjectsManagerLogger = "rirorer.workflow.customer_project_manager.customer_projects_manager";

TEST(CustomerProjectsManager, LooksProjectsUpByFullOrShortNameFirstInOrder) {
  ProjectParts parts;
  auto api = parts.project("team/api");
  auto other_api = parts.project("other/api");
  auto web = parts.project("team/web");
  CustomerProjectsManager manager("/w", {api, other_api, web}, web);
  EXPECT_EQ(manager.get_project("team/web"), web);
  EXPECT_EQ(manager.get_project("web"), web);
  // "api" is the short name of both team/api and other/api; list order decides, and the full name
  // is the way to reach the second.
  EXPECT_EQ(manager.find_project("api"), api);  // two answer; the first wins
  EXPECT_EQ(manager.find_project("other/api"), other_api);
  EXPECT_EQ(manager.get_repo("web"), web->repo());
  // Matching is case-sensitive. A miss gives nullptr from find_project, whereas get_repo below
  // throws KeyError.
  EXPECT_EQ(manager.find_project("Web"), nullptr);
  try {
    manager.get_repo("team/nope");
    // Without this line a get_repo that returned normally would skip the catch block and the test
    // would pass.
    ADD_FAILURE() << "no error";
  } catch (const core::KeyError& error) {
    EXPECT_STREQ(error.what(), "No project found for repo: team/nope");
  }
}

TEST(CustomerProjectsManager, MapsAreKeyedByFullNameOnly) {
  ProjectParts parts;
  auto api = parts.project("team/api");
  auto web = parts.project("team/web");
  CustomerProjectsManager manager("/w", {api, web}, web);
  parts.git->text_result = "diff";
  // Exactly two entries are accepted, so an extra entry under a short name such as "api" would
  // fail the match.
  EXPECT_THAT(manager.get_local_dirs(),
              ElementsAre(Pair("team/api", api->local_dir()), Pair("team/web", web->local_dir())));
  EXPECT_THAT(manager.get_main_branches(), ElementsAre(Pair("team/api", "main"), Pair("team/web", "main")));
  EXPECT_THAT(manager.get_all_diffs(), ElementsAre(Pair("team/api", "diff"), Pair("team/web", "diff")));
  EXPECT_THAT(manager.get_project_paths(), ElementsAre(api->local_dir(), web->local_dir()));
}

TEST(CustomerProjectsManager, SelectionIsAbsentWhenNothingIsRestricted) {
  ProjectParts parts;
  // The two flags say whether team/a and team/b are selected.
  auto both = [&](bool first, bool second) {
    return CustomerProjectsManager("/w", {parts.project("team/a", true, first), parts.project("team/b", false, second)},
                                   nullptr)
        .get_selected_repo_names();
  };
  // With every project selected there is no restriction, reported as nullopt; an empty list means
  // that none is selected.
  EXPECT_EQ(both(true, true), std::nullopt);
  EXPECT_EQ(both(false, true), std::vector<std::string>{"team/b"});
  EXPECT_EQ(both(false, false), std::vector<std::string>{});
  // No projects means none is left out, so the result is nullopt rather than an empty list.
  EXPECT_EQ(CustomerProjectsManager("/w", {}, nullptr).get_selected_repo_names(), std::nullopt);
}

TEST(CustomerProjectsManager, ModifiedFilesAreConcatenatedInProjectOrderWithTheirFolders) {
  ProjectParts parts;
  auto api = parts.project("team/api");
  auto web = parts.project("team/web");
  // Both projects get this one relative name, so the folder prefix is what tells the results
  // apart, and the total is 1 + 1 = 2.
  parts.git->list_result = {"a.txt"};
  LogCapture log(kCustomerProjectsManagerLogger, logging::TRACE);
  EXPECT_THAT(CustomerProjectsManager("/w", {api, web}, web).get_modified_files_list(),
              ElementsAre(api->local_dir() + "/a.txt", web->local_dir() + "/a.txt"));
  EXPECT_EQ(log.messages().back(), "Total modified files across all projects: 2");
}

TEST(CustomerProjectsManager, LoopsStopAtTheFirstFailure) {
  // One set of doubles per project lets only team/b fail and shows whether team/c was touched.
  ProjectParts first, second, third;
  auto a = first.project("team/a");
  auto b = second.project("team/b");
  auto c = third.project("team/c");
  // Keyed by git operation: the first entry breaks cloning, the second breaks listing modified
  // files.
  second.git->failures = {{"is_repo_empty", "broken"}, {"get_modified_files", "broken"}};
  CustomerProjectsManager manager("/w", {a, b, c}, a);
  LogCapture log(kCustomerProjectsManagerLogger, logging::TRACE);
  EXPECT_THROW(manager.clone_repositories(), std::runtime_error);
  // The line is logged before the project's work begins, so team/b appears although it fails, and
  // team/c does not.
  EXPECT_THAT(log.messages(),
              ElementsAre("Setting up clone for project: team/a", "Setting up clone for project: team/b"));
  EXPECT_THAT(third.git->calls, IsEmpty());
  log.clear();
  EXPECT_THROW(manager.get_modified_files_list(), std::runtime_error);
  EXPECT_EQ(log.messages().back(), "Getting modified files for project: team/b");  // no total line
  EXPECT_THAT(third.git->calls, IsEmpty());
}

TEST(CustomerProjectsManager, TheHookRunsBeforeTheStartLineOnEveryStart) {
  ProjectParts parts;
  auto web = parts.project("team/web");
  LogCapture log(kCustomerProjectsManagerLogger, logging::TRACE);
  std::vector<std::size_t> lines_seen_by_hook;
  // Records how many lines exist when the hook runs: 0 on the first start, then 1, left by that
  // first start.
  CustomerProjectsManager manager("/w", {web}, web, [&] { lines_seen_by_hook.push_back(log.messages().size()); });
  manager.start_runner_app();
  manager.start_runner_app();
  EXPECT_THAT(lines_seen_by_hook, ElementsAre(0u, 1u));
  EXPECT_THAT(log.messages(), ElementsAre("Starting runner project first: team/web",
                                          "Starting runner project first: team/web"));
  // The second start reuses the built runner: it is stopped and run again with false, with no
  // second build.
  EXPECT_THAT(parts.factory->calls, ElementsAre("build", "run(true)", "stop", "run(false)"));
}

TEST(CustomerProjectsManager, AFailingHookStartsNothing) {
  ProjectParts parts;
  auto web = parts.project("team/web");
  CustomerProjectsManager manager("/w", {web}, web, [] { throw std::runtime_error("build wait"); });
  EXPECT_THROW(manager.start_runner_app(), std::runtime_error);
  // The hook's exception reaches the caller before a runner is even built.
  EXPECT_THAT(parts.factory->calls, IsEmpty());
}

TEST(CustomerProjectsManager, RunnerOperationsGoToTheRunnerProjectOnly) {
  ProjectParts parts;
  auto lib = parts.project("team/lib", false);
  auto web = parts.project("team/web");
  CustomerProjectsManager manager("/w", {lib, web}, web);
  LogCapture log(kCustomerProjectsManagerLogger, logging::TRACE);
  EXPECT_FALSE(manager.has_start_errors());
  EXPECT_THAT(manager.get_container_names(), ElementsAre("app-web-1"));
  EXPECT_EQ(manager.get_entry_point(), "http://localhost:3000");
  EXPECT_TRUE(manager.get_runner_pelverin_created());
  EXPECT_EQ(manager.get_runner_app_output(), "output of runner 1");
  // Needs a runner to exist already; the queries above have caused it to be built.
  parts.factory->last->errors = true;
  EXPECT_TRUE(manager.has_start_errors());
  manager.stop_runner_app();
  manager.cleanup_runner_app();
  // Both projects share this factory, so work on team/lib would add entries here. One build serves
  // all the calls.
  EXPECT_THAT(parts.factory->calls, ElementsAre("build", "stop", "cleanup"));
  // The first has_start_errors call returned false and logged nothing; only the true result leaves
  // a line.
  EXPECT_THAT(log.messages(), ElementsAre("Getting output for runner project: team/web",
                                          "Runner project team/web has start errors.",
                                          "Stopping runner project first: team/web",
                                          "Cleaning up runner project: team/web"));
}

}  // namespace
}  // namespace rirorer::workflow::customer_project_manager
