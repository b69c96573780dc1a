#include "workflow/task_setup/protected_paths.hpp"

#include <filesystem>
#include <ostream>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace rirorer::workflow::task_setup
