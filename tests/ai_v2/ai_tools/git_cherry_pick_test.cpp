/*
 * Checks two functions that carry an edit over to a changed original by building a small git
 * history in a temporary repository and cherry-picking. Most tests run against both functions
 * through one parameter table, and the texts go in as search, replace, original. A conflict yields
 * no value, whereas a git command that fails raises GitCommandError. After nearly every call the
 * fixture confirms that the private temporary folder is empty again.
 */
#include "ai_v2/ai_tools/git_cherry_pick.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "support/core/u32text.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

using Pick = std::optional<std::u32string> (*)(const Texts&);

// Each test runs with TMPDIR a private folder, so that what a call leaves
// there can be seen.
class GitCherryPickTest : public ::testing::Test {
 protected:
  bool scratch_area_empty() const { return std::filesystem::is_empty(area_.path()); }

  // Must be declared before tmpdir_, whose initializer reads this folder's path. Members are built
  // in order of declaration and destroyed in reverse.
  rirorer::testing::TempDir area_;
  rirorer::testing::ScopedEnv tmpdir_{"TMPDIR", area_.str().c_str()};
};

const std::u32string kSearch = U"one\ntwo\nthree\nfour\nfive\nsix\nseven\n";
// The original changed line 2, the replace text line 6: they merge.
const std::u32string kOriginal = U"one\ntwo, changed\nthree\nfour\nfive\nsix\nseven\n";
const std::u32string kReplace = U"one\ntwo\nthree\nfour\nfive\nsix, edited\nseven\n";

struct PickCase {
  const char* name;
  Pick pick;
  friend std::ostream& operator<<(std::ostream& os, const PickCase& c) { return os << c.name; }
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second Test base.
class BothHistoriesTest : public GitCherryPickTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(BothHistoriesTest, TheEditLandsWhereTheSearchTextIsNotLiteral) {
  const std::optional<std::u32string> result = GetParam().pick({kSearch, kReplace, kOriginal});
  ASSERT_TRUE(result);
  EXPECT_EQ(core::encode_utf8(*result), "one\ntwo, changed\nthree\nfour\nfive\nsix, edited\nseven\n");
  EXPECT_TRUE(scratch_area_empty());
}

TEST_P(BothHistoriesTest, AConflictGivesNothingAndNoMarkers) {
  const std::u32string replace = U"one\ntwo, other\nthree\nfour\nfive\nsix\nseven\n";
  EXPECT_EQ(GetParam().pick({kSearch, replace, kOriginal}), std::nullopt);
  EXPECT_TRUE(scratch_area_empty());
}

TEST_P(BothHistoriesTest, CarriageReturnsAndWideCharactersSurvive) {
  // The endings must come through unconverted, and the emoji lies beyond U+FFFF, so it takes four
  // bytes in UTF-8. The changes sit on the first and the last line.
  const std::u32string search = U"a\r\nb\r\n\U0001F600\r\nc\r\nd\r\ne\r\n";
  const std::u32string original = U"A\r\nb\r\n\U0001F600\r\nc\r\nd\r\ne\r\n";
  const std::u32string replace = U"a\r\nb\r\n\U0001F600\r\nc\r\nd\r\nE \u2190\r\n";
  EXPECT_EQ(GetParam().pick({search, replace, original}), U"A\r\nb\r\n\U0001F600\r\nc\r\nd\r\nE \u2190\r\n");
  EXPECT_TRUE(scratch_area_empty());
}

// With equal texts the second commit would record no change, and git refuses an empty commit. This
// surfaces as an exception, so callers must handle it apart from the empty result of a conflict.
TEST_P(BothHistoriesTest, EqualSearchAndReplaceIsGitsCommitError) {
  EXPECT_THROW(GetParam().pick({kSearch, kSearch, kOriginal}), GitCommandError);
  EXPECT_TRUE(scratch_area_empty());
}

INSTANTIATE_TEST_SUITE_P(Strategies, BothHistoriesTest,
                         ::testing::Values(PickCase{"osr_onto_o", git_cherry_pick_osr_onto_o},
                                           PickCase{"sr_onto_so", git_cherry_pick_sr_onto_so}));

TEST_F(GitCherryPickTest, SearchEqualToOriginalIsGitsCommitErrorForTheFirstHistory) {
  try {
    git_cherry_pick_osr_onto_o({kSearch, kReplace, kSearch});
    FAIL() << "no error";
  } catch (const GitCommandError& error) {
    // Finding the prefix at position 0 means that the message starts with it. It names the commit
    // of the search text, which has nothing to record when the original is the same text. What
    // follows is git's own output and is left unchecked.
    EXPECT_EQ(std::string(error.what()).rfind("git commit -m search failed: ", 0), 0u) << error.what();
  }
  EXPECT_TRUE(scratch_area_empty());
}

TEST_F(GitCherryPickTest, TemporaryDirectoryHoldsARepositoryUntilLeft) {
  GitTemporaryDirectory scratch;
  EXPECT_TRUE(scratch_area_empty());  // creating it touches nothing
  // The repository comes into being here and not in the constructor, and it lies directly below
  // TMPDIR.
  const std::filesystem::path folder = scratch.enter();
  EXPECT_EQ(folder.parent_path(), area_.path());
  EXPECT_TRUE(std::filesystem::is_directory(folder / ".git"));
  // Access for the owner alone, as the folder holds the caller's texts.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  scratch.leave();
  EXPECT_TRUE(scratch_area_empty());
  {
    // Never left explicitly, so the destructor has to remove the folder.
    GitTemporaryDirectory dropped;
    dropped.enter();
  }
  EXPECT_TRUE(scratch_area_empty());
}

TEST_F(GitCherryPickTest, InheritedRepositoryVariablesPointNowhereElse) {
  // As inside a git hook of another repository.
  rirorer::testing::TempDir other;
  std::filesystem::create_directories(other.path() / "objects");
  // Git obeys these variables before it looks at the working folder. If they reached the git
  // commands, the commits and the index would land in the other repository.
  const rirorer::testing::ScopedEnv git_dir("GIT_DIR", other.str().c_str());
  const std::string index = (other.path() / "index").string();
  const rirorer::testing::ScopedEnv git_index("GIT_INDEX_FILE", index.c_str());
  EXPECT_TRUE(git_cherry_pick_sr_onto_so({kSearch, kReplace, kOriginal}));
  // Walks the tree, so an index file, a loose object or a new folder would each raise the count
  // above 1.
  EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(other.path()),
                          std::filesystem::recursive_directory_iterator()),
            1);  // still only the empty objects folder
  // The other repository's folder is all the call left in the area.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(area_.path()), std::filesystem::directory_iterator()), 1);
}

// The names equal those of the functions.
TEST_F(GitCherryPickTest, StrategiesCarryTheirNames) {
  EXPECT_EQ(git_cherry_pick_osr_onto_o_strategy().name, "git_cherry_pick_osr_onto_o");
  EXPECT_EQ(git_cherry_pick_sr_onto_so_strategy().name, "git_cherry_pick_sr_onto_so");
}

}  // namespace
}  // namespace rirorer::ai_v2::ai_tools
