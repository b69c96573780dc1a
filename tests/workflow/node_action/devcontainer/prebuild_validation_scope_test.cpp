// What the pre-build validation node lends its harness of the task's
// repositories, and its stand-in agent result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/log_capture.hpp"
#include "testing/workflow/customer_project_manager/project_test_support.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/devcontainer/detail/prebuild_validation_node_detail.hpp"

namespace rirorer::workflow::node_action {
namespace {

using customer_project_manager::CustomerProjectsManager;
using rirorer::testing::LogCapture;
using SelectedNames = std::optional<std::vector<std::string>>;

// Checks which repository names the node takes from a CustomerProjectsManager, how it finds a
// repository's manager by name, and the empty agent result it makes up itself. The managers are
// built on the stack from ProjectParts and lent as plain pointers, with nullptr standing for no
// manager at all.
constexpr const char* kScopeLogger = "rirorer.workflow.node_action.devcontainer.prebuild_validation_node";

TEST(PrebuildValidationScope, SelectedRepositoriesUnderFullAndBareNames) {
  customer_project_manager::testing::ProjectParts parts;
  // nullopt comes back both without a manager and when every project is selected. It must not be
  // confused with the empty list of the last case, where no project is selected.
  EXPECT_EQ(detail::_selected_repo_names(nullptr), std::nullopt);

  const CustomerProjectsManager all_selected("/w", {parts.project("team/api"), parts.project("team/web")}, nullptr);
  EXPECT_EQ(detail::_selected_repo_names(&all_selected), std::nullopt);

  // One selected project gives two names, the bare and the full one. Vectors are compared, so
  // their order counts too.
  const CustomerProjectsManager one_of_two("/w", {parts.project("team/web", false, false), parts.project("team/api")},
                                           nullptr);
  EXPECT_EQ(detail::_selected_repo_names(&one_of_two), SelectedNames(std::vector<std::string>{"api", "team/api"}));

  // A repository listed twice still gives each name once. The unselected solo is needed here: with
  // every project selected the answer would be nullopt.
  const CustomerProjectsManager twice("/w",
                                      {parts.project("team/api"), parts.project("team/api"),
                                       parts.project("solo", false, false)},
                                      nullptr);
  EXPECT_EQ(detail::_selected_repo_names(&twice), SelectedNames(std::vector<std::string>{"api", "team/api"}));

  const CustomerProjectsManager none_selected("/w", {parts.project("team/api", true, false)}, nullptr);
  EXPECT_EQ(detail::_selected_repo_names(&none_selected), SelectedNames(std::vector<std::string>{}));
}

TEST(PrebuildValidationScope, RepositoryManagersAreLookedUpAndAMissingOneIsLogged) {
  customer_project_manager::testing::ProjectParts parts;
  const auto api = parts.project("team/api");
  const CustomerProjectsManager projects("/w", {api}, nullptr);
  LogCapture log(kScopeLogger);
  EXPECT_EQ(detail::_get_repo_manager(nullptr, "api"), nullptr);
  // Checked before the other lookups because the capture gathers lines from its start on: a null
  // manager is silent, an unknown name is not.
  EXPECT_TRUE(log.lines().empty());

  EXPECT_EQ(detail::_get_repo_manager(&projects, "api"), api->repo());
  EXPECT_EQ(detail::_get_repo_manager(&projects, "team/api"), api->repo());
  EXPECT_EQ(detail::_get_repo_manager(&projects, "ghost"), nullptr);
  // Exactly one line, so the two successful lookups logged nothing. The failed lookup's exception
  // does not reach the caller, who gets nullptr; its text stays with the log record.
  EXPECT_THAT(log.lines(), ::testing::ElementsAre("ERROR No RepoManager for repo 'ghost'"));
  EXPECT_THAT(log.exc_texts(), ::testing::ElementsAre(::testing::HasSubstr("No project found for repo: ghost")));
}

TEST(PrebuildValidationScope, TheStandInResultIsAnEmptySuccessEachTimeAnew) {
  const RirorerAgentResult first = detail::_synthetic_success_result();
  const RirorerAgentResult second = detail::_synthetic_success_result();
  EXPECT_TRUE(first.messages.empty());
  EXPECT_EQ(first.ai_result_changes, state::AiResultChanges("", "", {}));
  // Even a success may carry no subtype, so readers of this field must cope with nullopt.
  EXPECT_EQ(first.result_subtype, std::nullopt);
  EXPECT_FALSE(first.terminated_early);
  EXPECT_NE(&first.ai_result_changes.reviewed_files, &second.ai_result_changes.reviewed_files);
}

}  // namespace
}  // namespace rirorer::workflow::node_action
