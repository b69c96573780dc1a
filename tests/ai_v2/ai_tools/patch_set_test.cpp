// Our unified-diff parser: file headers and paths, hunk headers and line
// numbers, the missing-final-line-ending marker, what is skipped, what is
// refused, and the text form.
#include "ai_v2/ai_tools/patch_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/core/errors.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

TEST(PatchSet, PathsComeFromTheHeaderNames) {
  struct PathCase {
    const char* name;
    const char* headers;
    const char* source_file;
    const char* target_file;
    const char* path;
  };
  // The a/ and b/ prefixes go only as a pair, or when the other side is /dev/null, so "x.txt" with
  // "b/x.txt" keeps its b/. The path comes from the target, except for a deleted file, where it
  // comes from the source. A time stamp after a tab and a carriage return at the line's end belong
  // to neither name.
  const PathCase cases[] = {
      {"git prefixes dropped", "--- a/src/x.js\n+++ b/src/x.js\n", "a/src/x.js", "b/src/x.js", "src/x.js"},
      {"plain names", "--- x.txt\n+++ y.txt\n", "x.txt", "y.txt", "y.txt"},
      {"only one prefix kept", "--- a/x.txt\n+++ x.txt\n", "a/x.txt", "x.txt", "x.txt"},
      {"b/ without a/ kept", "--- x.txt\n+++ b/x.txt\n", "x.txt", "b/x.txt", "b/x.txt"},
      {"new file", "--- /dev/null\n+++ b/new.txt\n", "/dev/null", "b/new.txt", "new.txt"},
      {"new file without prefix", "--- /dev/null\n+++ new.txt\n", "/dev/null", "new.txt", "new.txt"},
      {"deleted file", "--- a/old.txt\n+++ /dev/null\n", "a/old.txt", "/dev/null", "old.txt"},
      {"time stamps", "--- a/t.txt\t2024-01-01 10:00\n+++ b/t.txt\t2024-01-02 10:00\n", "a/t.txt", "b/t.txt", "t.txt"},
      {"CR LF headers", "--- a/w.txt\r\n+++ b/w.txt\r\n", "a/w.txt", "b/w.txt", "w.txt"},
      {"leading slashes stay", "--- //x.txt\n+++ //x.txt\n", "//x.txt", "//x.txt", "//x.txt"},
  };
  for (const PathCase& c : cases) {
    const PatchSet set = PatchSet::parse(c.headers);
    ASSERT_EQ(set.files.size(), 1u) << c.name;
    EXPECT_EQ(set.files[0].source_file, c.source_file) << c.name;
    EXPECT_EQ(set.files[0].target_file, c.target_file) << c.name;
    EXPECT_EQ(set.files[0].path, c.path) << c.name;
    // A section with headers and no hunks is accepted, not refused as incomplete.
    EXPECT_TRUE(set.files[0].hunks.empty()) << c.name;
  }
}

TEST(PatchSet, HunkLinesCarryTheirMarkersEndingsAndNumbers) {
  // The counts match the body: keep, old, the blank line and last make 4 source lines, and keep,
  // new, the blank line, last and tail make 5 target lines. The bare line feed inside the hunk is
  // a context line whose leading space was lost, and it counts on both sides.
  const PatchSet set = PatchSet::parse(
      "--- a/f.txt\n+++ b/f.txt\n"
      "@@ -3,4 +3,5 @@ def section():\n"
      " keep\n"
      "-old\r\n"
      "+new\n"
      "\n"
      " last\n"
      "+tail\n"
      "\\ No newline at end of file\n");
  ASSERT_EQ(set.files.size(), 1u);
  ASSERT_EQ(set.files[0].hunks.size(), 1u);
  const Hunk& hunk = set.files[0].hunks[0];
  EXPECT_EQ(hunk.source_start, 3);
  EXPECT_EQ(hunk.source_length, 4);
  EXPECT_EQ(hunk.target_start, 3);
  EXPECT_EQ(hunk.target_length, 5);
  // The space in front is kept, so the text can be put straight after the closing @@ when the
  // header is written again.
  EXPECT_EQ(hunk.section_header, " def section():");
  // A removed line has only a source number and an added line only a target number. Both old and
  // new are therefore number 4, and the sides meet again at 5. The marker at the end takes the
  // line feed from "tail", the line just before it.
  const std::vector<PatchLine> expected = {
      {' ', "keep\n", 3, 3}, {'-', "old\r\n", 4, std::nullopt}, {'+', "new\n", std::nullopt, 4},
      {' ', "\n", 5, 5},     {' ', "last\n", 6, 6},              {'+', "tail", std::nullopt, 7},
  };
  EXPECT_EQ(hunk.lines, expected);
  // Context and removed lines without their markers but with their endings, which is the text the
  // hunk expects to find in the source.
  EXPECT_EQ(hunk.source_lines(), (std::vector<std::string>{"keep\n", "old\r\n", "\n", "last\n"}));
}

