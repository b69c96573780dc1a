// The workspace spec records: value equality, the derived names and the
// runner's agent folder.
#include "workflow/customer_project_manager/task_workspace_spec.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "support/core/errors.hpp"
#include "workflow/customer_project_manager/customer_repository_spec.hpp"

namespace rirorer::workflow::customer_project_manager {
namespace {

// Builds repository specs and workspaces from literal values and checks what can be read back from
// them. Two helpers assemble each repository as a shared pointer to a const spec, so separate
// calls with the same arguments give equal but distinct objects. The tests rely on that
// difference: equality looks at field values, while the choice of runner goes by object identity.
// Nothing here touches the disk; the paths are plain strings.
data::RepositoryIntegration integration(std::optional<std::string> name) {
  data::RepositoryIntegration repo;
  repo.repo_name = std::move(name);
  return repo;
}

CustomerRepositorySpecPtr repository(std::optional<std::string> name, std::string local_dir, bool is_runner = false) {
  return std::make_shared<const CustomerRepositorySpec>(integration(std::move(name)), std::move(local_dir),
                                                        "/run/application_logs", std::nullopt, is_runner, true);
}

// Every field is given at construction; there are no defaults.
static_assert(!std::is_default_constructible_v<CustomerRepositorySpec>);
static_assert(!std::is_default_constructible_v<TaskWorkspaceSpec>);

// The short name is the part after the last slash, so "group/sub/app" gives "app". An empty name
// has no short form and yields nullopt, while an absent name reads back as an empty string.
TEST(CustomerRepositorySpec, NamesComeFromTheIntegration) {
  EXPECT_EQ(repository("acme/api", "/w/api")->repo_name(), "acme/api");
  EXPECT_EQ(repository("acme/api", "/w/api")->formatted_repo_name(), "api");
  EXPECT_EQ(repository("group/sub/app", "/w/app")->formatted_repo_name(), "app");
  EXPECT_EQ(repository("", "/w/x")->formatted_repo_name(), std::nullopt);
  EXPECT_EQ(repository(std::nullopt, "/w/x")->repo_name(), "");
}

TEST(CustomerRepositorySpec, EqualFieldsCompareEqual) {
  EXPECT_EQ(*repository("acme/api", "/w/api"), *repository("acme/api", "/w/api"));
  EXPECT_NE(*repository("acme/api", "/w/api"), *repository("acme/api", "/w/other"));
  EXPECT_NE(*repository("acme/api", "/w/api", true), *repository("acme/api", "/w/api", false));
}

TEST(TaskWorkspaceSpec, RunnerPelverinDirFollowsTheRunnersFolder) {
  auto api = repository("acme/api", "/w/api");
  auto app = repository("acme/app", "/tmp/run/app", true);
  // The runner is the very pointer held at index 1 of the list. Its folder, not the workspace root
  // "/w", is the base of the derived path.
  TaskWorkspaceSpec workspace("/w", {api, app}, app, nullptr);
  EXPECT_EQ(workspace.runner_pelverin_dir(), "/tmp/run/app/pelverin");
  EXPECT_EQ(&workspace.runner_repository(), workspace.repositories()[1].get());
}

TEST(TaskWorkspaceSpec, RunnerMustBeOneOfTheRepositories) {
  auto api = repository("acme/api", "/w/api", true);
  auto copy = repository("acme/api", "/w/api", true);  // equal, but not the same object
  // An equal copy, a null runner and an empty list are each refused at construction.
  EXPECT_THROW(TaskWorkspaceSpec("/w", {api}, copy, nullptr), core::InvalidValueError);
  EXPECT_THROW(TaskWorkspaceSpec("/w", {api}, nullptr, nullptr), core::InvalidValueError);
  EXPECT_THROW(TaskWorkspaceSpec("/w", {}, api, nullptr), core::InvalidValueError);
}

// The two specs are separate allocations, so the first check would fail if workspaces compared
// their repository pointers instead of the values behind them.
TEST(TaskWorkspaceSpec, EqualityComparesValues) {
  auto a = repository("acme/api", "/w/api", true);
  auto b = repository("acme/api", "/w/api", true);
  EXPECT_EQ(TaskWorkspaceSpec("/w", {a}, a, nullptr), TaskWorkspaceSpec("/w", {b}, b, nullptr));
  EXPECT_NE(TaskWorkspaceSpec("/w", {a}, a, nullptr), TaskWorkspaceSpec("/other", {b}, b, nullptr));
}

}  // namespace
}  // namespace rirorer::workflow::customer_project_manager
