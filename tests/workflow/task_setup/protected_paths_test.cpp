#include "workflow/task_setup/protected_paths.hpp"

#include <filesystem>
#include <ostream>

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace rirorer::workflow::task_setup {
namespace {

namespace fs = std::filesystem;
using Names = std::optional<std::set<std::string>>;

struct NameCheckCase {
  std::string name;
  std::string path;
  Names protected_folders;
  Names allowed_files;
  bool protected_expected;
};

void PrintTo(const NameCheckCase& c, std::ostream* os) { *os << c.name << " '" << c.path << "'"; }

class NameCheckTest : public ::testing::TestWithParam<NameCheckCase> {};

TEST_P(NameCheckTest, TellsProtectedFromFreePaths) {
  const NameCheckCase& c = GetParam();
  EXPECT_EQ(is_path_in_protected_folder(c.path, c.protected_folders, c.allowed_files), c.protected_expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NameCheckTest,
    ::testing::Values(
        NameCheckCase{"file_in_agent_folder", "repo/pelverin/run.md", {}, {}, true},
        NameCheckCase{"case_counts", "repo/Pelverin/run.md", {}, {}, false},
        NameCheckCase{"prefix_is_not_the_name", "repo/pelverin_old/run.md", {}, {}, false},
        NameCheckCase{"work_folder_not_a_default_name", "repo/.pelverin/notes.md", {}, {}, false},
        NameCheckCase{"the_folder_itself", "repo/pelverin", {}, {}, true},
        NameCheckCase{"the_name_alone", "pelverin", {}, {}, true},
        NameCheckCase{"empty_path", "", {}, {}, false},
        NameCheckCase{"dot_dot_is_not_collapsed", "repo/pelverin/../app.py", {}, {}, true},
        NameCheckCase{"absolute_path", "/w/app/pelverin/run.md", {}, {}, true},
        NameCheckCase{"repeated_separators_and_dots", "repo//./pelverin/run.md", {}, {}, true},
        NameCheckCase{"no_protected_names", "repo/pelverin/run.md", std::set<std::string>{}, {}, false},
        NameCheckCase{"allowed_file", "repo/pelverin/run.md", {}, std::set<std::string>{"run.md"}, false},
        NameCheckCase{"allowed_file_deeper", "repo/pelverin/sub/run.md", {}, std::set<std::string>{"run.md"}, false},
        NameCheckCase{"other_file_stays_protected", "repo/pelverin/other.md", {}, std::set<std::string>{"run.md"},
                      true},
        NameCheckCase{"own_folder_names", "repo/secret/x", std::set<std::string>{"secret"}, {}, true}),
    [](const auto& info) { return info.param.name; });

TEST(ProtectedPaths, RefusalTextNamesThePathAndTheAgentFolder) {
  EXPECT_EQ(get_protected_path_error_message("repo/.pelverin/x.md"),
            "BLOCKED: Cannot modify 'repo/.pelverin/x.md'. Files inside 'pelverin' folders (in repositories) are "
            "protected and contain essential instructions for running applications. These files cannot be modified "
            "to ensure test integrity and application stability.");
}

TEST(ProtectedPaths, FilterKeepsInputOrderInBothLists) {
  auto [allowed, blocked] = filter_protected_paths(
      {fs::path("a/pelverin/1"), "b/2", "c/pelverin/3", fs::path("d/4"), "b/2"});
  EXPECT_EQ(allowed, (std::vector<std::string>{"b/2", "d/4", "b/2"}));
  EXPECT_EQ(blocked, (std::vector<std::string>{"a/pelverin/1", "c/pelverin/3"}));
}

TEST(ProtectedPaths, ValidationGivesTheRefusalForProtectedPathsOnly) {
  EXPECT_EQ(validate_file_modification("repo/pelverin/run.md"),
            std::make_pair(false, std::optional(get_protected_path_error_message("repo/pelverin/run.md"))));
  const auto [allowed, message] = validate_file_modification("repo/src/app.py");
  EXPECT_TRUE(allowed);
  EXPECT_FALSE(message.has_value());
}

TEST(BlockedFolders, NoProjectsGiveNoFolders) {
  EXPECT_TRUE(get_blocked_folders_for_project_paths().empty());
  EXPECT_TRUE(get_blocked_folders_for_project_paths(std::vector<std::string>{}).empty());
}

TEST(BlockedFolders, EveryProjectGetsItsWorkFolderFirstAndItsAgentFolderUnlessAllowed) {
  rirorer::testing::TempDir dir;
  const std::string root = fs::weakly_canonical(dir.path()).string();
  fs::create_directories(dir.path() / "app");
  fs::create_directories(dir.path() / "api");
  EXPECT_EQ(get_blocked_folders_for_project_paths(std::vector<std::string>{root + "/app", root + "/api"},
                                                  std::vector<std::string>{root + "/api"}),
            (std::vector<std::string>{root + "/app/.pelverin", root + "/app/pelverin", root + "/api/.pelverin"}));
  EXPECT_EQ(get_blocked_folders_for_project_paths(std::vector<std::string>{root + "/app"}),
            (std::vector<std::string>{root + "/app/.pelverin", root + "/app/pelverin"}));
}

TEST(BlockedFolders, AllowedPathsAreComparedResolved) {
  rirorer::testing::TempDir dir;
  const std::string root = fs::weakly_canonical(dir.path()).string();
  fs::create_directories(dir.path() / "real_app");
  fs::create_directory_symlink(dir.path() / "real_app", dir.path() / "link_app");
  // Trailing separator, a link, and a not yet existing folder with ".." in it.
  const std::vector<std::string> projects = {root + "/real_app", root + "/new/../fresh"};
  const std::vector<std::string> allowed = {root + "/link_app/", root + "/fresh"};
  EXPECT_EQ(get_blocked_folders_for_project_paths(projects, allowed),
            (std::vector<std::string>{root + "/real_app/.pelverin", root + "/fresh/.pelverin"}));
}

TEST(BlockedFolders, RelativeProjectPathsBecomeAbsolute) {
  const std::string cwd = fs::weakly_canonical(fs::current_path()).string();
  EXPECT_EQ(get_blocked_folders_for_project_paths(std::vector<std::string>{"some/./proj/"}),
            (std::vector<std::string>{cwd + "/some/proj/.pelverin", cwd + "/some/proj/pelverin"}));
}

}  // namespace
}  // namespace rirorer::workflow::task_setup