TEST(PatchSet, CountsLeftOutAreOneAndLinesOutsideHunksAreSkipped) {
  // Once the counts of a hunk are used up, the closing fence and the blank line after it are
  // outside and skipped. Inside a hunk that blank line would have been a context line.
  const PatchSet set = PatchSet::parse(
      "Here is the change:\n"
      "```diff\n"
      "diff --git a/one.txt b/one.txt\n"
      "index 1234567..89abcde 100644\n"
      "--- a/one.txt\n"
      "+++ b/one.txt\n"
      "@@ -2 +2 @@\n"
      "-x\n"
      "+y\n"
      "```\n"
      "\n"
      "--- /dev/null\n"
      "+++ b/two.txt\n"
      "@@ -0,0 +1,2 @@\n"
      "+first\n"
      "+second\n"
      "@@ -5,0 +7 @@\n"
      "+more\n");
  ASSERT_EQ(set.files.size(), 2u);
  ASSERT_EQ(set.files[0].hunks.size(), 1u);
  // A header is written with its counts spelled out, so "-2 +2" comes back as "-2,1 +2,1".
  EXPECT_EQ(set.files[0].hunks[0].header(), "@@ -2,1 +2,1 @@");
  EXPECT_EQ(set.files[0].hunks[0].lines,
            (std::vector<PatchLine>{{'-', "x\n", 2, std::nullopt}, {'+', "y\n", std::nullopt, 2}}));
  EXPECT_EQ(set.files[1].path, "two.txt");
  ASSERT_EQ(set.files[1].hunks.size(), 2u);
  EXPECT_EQ(set.files[1].hunks[0].lines,
            (std::vector<PatchLine>{{'+', "first\n", std::nullopt, 1}, {'+', "second\n", std::nullopt, 2}}));
  // A second hunk under the same file header joins that file, and a source count of 0 means that
  // it only adds.
  EXPECT_EQ(set.files[1].hunks[1].header(), "@@ -5,0 +7,1 @@");
  EXPECT_EQ(set.files[1].hunks[1].lines, (std::vector<PatchLine>{{'+', "more\n", std::nullopt, 7}}));
}

TEST(PatchSet, TextWithoutFileSectionsHoldsNoFiles) {
  EXPECT_TRUE(PatchSet::parse("").files.empty());
  // A line that starts with a plus sign means nothing without an open hunk, so it is neither an
  // error nor a change.
  EXPECT_TRUE(PatchSet::parse("No changes are needed.\n+ a plus line outside any hunk\n").files.empty());
}

