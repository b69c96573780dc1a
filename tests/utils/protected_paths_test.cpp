#include "utils/protected_paths.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace rirorer::utils {
namespace {

namespace fs = std::filesystem;

TEST(ProtectedPaths, RefusalTextNamesThePathAndTheAgentFolder) {
  EXPECT_EQ(get_protected_path_error_message("repo/.pelverin/x.md"),
            "BLOCKED: Cannot modify 'repo/.pelverin/x.md'. Files inside 'pelverin' folders (in repositories) are "
            "protected and contain essential instructions for running applications. These files cannot be modified "
            "to ensure test integrity and application stability.");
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
}  // namespace rirorer::utils
