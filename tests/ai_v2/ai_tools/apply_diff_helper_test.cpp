// A unified diff applied to the files of a folder: the lenient applier that
// places hunks by their trimmed lines, and the strict one.
#include "ai_v2/ai_tools/apply_diff_helper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ai_v2/ai_tools/patch_set.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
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
    // Only core::Error is turned into text; any other exception leaves the method and fails the
    // test.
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
  // The CRLF is the point here: a file that is read and written back comes out with plain line
  // feeds, so its survival shows that the file was not even rewritten.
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
  // The slashes must not lead to the root of the file system. A target start of 5 in an empty file
  // gives no blank lines in front: additions past the end are appended. A section without hunks
  // still creates its file, with nothing in it.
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
  // An empty file counts as a new one, so the same diff that was just refused now applies.
  write("f.txt", "");
  EXPECT_EQ(error_applying(diff), "");
  EXPECT_EQ(read("f.txt"), "a\nb\n");
}

// Lines are compared trimmed, but each keeps its own text: the context line stays as the file has
// it, with four blanks before return, while the added line goes in as the diff has it, with eight.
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

// Each file is written once its section is done, and a later failure does not undo it. A caller
// that gets an error may therefore find part of the diff applied.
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
  // This file's section has no hunks, and yet it is read and written back: both the CRLF and the
  // lone CR become line feeds, while the missing line feed at the end stays missing.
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
  // A plain test with its own area, because the folder to patch needs neighbours that can be
  // checked afterwards.
  rirorer::testing::TempDir area;
  const fs::path repo = area.path() / "repo";
  fs::create_directories(repo);
  area.write("outside/x.txt", "outside\n");
  fs::create_directory_symlink(area.path() / "outside", repo / "out");
  struct RefusedCase {
    const char* name;
    const char* path;
  };
  // The link's target does not exist, so a check that only follows existing files would miss it,
  // and writing through it would create created.txt outside.
  fs::create_symlink(area.path() / "outside/created.txt", repo / "gone");
  const RefusedCase cases[] = {{"parent step", "../x"},
                               {"parent steps to a file", "../outside/x.txt"},
                               {"link out", "out/x.txt"},
                               {"dangling link out", "gone"}};
  for (const RefusedCase& c : cases) {
    const std::string path = c.path;
    try {
      // The hunk has no source lines, and outside/x.txt holds text. Had the file been read first,
      // the message would be the one about an existing new file, not the refusal.
      apply_patch_to_file_with_patch_set("--- a/" + path + "\n+++ b/" + path + "\n@@ -0,0 +1 @@\n+planted\n", repo.string());
      // Without this a diff that went through would pass unnoticed, since the comparison sits in
      // the catch block.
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
    // Moves the section for new.txt to the front, so that an applier writing file by file would
    // have created it before the hunk on f.txt fails.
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

// The file's one line is enough for the refusal, and it must come through unchanged.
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
  // The extra line feed is the one printed after the text. The next check adds that parsing and
  // writing out again gives back the sample character for character.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), PatchSet::parse(SAMPLE_DIFF_STR).to_text() + "\n");
  EXPECT_EQ(PatchSet::parse(SAMPLE_DIFF_STR).to_text(), SAMPLE_DIFF_STR);
}

// How hunks that do not follow the file's order, that overlap or whose
// numbers disagree fall: each hunk's removals are taken out from the last
// up, then its additions put in at their target lines, one at a time.
TEST_F(ApplyDiffTest, HunksOutOfOrderOverlappingOrOffTheirPlaceApplyStepByStep) {
  // Holds the hunks only; the loop below puts the file header in front of them.
  struct StepCase {
    const char* name;
    const char* file;
    const char* hunks;
    const char* text;
  };
  const StepCase cases[] = {
      {"a hunk above the one before it", "1\n2\n3\n4\n5\n6\n", "@@ -5 +5 @@\n-5\n+five\n@@ -2 +2 @@\n-2\n+two\n",
       "1\ntwo\n3\n4\nfive\n6\n"},
      {"a hunk above one that added a line, looked for a line further down", "1\n2\n3\n4\n5\n6\n",
       "@@ -5 +5,2 @@\n-5\n+five\n+5b\n@@ -1 +1 @@\n-2\n+two\n", "two\n1\n3\n4\nfive\n5b\n6\n"},
      {"a hunk on the lines the one before added", "1\n2\n3\n4\n",
       "@@ -2,2 +2,3 @@\n 2\n+2a\n 3\n@@ -2,2 +3,2 @@\n-2a\n+X\n 3\n", "1\n2\nX\n3\n4\n"},
      {"additions at their target lines, far from the removals", "1\n2\n3\n4\n5\n6\n", "@@ -5 +1 @@\n-5\n+five\n",
       "five\n1\n2\n3\n4\n6\n"},
      {"target start 0: the first addition on top", "1\n2\n3\n", "@@ -3 +0,2 @@\n+top\n 3\n", "top\n1\n2\n3\n"},
      {"additions past the end appended in order", "1\n2\n3\n", "@@ -3 +20,3 @@\n 3\n+x\n+y\n", "1\n2\n3\nx\ny\n"},
      {"the last line, without a line feed, replaced by two", "a\nb\nc",
       "@@ -3 +3,2 @@\n-c\n\\ No newline at end of file\n+c\n+d\n\\ No newline at end of file\n", "a\nb\nc\nd"},
      {"an addition after a last line without a line feed", "a\nb", "@@ -2 +2,2 @@\n b\n+c\n", "a\nbc\n"},
      {"every line removed", "a\nb\nc\n", "@@ -1,3 +0,0 @@\n-a\n-b\n-c\n", ""},
      {"lines added to an empty file, the next hunk counted from the file as read", "",
       "@@ -0,0 +1,2 @@\n+a\n+b\n@@ -0,1 +2,2 @@\n b\n+b2\n", "a\nb\nb2\n"},
      {"many hunks, each a line further down", "1\n2\n3\n4\n5\n",
       "@@ -1 +1 @@\n-1\n+one\n@@ -2 +2,2 @@\n 2\n+2b\n@@ -3 +4,0 @@\n-3\n@@ -5 +5 @@\n-5\n+five\n",
       "one\n2\n2b\n4\nfive\n"},
  };
  for (const StepCase& c : cases) {
    // The cases share f.txt, so its text is set anew before each.
    write("f.txt", c.file);
    EXPECT_EQ(error_applying(std::string("--- a/f.txt\n+++ b/f.txt\n") + c.hunks), "") << c.name;
    EXPECT_EQ(read("f.txt"), c.text) << c.name;
  }
}

// Large diffs, many hunks or one of many lines, cost time in proportion to
// their lines. The deadline is a hang guard only, far above the time they
// take: taking lines out and putting them in one at a time, each moving
// every later line, takes minutes under the sanitizers.
TEST_F(ApplyDiffTest, LargeDiffsApplyWithinAGenerousDeadline) {
  constexpr int kLines = 100000;
  std::string file;
  std::string changed;
  std::string every_second_changed = "--- a/f.txt\n+++ b/f.txt\n";
  // The target count is the added lines plus the one context line, which is appended after the
  // loop.
  std::string lines_on_top = "--- a/f.txt\n+++ b/f.txt\n@@ -1 +1," + std::to_string(kLines + 1) + " @@\n";
  std::string with_lines_on_top;
  for (int n = 1; n <= kLines; ++n) {
    const std::string number = std::to_string(n);
    file += "line " + number + "\n";
    changed += (n % 2 == 1 ? "LINE " : "line ") + number + "\n";
    // Each odd line gets a hunk of its own that replaces one line by one, so source and target
    // numbers stay equal all the way down.
    if (n % 2 == 1)
      every_second_changed += "@@ -" + number + " +" + number + " @@\n-line " + number + "\n+LINE " + number + "\n";
    lines_on_top += "+new " + number + "\n";
    with_lines_on_top += "new " + number + "\n";
  }
  lines_on_top += " line 1\n";
  with_lines_on_top += file;
  const struct {
    const char* name;
    const std::string& diff;
    const std::string& text;
  } cases[] = {
      {"50,000 one-line hunks on 100,000 lines", every_second_changed, changed},
      {"one hunk adding 100,000 lines before line 1", lines_on_top, with_lines_on_top},
  };
  for (const auto& c : cases) {
    write("f.txt", file);
    // Runs on a thread of its own so that the wait can give up. The future's destructor still
    // waits for the thread, so after a missed deadline the test ends only when the applier does.
    auto applied = std::async(std::launch::async, [&] { return error_applying(c.diff); });
    ASSERT_EQ(applied.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.name;
    EXPECT_EQ(applied.get(), "") << c.name;
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two texts of 100,000 lines or
    // more.
    EXPECT_TRUE(read("f.txt") == c.text) << c.name;
  }
}

// The steps on a plain vector, a line taken out or put in at a time: the
// results every input must give, errors included.
class StepwiseApplier {
 public:
  using Lines = std::vector<std::string>;

  // One hunk on `lines`, `shift` lines away from the file as read; the
  // error's message, or "".
  static std::string apply_hunk(const Hunk& hunk, long long shift, const std::string& file_path, Lines& lines) {
    Lines source;
    for (const std::string& line : hunk.source_lines()) source.push_back(core::py_strip(line));
    // Both error returns come before the first change to lines, so a hunk that fails leaves them
    // as they were. The random test relies on this.
    if (source.empty() && !lines.empty()) return "New file actually exists";
    // source_start counts from 1, and shift is how much longer the lines have become since the
    // file was read. Start 4 after one added line gives index 3 + 1 = 4.
    const long long start = hunk.source_start - 1 + shift;
    const auto size = static_cast<long long>(lines.size());
    Lines window;
    // The window is cut at the end of the lines, and a negative start leaves it empty. In both
    // cases it is shorter than the source, so the comparison below fails without an access out of
    // range.
    const long long end = std::min(start + static_cast<long long>(source.size()), size);
    for (long long at = std::min(start, size); start >= 0 && at < end; ++at)
      window.push_back(core::py_strip(lines[static_cast<std::size_t>(at)]));
    if (window != source) return "Current content does not match the expected content for " + file_path + ".";
    std::set<long long> removed;
    std::vector<std::pair<long long, std::string>> added;
    for (const PatchLine& line : hunk.lines) {
      // Removals are numbered in the file as read and need the shift; additions have target
      // numbers, which are used as they stand.
      if (line.is_removed()) removed.insert(*line.source_line_no - 1LL + shift);
      if (line.is_added()) added.emplace_back(*line.target_line_no - 1LL, line.value);
    }
    std::sort(added.begin(), added.end());
    // From the last line up, so that taking one out does not move those still to be removed.
    for (auto at = removed.rbegin(); at != removed.rend(); ++at) {
      if (*at >= 0 && *at < static_cast<long long>(lines.size())) lines.erase(lines.begin() + *at);
    }
    for (const auto& [at, text] : added)
      lines.insert(lines.begin() + std::clamp(at, 0LL, static_cast<long long>(lines.size())), text);
    return "";
  }

  // The whole diff on one file: its text (none when it does not exist)
  // after the sections written, and the error's message, or "".
  static std::string apply(const std::string& diff, const std::string& file_path, std::optional<std::string>& text) {
    // A section's result goes into text only after all its hunks fit. On an error the caller keeps
    // what the earlier sections wrote, and a file that did not exist before the first section
    // stays absent.
    for (const PatchedFile& patched : PatchSet::parse(diff).files) {
      Lines lines = text ? split_after_line_feeds(*text) : Lines{};
      // Taken per section, since each section counts its lines from the file as it finds it.
      const auto lines_read = static_cast<long long>(lines.size());
      for (const Hunk& hunk : patched.hunks) {
        const std::string error =
            apply_hunk(hunk, static_cast<long long>(lines.size()) - lines_read, file_path, lines);
        if (!error.empty()) return error;
      }
      text = std::accumulate(lines.begin(), lines.end(), std::string());
    }
    return "";
  }
};

// Random hunks, most of them fitting the lines where they point and some
// not, with their target numbers anywhere: through the applier and through
// the steps on a plain vector, the same file and the same error.
TEST_F(ApplyDiffTest, RandomDiffsGiveWhatTheStepsOnAPlainVectorGive) {
  // With a fixed seed the generator gives the same sequence on every run, so a failing round can
  // be met again; the minimum counts at the end also lean on this.
  std::mt19937 random(20261227);
  // Gives 0 to below - 1. The argument must be positive, or the remainder is a division by zero;
  // the callers add 1 or more wherever a size could be 0.
  const auto pick = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
  // A line taken from the end of the file may lack its line feed; without one added here, the next
  // diff line would be glued to it.
  const auto body_line = [](char marker, const std::string& value) {
    return marker + (value.ends_with('\n') ? value : value + "\n");
  };
  std::map<std::string, int> outcomes;  // by the error's first word
  for (int round = 0; round < 3000; ++round) {
    const std::string name = "f" + std::to_string(round) + ".txt";
    const std::string header = "--- a/" + name + "\n+++ b/" + name + "\n";
    std::optional<std::string> file;
    // One round in eight has no file at all, which is not the same as an empty one.
    if (pick(8) != 0) {
      file.emplace();
      const int count = pick(10);
      for (int n = 0; n < count; ++n)
        *file += (pick(5) == 0 ? std::string("  ") : "") + "l" + std::to_string(pick(12)) + "\n";
      if (!file->empty() && pick(4) == 0) file->pop_back();
    }
    // Each hunk is made against the lines as the steps before it leave them.
    std::string diff;
    std::optional<std::string> working_text = file;
    for (int section = pick(3) == 0 ? 2 : 1; section > 0; --section) {
      diff += header;
      // Split again from the joined text, because an addition after a line without a line feed
      // merges with it and then counts as one line.
      StepwiseApplier::Lines working = working_text ? split_after_line_feeds(*working_text) : StepwiseApplier::Lines{};
      const auto lines_read = static_cast<long long>(working.size());
      bool fits = true;
      // A section ends at its first hunk that does not fit, since an applier stops there too. A
      // second section may still follow in the diff, but it is not reached.
      for (int hunks = 1 + pick(4); hunks > 0 && fits; --hunks) {
        const long long shift = static_cast<long long>(working.size()) - lines_read;
        // Mostly a window that lies inside the lines; sometimes anywhere.
        const int source_length = pick(working.empty() ? 2 : 15) == 0 ? 0 : 1 + pick(3);
        const long long room = static_cast<long long>(working.size()) - source_length;
        const long long lowest = std::max(0LL, shift - 1);  // a source start of 0 at the lowest
        // Picks an index where the window fits and turns it back into a source number. With 5
        // lines read, 7 now and a window of 2, shift is 2 and the index lies between 1 and 5, so
        // the source start is 0 to 4. It is -1 when no place fits.
        const long long fitting = room >= lowest ? lowest + pick(static_cast<int>(room - lowest) + 1) + 1 - shift : -1;
        const int source_start =
            fitting >= 0 && pick(20) != 0 ? static_cast<int>(fitting) : pick(static_cast<int>(lines_read) + 3);
        std::vector<std::string> body;
        int context = 0;
        for (int k = 0; k < source_length; ++k) {
          const long long at = source_start - 1 + shift + k;
          // One line in thirty is treated as absent and gets a text the file does not contain,
          // which makes the hunk fail.
          const bool there = at >= 0 && at < static_cast<long long>(working.size()) && pick(30) != 0;
          const std::string value = there ? working[static_cast<std::size_t>(at)] : "other\n";
          const char marker = pick(2) == 0 ? ' ' : '-';
          context += marker == ' ';
          // The extra blank in front must not matter, as lines are compared trimmed.
          body.push_back(body_line(marker, pick(6) == 0 ? " " + value : value));
        }
        const int additions = pick(4);
        for (int k = 0; k < additions; ++k)
          body.insert(body.begin() + pick(static_cast<int>(body.size()) + 1),
                      "+a" + std::to_string(round) + "_" + std::to_string(k) + "\n");
        // The target start is picked without regard to the source, so additions may fall far from
        // the removals or past the end. The counts do agree with the body.
        std::string hunk = "@@ -" + std::to_string(source_start) + "," + std::to_string(source_length) + " +" +
                           std::to_string(pick(static_cast<int>(working.size()) + 4)) + "," +
                           std::to_string(context + additions) + " @@\n";
        for (const std::string& line : body) hunk += line;
        if (!body.empty() && pick(5) == 0) hunk += "\\ No newline at end of file\n";
        diff += hunk;
        // Parsed on its own to get the hunk with its line numbers, then applied to working so that
        // the next hunk is made against the result. The path "f" has no effect, as only the
        // presence of an error counts.
        const Hunk parsed = PatchSet::parse(header + hunk).files.front().hunks.front();
        fits = StepwiseApplier::apply_hunk(parsed, shift, "f", working).empty();
      }
      working_text = std::accumulate(working.begin(), working.end(), std::string());
    }

    std::optional<std::string> expected = file;
    const std::string expected_error = StepwiseApplier::apply(diff, path_of(name), expected);
    // Each round has its own file name, so a round without a file cannot meet one left by an
    // earlier round.
    if (file) write(name, *file);
    const std::string error = error_applying(diff);
    EXPECT_EQ(error, expected_error) << "round " << round << ":\n" << diff;
    // Also covers a failure on a missing file: no empty file may be left behind.
    EXPECT_EQ(exists(name), expected.has_value()) << "round " << round << ":\n" << diff;
    if (exists(name) && expected) {
      EXPECT_EQ(read(name), *expected) << "round " << round << ":\n" << diff;
    }
    // Without a blank in the message the whole of it is the key, so success is counted under "".
    ++outcomes[error.substr(0, error.find(' '))];
  }
  // Every outcome is met often.
  EXPECT_GT(outcomes[""], 900);
  EXPECT_GT(outcomes["New"], 100);
  EXPECT_GT(outcomes["Current"], 300);
  // The three kinds above are the only ones: a refusal or any other message would have added a
  // fourth key.
  EXPECT_EQ(outcomes.size(), 3U);
}

}  // namespace
}  // namespace rirorer::ai_v2::ai_tools