TEST(PatchSet, ABodyThatDoesNotMatchItsHeaderIsAnErrorNamingTheHunk) {
  struct BadCase {
    const char* name;
    const char* diff;
    const char* message;
  };
  // Messages show the header in its full form, so "@@ -1 +1 @@" is quoted as "@@ -1,1 +1,1 @@",
  // while a malformed header is quoted as it was written. Each side is counted separately: two
  // removed lines against a source count of 1 are too many even though the target still lacks
  // lines. After a full hunk, a line such as " y" that still looks like hunk content is an error.
  const BadCase cases[] = {
      {"ends at the text's end", "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n x\n",
       "Hunk @@ -1,2 +1,2 @@ of f is shorter than its header says"},
      {"ends at another line", "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@ s\n x\n```\n",
       "Hunk @@ -1,2 +1,2 @@ s of f is shorter than its header says"},
      {"goes on past its counts", "--- a/f\n+++ b/f\n@@ -1 +1 @@\n x\n y\n",
       "Hunk @@ -1,1 +1,1 @@ of f is longer than its header says"},
      {"more removed lines than counted", "--- a/f\n+++ b/f\n@@ -1,1 +1,2 @@\n-x\n-y\n",
       "Hunk @@ -1,1 +1,2 @@ of f is longer than its header says"},
      {"more added lines than counted", "--- a/f\n+++ b/f\n@@ -1,2 +1,1 @@\n+x\n+y\n",
       "Hunk @@ -1,2 +1,1 @@ of f is longer than its header says"},
      {"no file header", "@@ -1 +1 @@\n-x\n+y\n", "Hunk @@ -1,1 +1,1 @@ has no file header"},
      {"malformed header", "--- a/f\n+++ b/f\n@@ -1,x +1 @@\n", "Malformed hunk header: @@ -1,x +1 @@"},
  };
  for (const BadCase& c : cases) {
    try {
      PatchSet::parse(c.diff);
      // Reached only when parse did not throw, which would otherwise let the case pass unnoticed.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const core::InvalidValueError& error) {
      EXPECT_EQ(std::string(error.what()), c.message) << c.name;
    }
  }
}

TEST(PatchSet, TheTextFormWritesTheDiffBackAndReadsAsTheSame) {
  const std::string diff =
      "--- a/f.txt\n+++ b/f.txt\n"
      "@@ -1,3 +1,3 @@ head\n"
      " one\n"
      "-two\n"
      "+TWO\n"
      " three\n"
      "\\ No newline at end of file\n"
      "--- /dev/null\n+++ b/g.txt\n"
      "@@ -0,0 +1 @@\n"
      "+g\n";
  const PatchSet set = PatchSet::parse(diff);
  const std::string text = set.to_text();
  // The text matches the input except for the target count, where "+1" became "+1,1". The marker
  // for the missing line ending is written again after "three", because that line is stored
  // without its line feed.
  EXPECT_EQ(text,
            "--- a/f.txt\n+++ b/f.txt\n@@ -1,3 +1,3 @@ head\n one\n-two\n+TWO\n three\n\\ No newline at end of file\n"
            "--- /dev/null\n+++ b/g.txt\n@@ -0,0 +1,1 @@\n+g\n");
  // Parsing the written form must give the same lines, numbers and endings included, so nothing is
  // lost on a round trip.
  const PatchSet again = PatchSet::parse(text);
  ASSERT_EQ(again.files.size(), 2u);
  EXPECT_EQ(again.files[0].hunks[0].lines, set.files[0].hunks[0].lines);
  EXPECT_EQ(again.files[1].hunks[0].lines, set.files[1].hunks[0].lines);
}

TEST(SplitAfterLineFeeds, KeepsEachEndingAndCutsOnlyAtLineFeeds) {
  EXPECT_TRUE(split_after_line_feeds("").empty());
  // The lone carriage return in "b\rc\n" does not cut, and the empty line stays as a piece of its
  // own. The last piece may lack a line feed, and an empty text gives no pieces, not one empty
  // piece.
  EXPECT_EQ(split_after_line_feeds("a\r\nb\rc\n\nd"), (std::vector<std::string>{"a\r\n", "b\rc\n", "\n", "d"}));
}

}  // namespace
}  // namespace rirorer::ai_v2::ai_tools
