// A unified diff applied to the files of a folder: the lenient applier that
// places hunks by their trimmed lines, and the strict one.
#include "ai_v2/ai_tools/apply_diff_helper.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ai_v2/ai_tools/patch_set.hpp"
#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

namespace fs = std::filesystem;

class ApplyDiffTest : public ::testing::Test {
 protected:
  std::string repo_dir() const { return repo_.str(); }
  std::string path_of(const std::string& name) const { return repo_.str() + "/" + name; }
  void write(const std::string& name, const std::string& text) const { repo_.write(name, text); }
  std::string read(const std::string& name) const { return repo_.read(name); }
  bool exists(const std::string& name) const { return fs::exists(repo_.path() / name); }

  // The message of the core::Error the lenient applier raises, or "" when it raises none.
  std::string error_applying(const std::string& diff) const {
    try {
      apply_patch_to_file_with_patch_set(diff, repo_dir());
    } catch (const core::Error& error) {
      return error.what();
    }
    return "";
  }

  rirorer::testing::TempDir repo_;
};

TEST_F(ApplyDiffTest, TheSampleDiffTurnsItsTextIntoL1AL2L3) {
  write("example.txt", "L1\nL2\nL3\nL4\n");
  apply_patch_to_file_with_patch_set(SAMPLE_DIFF_STR, repo_dir());
  EXPECT_EQ(read("example.txt"), "L1\nA\nL2\nL3\n");
}

