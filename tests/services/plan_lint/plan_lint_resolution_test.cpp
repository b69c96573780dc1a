/*
 * Tests the helpers that match free-form repository names and file paths to known projects, which
 * the checks build on. One places a path inside a project and returns it led by the project's
 * short name, or nothing. Others look up a project by name, walk the consumer entries with a
 * callback, and group the planned files by project. Where several projects could match, the first
 * in the list wins, so the order of the projects is part of the tested behaviour.
 */
#include "services/plan_lint/detail/plan_lint_resolution.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/plan_lint/plan_lint_checks.hpp"
#include "services/plan_lint/plan_lint_test_support.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::plan_lint::detail {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::lint_project;
using namespace test;

// One path and where it should land. The last two members have defaults, so most rows stop after
// the expected value; a row that changes repo_name has to give local_dir too.
struct PlaceCase {
  const char* name;
  const char* path;
  std::optional<std::string> expected;
  const char* local_dir = "/srv/work/billing";
  const char* repo_name = "acme/billing";
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class RelativeToRepoTest : public ::testing::TestWithParam<PlaceCase> {};

// The short name is "billing" in all rows, so a placed path starts with "billing/" even when the
// checkout path or repository name differs.
TEST_P(RelativeToRepoTest, PlacesThePathInTheRepository) {
  const PlaceCase& c = GetParam();
  const auto project = lint_project(c.repo_name, "billing", c.local_dir);
  EXPECT_EQ(relative_to_repo(c.path, *project), c.expected);
}

// Lets the rows say that a path belongs to no place in the repository; it converts to an empty
// optional.
const std::nullopt_t nowhere = std::nullopt;

// A path under the checkout loses that prefix and keeps the rest untouched, so
// "/srv/work/billing//src/app.py" gives "billing//src/app.py". A path led by the name is tidied
// instead: "/billing//src/app.py/" gives "billing/src/app.py". The prefix must end at a folder
// border, or "billing-old" would count as billing. An empty checkout path matches nothing, and a
// qualified name leads a path only when it has exactly two segments. Paths starting at the
// repository root are not guessed at.
INSTANTIATE_TEST_SUITE_P(
    Table, RelativeToRepoTest,
    ::testing::Values(
        PlaceCase{"inside_the_checkout", "/srv/work/billing/src/app.py", "billing/src/app.py"},
        PlaceCase{"the_checkout_itself", "/srv/work/billing", "billing/"},
        PlaceCase{"the_checkout_with_a_slash", "/srv/work/billing/", "billing/"},
        PlaceCase{"backslashes", "C:\\srv\\work\\billing\\src\\app.py", "billing/src/app.py", "C:\\srv\\work\\billing"},
        PlaceCase{"checkout_with_a_trailing_slash", "/srv/work/billing/src/app.py", "billing/src/app.py",
                  "/srv/work/billing/"},
        PlaceCase{"rest_after_the_checkout_kept_as_is", "/srv/work/billing//src/app.py", "billing//src/app.py"},
        PlaceCase{"a_sibling_folder_with_the_same_start", "/srv/work/billing-old/x.py", nowhere},
        PlaceCase{"led_by_the_bare_name", "billing/src/app.py", "billing/src/app.py"},
        PlaceCase{"the_bare_name_alone", "billing", "billing/"},
        PlaceCase{"bare_name_with_stray_slashes", "/billing//src/app.py/", "billing/src/app.py"},
        PlaceCase{"led_by_the_qualified_name", "acme/billing/src/app.py", "billing/src/app.py"},
        PlaceCase{"the_qualified_name_alone", "acme/billing", "billing/"},
        PlaceCase{"relative_to_the_root", "src/app.py", nowhere},
        PlaceCase{"a_dot_segment_first", "./billing/src/app.py", nowhere},
        PlaceCase{"another_letter_case", "Billing/src/app.py", nowhere}, PlaceCase{"empty", "", nowhere},
        PlaceCase{"one_slash", "/", nowhere}, PlaceCase{"slashes_only", "///", nowhere},
        PlaceCase{"no_checkout", "/srv/work/billing/src/app.py", nowhere, ""},
        PlaceCase{"bare_repo_name", "acme/billing/src/app.py", nowhere, "", "billing"},
        PlaceCase{"repo_name_of_three_segments", "group/sub/billing/x.py", nowhere, "", "group/sub/billing"}),
    [](const auto& info) { return info.param.name; });

// Either the full or the short name may match, with letter case respected. "app" fits two projects
// and gives the first, while "b/app" reaches the second. The result points at the object held by
// the list, so it is valid only as long as that object lives.
TEST(FindProject, TakesTheFirstProjectANameMatchesExactly) {
  const LintProjects projects = {lint_project("a/app", "app"), lint_project("b/app", "app"),
                                 lint_project("acme/billing", "billing")};
  EXPECT_EQ(find_project("", projects), nullptr);
  EXPECT_EQ(find_project("ACME/billing", projects), nullptr);
  EXPECT_EQ(find_project("acme/billing", projects), projects[2].get());
  EXPECT_EQ(find_project("billing", projects), projects[2].get());
  EXPECT_EQ(find_project("app", projects), projects[0].get());
  EXPECT_EQ(find_project("b/app", projects), projects[1].get());
}

// An unknown name comes back unchanged, so callers get a usable key in both cases.
TEST(ResolveOrRaw, GivesTheRepositoryKeyOrTheNameAsWritten) {
  const LintProjects projects = {lint_project("acme/billing", "billing")};
  EXPECT_EQ(resolve_or_raw("acme/billing", projects), "billing");
  EXPECT_EQ(resolve_or_raw("other/lib", projects), "other/lib");
  EXPECT_EQ(resolve_or_raw("", projects), "");
}

// The callback must not be called for an entry without a project; the walk logs a warning and goes
// on.
TEST(IterConsumerProjects, SkipsUnknownRepositoriesWithAWarning) {
  const LintProjects projects = {lint_project("acme/billing", "billing", "/srv/work/billing")};
  testing::LogCapture log("rirorer.services.plan_lint");
  std::vector<std::string> seen;
  // Records all three arguments, to show that consumer, project and entry belong together.
  auto collect = [&](const CrossRepoConsumer& consumer, const LintProject& project,
                     const CrossRepoConsumerEntry& e) {
    seen.push_back(consumer.change_subject + "|" + project.formatted_repo_name() + "|" + e.repo);
  };

  iter_consumer_projects(analysis_of({{.change_subject = "S", .missing_in = {entry("billing"), entry("ghost")}}}),
                         projects, collect);

  EXPECT_THAT(seen, ElementsAre("S|billing|billing"));
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre("Plan-lint: cross_repo_consumers references unknown repo 'ghost'; dropping symbol-level "
                          "checks."));

