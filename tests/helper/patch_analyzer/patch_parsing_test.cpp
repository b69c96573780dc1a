// Parsing a patch text: changed files, changed lines, hunks, mail headers, cleaning.
#include "helper/patch_analyzer/detail/patch_parsing.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace rirorer::helper::patch_analyzer {
namespace {

// A set, so a path found through several lines of a patch is expected once.
struct FilesCase {
  const char* name;
  std::string patch;
  std::set<std::string> files;
};

TEST(PatchParsing, FilesChangedAreTheOldSidePathsOfGitAndTraditionalLines) {
  // A name on the diff --git line ends at the first " b/" that leaves it at least one character:
  // "a/a b/c b/d" gives "a", while "a/ b/x b/y" would give an empty name at the first and so runs
  // on to " b/x". A "---" line needs the a/ prefix with something after it, which is why /dev/null
  // adds no path.
  const std::vector<FilesCase> cases = {
      {"modified file through both lines", "diff --git a/x b/x\nindex 1..2\n--- a/x\n+++ b/x\n", {"x"}},
      {"shortest old name before b/", "diff --git a/a b/c b/d", {"a"}},
      {"an empty old name is not taken", "diff --git a/ b/x b/y", {" b/x"}},
      {"tab and date kept", "--- a/x\t2024-01-01 10:00:00", {"x\t2024-01-01 10:00:00"}},
      {"--- a/ alone", "--- a/", {}},
      {"four dashes", "---- a/x", {}},
      {"no a/ prefix", "--- x", {}},
      {"a move is known by its old name",
       "diff --git a/old b/new\nsimilarity index 100%\nrename from old\nrename to new\n", {"old"}},
      {"a new file from its diff --git line only",
       "diff --git a/n.py b/n.py\nnew file mode 100644\n--- /dev/null\n+++ b/n.py\n+x\n", {"n.py"}},
      {"no diff --git line", "--- a/p.c\n+++ b/p.c\n@@ -1 +1 @@\n", {"p.c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_extract_files_changed(c.patch), c.files) << c.name;
  }
}

// The expected texts lack their leading sign and stand in the order of the patch.
struct ChangesCase {
  const char* name;
  std::string patch;
  std::vector<std::string> added;
  std::vector<std::string> removed;
};

TEST(PatchParsing, ChangesAreTheLinesBeginningWithOnePlusOrMinus) {
  // "+++ added" and "--- removed" have the shape of file header lines and land in neither list.
  // The lines are not limited to hunks, so a message line "- fixed a bug" is taken as a removal of
  // " fixed a bug".
  const std::vector<ChangesCase> cases = {
      {"one of each in order", "@@ -1 +1 @@\n-old\n+new\n+more\n context", {"new", "more"}, {"old"}},
      {"an added text beginning ++ and a removed one beginning --", "+++ added\n--- removed\n", {}, {}},
      {"a minus alone removes an empty line", "-", {}, {""}},
      {"a commit-message line beginning '- ' counts", "Subject: s\n\n- fixed a bug\n", {}, {" fixed a bug"}},
      {"the empty text", "", {}, {}},
  };
  for (const auto& c : cases) {
    const FileChanges changes = _extract_changes(c.patch);
    EXPECT_EQ(changes.added, c.added) << c.name;
    EXPECT_EQ(changes.removed, c.removed) << c.name;
  }
}

// The four numbers of a hunk are the old start and count, then the new start and count.
struct HunkCase {
  std::string header;
  std::vector<Hunk> hunks;
};

TEST(PatchParsing, HunkHeadersGiveStartsAndCountsWithOneForAMissingCount) {
  // A count is 1 when it is missing and also when its comma has no digits after it, as in "-5,".
  // Text after the closing @@ is ignored, while three signs in front or a single one at the end
  // give no hunk. The digits of the other scripts read 12, 3 and 9.
  const std::vector<HunkCase> cases = {
      {"@@ -1,2 +3,4 @@", {{1, 2, 3, 4}}},
      {"@@ -1 +3 @@ fn()", {{1, 1, 3, 1}}},
      {"@@ -0,0 +1 @@", {{0, 0, 1, 1}}},
      {"@@ -5, +6 @@", {{5, 1, 6, 1}}},
      {"@@ -1,2 +3,4 @@x", {{1, 2, 3, 4}}},
      {"@@@ -1,2 -1,2 +1,3 @@@", {}},
      {"@@ -1,2 +3,4 @", {}},
      // Digits of other scripts count; a number too long for 64 bits is held at the largest value.
      {"@@ -\u0661\u0662,\u0663 +\U0001D7D7 @@", {{12, 3, 9, 1}}},
      {"@@ -99999999999999999999999 +1 @@", {{18446744073709551615u, 1, 1, 1}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_extract_hunks(c.header), c.hunks) << c.header;
  }
  // Headers are found anywhere in a patch and kept in order; the changed lines between them do not
  // matter.
  EXPECT_EQ(_extract_hunks("@@ -1 +1 @@\n-a\n+b\n@@ -7,2 +7,3 @@\n"),
            (std::vector<Hunk>{{1, 1, 1, 1}, {7, 2, 7, 3}}));
}

// The flags in `metadata` stand for git headers, author, date and subject, followed by the three
// values in the order author, date, subject.
struct MetadataCase {
  const char* name;
  std::string patch;
  PatchMetadata metadata;
};

TEST(PatchParsing, MetadataTakesTheLastMailHeaderOfEachKindUntrimmed) {
  // One space after the colon belongs to the header and the rest is kept, so "Subject:  s2 " gives
  // " s2 ". "From: " gives an author that is present but empty, which differs from nullopt.
  // Headers after the first diff count too, and so does a "From " line in the message.
  const std::vector<MetadataCase> cases = {
      {"two mail headers, the second wins",
       "From 1 Mon\nFrom: A <a@x>\nDate: d1\nSubject: s1\n\ndiff --git a/f b/f\nFrom 2 Tue\nFrom: B <b@x>\n"
       "Date: d2\nSubject:  s2 \n",
       {true, true, true, true, "B <b@x>", "d2", " s2 "}},
      {"From: alone gives an empty author", "From: ", {false, true, false, false, "", std::nullopt, std::nullopt}},
      {"a message line beginning From sets the git headers", "\nFrom the start\n", {true, false, false, false}},
      {"a byte-order mark before From hides it", "\xEF\xBB\xBF" "From 1 Mon\n", {}},
      {"nothing", "diff --git a/f b/f\n", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_extract_metadata(c.patch), c.metadata) << c.name;
  }
}

TEST(PatchParsing, CleaningKeepsTheBodyFromTheFirstDiffWithoutIndexAndMailLines) {
  // What stands before the first diff --git line goes, and the index line goes from the body.
  EXPECT_EQ(_clean_content("From x\nSubject: s\n\ndiff --git a/f b/f\nindex 1..2\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n"),
            "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n");
  // "From y" and "Date: x" are dropped inside the body too, but "From: kept" stays, as its colon
  // sets it apart from "From ". The missing final line feed is not added.
  EXPECT_EQ(_clean_content("diff --git a/f b/f\nFrom: kept\nDate: x\nFrom y\n+z"), "diff --git a/f b/f\nFrom: kept\n+z");
  // Without a diff --git line there is no body to begin at, so nothing remains.
  EXPECT_EQ(_clean_content("--- a/f\n+++ b/f\n+x\n"), "");
  EXPECT_EQ(_clean_content(""), "");
}

}  // namespace
}  // namespace rirorer::helper::patch_analyzer
