// The file-context manager on temporary project trees.
#include "workflow/file_context_manager.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::helper::function_handler {
namespace {

namespace fs = std::filesystem;
using rirorer::testing::TempDir;

// Loads files through a manager rooted in a temporary project and checks both the returned text
// and what lands in the map of reviewed files. The fixture shares that map with the manager, so a
// test can seed an entry before a load or inspect the entries after it. Later loads of the same
// path are answered from the map, which is why tests rewrite or delete the file in between. The
// parameterized tables further down run the two matching functions, glob_re on plain strings and
// glob_below on a small tree.
class FileContextManagerTest : public ::testing::Test {
 protected:
  // Loads with standard output captured (every load prints an import listing).
  std::string load(const std::string& path, std::string* printed = nullptr) {
    ::testing::internal::CaptureStdout();
    // The capture has to be ended on both paths, since GoogleTest allows only one capture of
    // standard output at a time. The printed text is handed over before the rethrow, so a test can
    // check it even for a failed load.
    try {
      std::string text = manager.load_content(path);
      const std::string out = ::testing::internal::GetCapturedStdout();
      if (printed) *printed = out;
      return text;
    } catch (...) {
      const std::string out = ::testing::internal::GetCapturedStdout();
      if (printed) *printed = out;
      throw;
    }
  }

