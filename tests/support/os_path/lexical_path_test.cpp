// Lexical path forms: normal form, absolute form and relative form, none of
// which follows a symbolic link.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/os_path/os_path.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::os_path {
namespace {

// The name is shown when a row fails, since all rows run in one test.
struct LexicalCase {
  const char* name;
  const char* path;
  const char* expected;
};

// Folding works on the text alone. In "../a/../../b" the first ".." has nothing before it and
// stays, "a" is cancelled by the next one, and the third stays too, which leaves "../../b". At the
// root there is nothing above, so ".." is dropped. Exactly two leading separators are kept, as
// POSIX gives them a meaning of their own.
TEST(LexicalPath, NormalForm) {
  const LexicalCase cases[] = {
      {"empty", "", "."},
      {"dot", ".", "."},
      {"trailing separator", "/a/b/", "/a/b"},
      {"repeated separators", "/a//b///c", "/a/b/c"},
      {"dot segments", "/a/./b/.", "/a/b"},
      {"double dot folds", "/a/b/../c", "/a/c"},
      {"double dot at the root", "/../a", "/a"},
      {"relative double dot stays", "../a/../../b", "../../b"},
      {"two leading separators stay", "//a/b", "//a/b"},
      {"three leading separators are one", "///a", "/a"},
      {"case kept", "/Repo/API", "/Repo/API"},
  };
  for (const auto& c : cases) EXPECT_EQ(normpath(c.path), c.expected) << c.name;
}

struct JoinCase {
  const char* name;
  const char* base;
  const char* part;
  const char* expected;
};

// An empty part still adds the separator, so "/a" becomes "/a/", and dot segments are left for
// normpath to fold.
TEST(LexicalPath, JoinAddsOneSeparatorAndAnAbsolutePartReplaces) {
  const JoinCase cases[] = {
      {"plain", "/w/app", "docker-compose.yml", "/w/app/docker-compose.yml"},
      {"base ends with a separator", "/a/", "b", "/a/b"},
      {"absolute part", "/a", "/b", "/b"},
      {"empty base", "", "b", "b"},
      {"empty part", "/a", "", "/a/"},
      {"nothing normalised", "/a/./", "../b", "/a/./../b"},
  };
  for (const auto& c : cases) EXPECT_EQ(join(c.base, c.part), c.expected) << c.name;
}

// A trailing separator counts as the last one: "/a/b/" gives "/a/b", not "/a".
TEST(LexicalPath, DirnameIsWhatStandsBeforeTheLastSeparator) {
  const LexicalCase cases[] = {
      {"file in a folder", "/w/app/pelverin/docker-compose.yml", "/w/app/pelverin"},
      {"no separator", "docker-compose.yml", ""},
      {"at the root", "/a", "/"},
      {"trailing separator", "/a/b/", "/a/b"},
      {"separators before the name go", "/a//b", "/a"},
      {"two leading separators stay", "//a", "//"},
  };
  for (const auto& c : cases) EXPECT_EQ(dirname(c.path), c.expected) << c.name;
}

TEST(LexicalPath, AbsoluteAndRelativeFormsUseTheWorkingFolderAndNoLink) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "real" / "repo");
  // With the link in place, a function that resolved links would answer with "real" where "link"
  // is expected.
  std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  testing::ScopedWorkingFolder inside(dir.path());
  const std::string base = dir.path().string();
  EXPECT_EQ(abspath("link/repo/"), base + "/link/repo");
  EXPECT_EQ(abspath("real/../link"), base + "/link");
  EXPECT_EQ(abspath("/x/./y/.."), "/x");
  // Three folders up from the start, then down to the file.
  EXPECT_EQ(relpath("docker-compose.yml", "pelverin/.devcontainer/api"), "../../../docker-compose.yml");
  EXPECT_EQ(relpath(base + "/real", "real/"), ".");
  // Only "/a" is shared, so two steps lead up from "/a/x/y" before "b/c".
  EXPECT_EQ(relpath("/a/b/c", "/a/x/y"), "../../b/c");
  EXPECT_EQ(relpath("/", "/a/b"), "../..");
  // Both paths lead to the same folder on disk, yet the answer is not "." because only their text
  // is compared.
  EXPECT_EQ(relpath("link/repo", "real/repo"), "../../link/repo");
}

}  // namespace
}  // namespace rirorer::os_path