  // Both records are emptied so that the second half can show that no consumers, or a consumer
  // without entries, cause neither calls nor warnings.
  log.clear();
  seen.clear();
  iter_consumer_projects(analysis_of({}), projects, collect);
  iter_consumer_projects(analysis_of({{.change_subject = "S"}}), projects, collect);
  EXPECT_THAT(seen, IsEmpty());
  EXPECT_THAT(log.messages(), IsEmpty());
}

// Two spellings of one file end up as a single entry, and a path that fits no project leaves no
// key behind.
TEST(PlannedFilesByProject, FilesEachPathUnderTheFirstProjectThatPlacesIt) {
  const LintProjects billing = {lint_project("acme/billing", "billing", "/srv/work/billing")};
  EXPECT_THAT(planned_files_by_project(plan_of({{"billing/src/a.py"}, {"/srv/work/billing/src/a.py"}}), billing),
              ElementsAre(Pair("billing", ElementsAre("billing/src/a.py"))));
  EXPECT_THAT(planned_files_by_project(plan_of({{"src/a.py"}}), billing), IsEmpty());

  // The plugins checkout lies inside the app checkout, so both can place the same path. List order
  // decides, not the longer match: app first gives "app/plugins/x.py", plugins first gives
  // "plugins/x.py".
  const auto app = lint_project("x/app", "app", "/w/app");
  const auto plugins = lint_project("x/plugins", "plugins", "/w/app/plugins");
  EXPECT_THAT(planned_files_by_project(plan_of({{"/w/app/plugins/x.py"}}), {app, plugins}),
              ElementsAre(Pair("app", ElementsAre("app/plugins/x.py"))));
  EXPECT_THAT(planned_files_by_project(plan_of({{"/w/app/plugins/x.py"}}), {plugins, app}),
              ElementsAre(Pair("plugins", ElementsAre("plugins/x.py"))));
}

}  // namespace
}  // namespace rirorer::services::plan_lint::detail