  TempDir project;
  // Must be declared before the manager, like the project folder, because members are initialized
  // in declaration order and the manager's initializer uses both.
  std::shared_ptr<utils::FilesDict> reviewed = std::make_shared<utils::FilesDict>();
  FileContextManager manager{project.str(), reviewed};
};

TEST_F(FileContextManagerTest, CachedTextIsServedAfterTheFileIsGone) {
  project.write("src/a.js", "import x from './m';\nx();\n");
  std::string printed;
  EXPECT_EQ(load("src/a.js", &printed), "import x from './m';\nx();\n");
  EXPECT_EQ(printed, "{\"'./m'\": ['x']}\n");
  fs::remove(project.path() / "src/a.js");
  EXPECT_EQ(load("src/a.js", &printed), "import x from './m';\nx();\n");
  // The listing is printed for a text from the map too.
  EXPECT_EQ(printed, "{\"'./m'\": ['x']}\n");
  EXPECT_EQ(reviewed->get("src/a.js"), "import x from './m';\nx();\n");
}

// An empty text in the map counts as not loaded: the file is read and its text replaces the entry
// under the same key, leaving the size at 1.
TEST_F(FileContextManagerTest, EmptyEntryIsReadAgainAndReplaced) {
  reviewed->set("a.js", "");
  project.write("a.js", "on disk");
  EXPECT_EQ(load("a.js"), "on disk");
  EXPECT_EQ(reviewed->get("a.js"), "on disk");
  EXPECT_EQ(reviewed->size(), 1u);
}

// The key is the path exactly as the caller spelled it, without normalizing. Each spelling keeps
// its own first reading, so neither sees "second".
TEST_F(FileContextManagerTest, TwoSpellingsOfOnePathAreTwoEntriesEachReadOnce) {
  project.write("a.js", "first");
  EXPECT_EQ(load("./a.js"), "first");
  EXPECT_EQ(load("a.js"), "first");
  project.write("a.js", "second");
  EXPECT_EQ(load("./a.js"), "first");
  EXPECT_EQ(load("a.js"), "first");
  EXPECT_EQ(reviewed->to_log(), "File: ./a.js\nfirst\nFile: a.js\nfirst\n");
}

// The alias names no extension, yet it finds Button.jsx. The map key stays the alias, not the path
// of the file found.
TEST_F(FileContextManagerTest, AliasIsFoundAtTheRootBeforeADeeperMatchAndStoredUnderItself) {
  project.write("a/components/Button.js", "deeper");
  project.write("components/Button.jsx", "at the root");
  EXPECT_EQ(load("@/components/Button"), "at the root");
  EXPECT_EQ(reviewed->to_log(), "File: @/components/Button\nat the root\n");
}

// The files are written b first, so the result shows that folder name decides and not creation
// order. Button.test.js also shows that more than an extension may follow the name.
TEST_F(FileContextManagerTest, AliasFindsADeeperMatchInNameOrder) {
  project.write("src/b/components/Button.js", "b");
  project.write("src/a/components/Button.test.js", "a");
  EXPECT_EQ(load("@/components/Button"), "a");
}

TEST_F(FileContextManagerTest, AliasIsNotFoundInsideAHiddenFolderAndFailsWithoutAMatch) {
  project.write(".cache/components/Button.js", "hidden");
  EXPECT_THROW(load("@/components/Button"), core::FileNotFoundError);
  EXPECT_THROW(load("@/components/Missing"), core::FileNotFoundError);
  EXPECT_TRUE(reviewed->empty());
}

// The folder name only has to end in "scope", so myscope/pkg.js matches. With deep/ in front there
// are two folder levels, and the lookup fails.
TEST_F(FileContextManagerTest, ScopedPackageAliasMatchesWithinOneFolderLevel) {
  project.write("deep/myscope/pkg.js", "too deep");
  EXPECT_THROW(load("@scope/pkg"), core::FileNotFoundError);
  project.write("myscope/pkg.js", "one level");
  EXPECT_EQ(load("@scope/pkg"), "one level");
}

TEST_F(FileContextManagerTest, MissingFileFailsAndStoresNothing) {
  EXPECT_THROW(load("nowhere.js"), core::FileNotFoundError);
  EXPECT_TRUE(reviewed->empty());
}

// The byte 0xff never occurs in valid UTF-8. The failure leaves no entry behind, so the corrected
// file is read on the next load.
TEST_F(FileContextManagerTest, InvalidUtf8PrintsTheDecodeLineAndIsTriedAgainLater) {
  project.write("bad.js", "const a = '\xff';");
  std::string printed;
  EXPECT_THROW(load("bad.js", &printed), core::DecodeError);
  EXPECT_EQ(printed, "Failed to decode " + (project.path() / "bad.js").string() + " using utf-8.\n");
  EXPECT_TRUE(reviewed->empty());
  project.write("bad.js", "const a = 'ok';");
  EXPECT_EQ(load("bad.js"), "const a = 'ok';");
}

// The file lies outside the project root, and its absolute path becomes the key.
TEST_F(FileContextManagerTest, AbsolutePathIsReadWhereItPoints) {
  TempDir elsewhere;
  const std::string outside = elsewhere.write("outside.js", "outside").string();
  EXPECT_EQ(load(outside), "outside");
  EXPECT_EQ(reviewed->get(outside), "outside");
}

TEST(FileContextManager, WithoutAMapStartsWithAnEmptyOneOfItsOwn) {
  TempDir project;
  project.write("a.js", "a");
  FileContextManager first(project.str());
  FileContextManager second(project.str());
  ::testing::internal::CaptureStdout();
  // Called directly, not through the fixture, so the import listing it prints is captured here.
  first.load_content("a.js");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(first.reviewed_files()->size(), 1u);
  EXPECT_TRUE(second.reviewed_files()->empty());
}

struct GlobReCase {
  std::string name;
  std::string pattern;
  std::vector<std::string> strings;
  std::vector<std::string> matching;
};
// GoogleTest finds this by argument-dependent lookup and shows the case's name when it prints the
// parameter.
void PrintTo(const GlobReCase& c, std::ostream* os) { *os << c.name; }

class GlobRe : public ::testing::TestWithParam<GlobReCase> {};

TEST_P(GlobRe, KeepsTheStringsWhoseBeginningMatches) {
  EXPECT_EQ(glob_re(GetParam().pattern, GetParam().strings), GetParam().matching);
}

// The pattern must match from the first character but need not reach the end: "abcx" is kept and
// "xabc" dropped. "a\nc" is dropped because the dot does not match a newline.
INSTANTIATE_TEST_SUITE_P(
    Table, GlobRe,
    ::testing::Values(GlobReCase{"AnchoredAtTheStartOnly", "a.c", {"abc", "xabc", "abcx", "a\nc"}, {"abc", "abcx"}},
                      GlobReCase{"OrderKept", "src/.*\\.js", {"src/b.js", "lib/a.js", "src/a.js"},
                                 {"src/b.js", "src/a.js"}},
                      GlobReCase{"NoStrings", ".*", {}, {}}),
    [](const auto& info) { return info.param.name; });

struct GlobCase {
  std::string name;
  std::string pattern;
  std::vector<std::string> found;  // below the tree's root
};
void PrintTo(const GlobCase& c, std::ostream* os) { *os << c.name; }

class GlobBelow : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobBelow, WalksDepthFirstInNameOrder) {
  TempDir tree;
  // The files are not listed in name order, so the expected order has to come from the walk.
  for (const char* file : {"a.js", "b.ts", ".hidden.js", "src/a.js", "src/a.test.js", "src/lib/a.", "src/[x].js",
                           ".git/a.js", "pkg/@scope/a.js"}) {
    tree.write(file, "");
  }
  std::vector<std::string> found;
  for (const std::string& path : glob_below(tree.str(), GetParam().pattern)) {
    // Strips the temporary root, whose name differs between runs, so the results can be compared
    // with fixed paths.
    found.push_back(fs::path(path).lexically_relative(tree.path()).string());
  }
  EXPECT_EQ(found, GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GlobBelow,
    ::testing::Values(GlobCase{"AnyDepthRootFirst", "**/a.*", {"a.js", "pkg/@scope/a.js", "src/a.js", "src/a.test.js", "src/lib/a."}},
                      GlobCase{"StarWithinOneName", "*.js", {"a.js"}},
                      GlobCase{"DotPatternMatchesHiddenNames", ".*.js", {".hidden.js"}},
                      GlobCase{"QuestionMarkAndSets", "src/?.[jt]s", {"src/a.js"}},
                      GlobCase{"NegatedSet", "[!a].*", {"b.ts"}},
                      GlobCase{"UnclosedBracketIsLiteral", "src/[x*", {"src/[x].js"}},
                      GlobCase{"LiteralPartsMustExist", "src/lib/a.", {"src/lib/a."}},
                      GlobCase{"AtSignFolder", "pkg/@scope/*.js", {"pkg/@scope/a.js"}},
                      GlobCase{"NoMatch", "**/none.*", {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::helper::function_handler