TEST_F(ApplyDiffTest, ADiffWithoutFileSectionsTouchesNothing) {
  write("kept.txt", "one\r\ntwo\n");
  apply_patch_to_file_with_patch_set("Nothing to change here.\n```diff\n```\n", repo_dir());
  EXPECT_EQ(read("kept.txt"), "one\r\ntwo\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(repo_.path()), fs::directory_iterator()), 1);
}

TEST_F(ApplyDiffTest, NewFilesAreCreatedBelowTheFolder) {
  struct NewFileCase {
    const char* name;
    const char* diff;
    const char* file;
    const char* text;
  };
  const NewFileCase cases[] = {
      {"three lines, the middle empty", "--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1,3 @@\n+first\n+\n+last\n", "new.txt",
       "first\n\nlast\n"},
      {"leading slashes removed", "--- /dev/null\n+++ //slashed.txt\n@@ -0,0 +1 @@\n+below\n", "slashed.txt", "below\n"},
      {"target start past the first line", "--- /dev/null\n+++ b/late.txt\n@@ -0,0 +5,3 @@\n+x\n+y\n+z\n", "late.txt",
       "x\ny\nz\n"},
      {"a section without hunks", "--- /dev/null\n+++ b/empty.txt\n", "empty.txt", ""},
  };
  for (const NewFileCase& c : cases) {
    apply_patch_to_file_with_patch_set(c.diff, repo_dir());
    EXPECT_EQ(read(c.file), c.text) << c.name;
  }
}

TEST_F(ApplyDiffTest, AHunkWithoutSourceLinesNeedsAMissingOrEmptyFile) {
  const std::string diff = "--- a/f.txt\n+++ b/f.txt\n@@ -0,0 +1,2 @@\n+a\n+b\n";
  write("f.txt", "already\n");
  EXPECT_EQ(error_applying(diff), "New file actually exists");
  EXPECT_EQ(read("f.txt"), "already\n");
  write("f.txt", "");
  EXPECT_EQ(error_applying(diff), "");
  EXPECT_EQ(read("f.txt"), "a\nb\n");
}

TEST_F(ApplyDiffTest, WhiteSpaceAtEitherEndOfALineNeverDecidesTheCheck) {
  write("f.py", "def f():\n    x = 1\n    return x\n");
  apply_patch_to_file_with_patch_set(
      "--- a/f.py\n+++ b/f.py\n@@ -1,3 +1,3 @@\n def f():  \n-  x = 1\n+        x = 2\n \treturn x\n", repo_dir());
  EXPECT_EQ(read("f.py"), "def f():\n        x = 2\n    return x\n");
}

TEST_F(ApplyDiffTest, AHunkThatDoesNotMatchNamesTheJoinedPath) {
  struct MismatchCase {
    const char* name;
    const char* diff;
  };
  const MismatchCase cases[] = {
      {"past the end", "--- a/f.txt\n+++ b/f.txt\n@@ -2,3 +2,3 @@\n b\n-c\n+C\n d\n"},
      {"other text", "--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,2 @@\n a\n-B\n+b2\n"},
      {"case differs", "--- a/f.txt\n+++ b/f.txt\n@@ -1 +1 @@\n-A\n+a2\n"},
  };
  write("f.txt", "a\nb\n");
  for (const MismatchCase& c : cases) {
    EXPECT_EQ(error_applying(c.diff), "Current content does not match the expected content for " + path_of("f.txt") + ".")
        << c.name;
    EXPECT_EQ(read("f.txt"), "a\nb\n") << c.name;
  }
}

TEST_F(ApplyDiffTest, AFailingSecondFileLeavesTheFirstWrittenAndItselfUnchanged) {
  write("first.txt", "one\n");
  write("second.txt", "two\n");
  EXPECT_EQ(error_applying("--- a/first.txt\n+++ b/first.txt\n@@ -1 +1 @@\n-one\n+ONE\n"
                           "--- a/second.txt\n+++ b/second.txt\n@@ -1 +1 @@\n-zwei\n+TWO\n"),
            "Current content does not match the expected content for " + path_of("second.txt") + ".");
  EXPECT_EQ(read("first.txt"), "ONE\n");
  EXPECT_EQ(read("second.txt"), "two\n");
}

TEST_F(ApplyDiffTest, LineEndingsComeOutAsLineFeeds) {
  write("crlf.txt", "a\r\nb\r\nc\r\n");
  write("untouched.txt", "x\r\ny\rz");
  apply_patch_to_file_with_patch_set("--- a/crlf.txt\n+++ b/crlf.txt\n@@ -2 +2 @@\n-b\n+B\n"
                                     "--- a/untouched.txt\n+++ b/untouched.txt\n",
                                     repo_dir());
  EXPECT_EQ(read("crlf.txt"), "a\nB\nc\n");
  EXPECT_EQ(read("untouched.txt"), "x\ny\nz");
}

TEST_F(ApplyDiffTest, LaterHunksAndSectionsWorkOnWhatTheEarlierOnesLeft) {
  write("f.txt", "1\n2\n3\n4\n5\n6\n");
  // The second hunk counts the lines as read; the first added one above it.
  apply_patch_to_file_with_patch_set("--- a/f.txt\n+++ b/f.txt\n"
                                     "@@ -1 +1,2 @@\n 1\n+1a\n"
                                     "@@ -4 +5 @@\n-4\n+four\n"
                                     "--- a/f.txt\n+++ b/f.txt\n"
                                     "@@ -7 +7 @@\n-6\n+six\n",
                                     repo_dir());
  EXPECT_EQ(read("f.txt"), "1\n1a\n2\n3\nfour\n5\nsix\n");
}

TEST(ApplyDiffRefusal, PathsLeadingOutsideTheFolderAreRefusedBeforeAnythingIsRead) {
  rirorer::testing::TempDir area;
  const fs::path repo = area.path() / "repo";
  fs::create_directories(repo);
  area.write("outside/x.txt", "outside\n");
  fs::create_directory_symlink(area.path() / "outside", repo / "out");
  struct RefusedCase {
    const char* name;
    const char* path;
  };
  fs::create_symlink(area.path() / "outside/created.txt", repo / "gone");
  const RefusedCase cases[] = {{"parent step", "../x"},
                               {"parent steps to a file", "../outside/x.txt"},
                               {"link out", "out/x.txt"},
                               {"dangling link out", "gone"}};
  for (const RefusedCase& c : cases) {
    const std::string path = c.path;
    try {
      apply_patch_to_file_with_patch_set("--- a/" + path + "\n+++ b/" + path + "\n@@ -0,0 +1 @@\n+planted\n", repo.string());
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const core::Error& error) {
      EXPECT_EQ(std::string(error.what()), "Refusing to patch outside the folder: " + path) << c.name;
    }
  }
  EXPECT_EQ(area.read("outside/x.txt"), "outside\n");
  EXPECT_FALSE(fs::exists(area.path() / "x"));
  EXPECT_FALSE(fs::exists(area.path() / "outside/created.txt"));
}

TEST_F(ApplyDiffTest, TheStrictApplierTakesOnlyHunksAtTheirStatedLines) {
  const std::string diff =
      "--- a/f.txt\n+++ b/f.txt\n@@ -2,2 +2,3 @@\n b\n-c\n+C\n+c2\n@@ -5,0 +6 @@\n+after e\n"
      "--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1 @@\n+new\n";
  write("f.txt", "a\nb\nc\nd\ne\n");
  apply_patch_to_file_with_patch_applier(diff, repo_dir());
  EXPECT_EQ(read("f.txt"), "a\nb\nC\nc2\nd\ne\nafter e\n");
  EXPECT_EQ(read("new.txt"), "new\n");

  // One line more at the top moves the hunk's lines one down: refused, and
  // no file is written, not even the new one of the section before.
  write("f.txt", "top\na\nb\nc\nd\ne\n");
  fs::remove(repo_.path() / "new.txt");
  try {
    const std::string new_file_first =
        "--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1 @@\n+new\n" + diff.substr(0, diff.find("--- /dev/null"));
    apply_patch_to_file_with_patch_applier(new_file_first, repo_dir());
    ADD_FAILURE() << "a moved hunk was applied";
  } catch (const core::Error& error) {
    EXPECT_EQ(std::string(error.what()), "Hunk @@ -2,2 +2,3 @@ does not apply to " + path_of("f.txt"));
  }
  EXPECT_EQ(read("f.txt"), "top\na\nb\nc\nd\ne\n");
  EXPECT_FALSE(exists("new.txt"));
}

TEST_F(ApplyDiffTest, TheStrictApplierCreatesNoFileThatHoldsLinesAlready) {
  write("new.txt", "here\n");
  try {
    apply_patch_to_file_with_patch_applier("--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1 @@\n+new\n", repo_dir());
    ADD_FAILURE() << "an existing file was created again";
  } catch (const core::Error& error) {
    EXPECT_EQ(std::string(error.what()), "File to create exists already: " + path_of("new.txt"));
  }
  EXPECT_EQ(read("new.txt"), "here\n");
}

TEST(ApplyChanges, PrintsTheSampleDiffAsTheParserReadsIt) {
  ::testing::internal::CaptureStdout();
  apply_changes();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), PatchSet::parse(SAMPLE_DIFF_STR).to_text() + "\n");
  EXPECT_EQ(PatchSet::parse(SAMPLE_DIFF_STR).to_text(), SAMPLE_DIFF_STR);
}

}  // namespace
}  // namespace rirorer::ai_v2::ai_tools
