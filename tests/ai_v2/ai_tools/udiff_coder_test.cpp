// A reply's edits applied to the files below a root folder: the texts that
// come back, the messages for the model, and names that reach outside.
#include "ai_v2/ai_tools/udiff_coder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "support/core/u32text.hpp"
#include "testing/get_within.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

namespace fs = std::filesystem;

// The message the coder throws for the reply, or "" when it throws none.
struct CoderRun {
  // Stays empty when a message is set, because the exception leaves before the assignment.
  std::vector<FileChange> changes;
  std::string message;
};

class UdiffCoderTest : public ::testing::Test {
 protected:
  UdiffCoderTest() : coder_(root_.str()) {}

  // Takes a reply through both stages, finding the edits and then applying them. Only the coder's
  // own error becomes a message; other exceptions, such as a failed read, pass through to the
  // test.
  CoderRun run(const std::string& reply) const {
    CoderRun result;
    try {
      result.changes = coder_.apply_edits(coder_.get_edits(core::decode_utf8(reply)));
    } catch (const UnifiedDiffError& error) {
      result.message = error.what();
    }
    return result;
  }

  // Builds the expected message for a hunk that was not found. The count covers the context and
  // removed lines, not the added ones: " one", "-two", "+TWO", " three" gives 3.
  static std::string no_match(const std::string& path, int num_lines, const std::string& original) {
    return "UnifiedDiffNoMatch: hunk failed to apply!\n\n" + path +
           " does not contain lines that match the diff you provided!\nTry again.\n"
           "DO NOT skip blank lines, comments, docstrings, etc!\nThe diff needs to apply cleanly to the lines in " +
           path + "!\n\n" + path + " does not contain these " + std::to_string(num_lines) +
           " exact lines in a row:\n```\n" + original + "```\n";
  }

  static constexpr const char* kNote = "Note: some hunks did apply successfully. See the updated source code shown above.\n\n";

  // Must be declared before the coder, which is constructed from this folder's path; members are
  // initialised in the order of declaration.
  rirorer::testing::TempDir root_;
  UnifiedDiffCoder coder_;
};

// The second hunk for a.txt has TWO as its context, a line that exists only once the first hunk is
// applied, so hunks for one path build on each other. They still come back as one change, with the
// text from disk as its first half.
TEST_F(UdiffCoderTest, EditsComeBackAsTextsBeforeAndAfter) {
  root_.write("a.txt", "one\ntwo\nthree\n");
  root_.write("b.txt", "alpha\nbeta\n");
  const CoderRun result = run(
      "Two changes:\n```diff\n--- a.txt\n+++ a.txt\n@@ @@\n one\n-two\n+TWO\n@@ @@\n TWO\n-three\n+THREE\n"
      "--- b.txt\n+++ b.txt\n alpha\n-beta\n+BETA\n```\n");
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(result.changes, (std::vector<FileChange>{{"a.txt", "one\ntwo\nthree\n", "one\nTWO\nTHREE\n"},
                                                     {"b.txt", "alpha\nbeta\n", "alpha\nBETA\n"}}));
  // Nothing is written.
  EXPECT_EQ(root_.read("a.txt"), "one\ntwo\nthree\n");
  EXPECT_EQ(UnifiedDiffCoder::edit_format, "udiff");
}

TEST_F(UdiffCoderTest, TheNoMatchMessageIsExact) {
  root_.write("a.txt", "x\ny\nz\n");
  EXPECT_EQ(run("```diff\n--- a.txt\n+++ a.txt\n one\n-two\n+TWO\n three\n```\n").message,
            no_match("a.txt", 3, "one\ntwo\nthree\n"));
}

// Failures are joined by a blank line, and the note follows the last one with no separator. It
// appears only if another edit succeeded: one failure among three edits brings it, a single
// failing edit does not.
TEST_F(UdiffCoderTest, MessagesAndTheNote) {
  root_.write("a.txt", "one\ntwo\n");
  root_.write("b.txt", "alpha\nbeta\n");
  root_.write("c.txt", "red\ngreen\n");
  root_.write("empty.txt", "");
  struct Case {
    const char* name;
    std::string reply;
    std::string message;
  };
  // In the case with a failed first hunk, "one" is in the file, yet its hunk is reported as well:
  // after a failure, later hunks for that path do not apply. Nothing succeeded, so there is no
  // note.
  const Case cases[] = {
      {"three kept edits, one failing: the note right behind the message",
       "```diff\n--- a.txt\n+++ a.txt\n-one\n+ONE\n--- b.txt\n+++ b.txt\n-gamma\n+GAMMA\n--- c.txt\n+++ c.txt\n-red\n"
       "+RED\n```\n",
       no_match("b.txt", 1, "gamma\n") + kNote},
      {"one kept edit failing: no note", "```diff\n--- b.txt\n+++ b.txt\n-gamma\n+GAMMA\n```\n",
       no_match("b.txt", 1, "gamma\n")},
      {"a missing file last: the note on its line",
       "```diff\n--- a.txt\n+++ a.txt\n-one\n+ONE\n--- missing.txt\n+++ missing.txt\n-x\n+y\n```\n",
       std::string("File missing.txt not found!") + kNote},
      {"a hunk after a failed one fails too",
       "```diff\n--- a.txt\n+++ a.txt\n-nothing\n+x\n@@ @@\n-one\n+ONE\n```\n",
       no_match("a.txt", 1, "nothing\n") + "\n\n" + no_match("a.txt", 1, "one\n")},
      {"an empty result counts as a failure", "```diff\n--- empty.txt\n+++ empty.txt\n-\n```\n",
       no_match("empty.txt", 1, "\n")},
      {"a hunk that names no file", "```diff\n-one\n+ONE\n```\n",
       "A hunk names no file: put its --- and +++ lines before it!"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.reply).message, c.message) << c.name;
}

// Repeated hunks are dropped by path and content together. Applied twice, the first case would
// hold "added" twice; the same hunk under another path is kept.
TEST_F(UdiffCoderTest, WhichEditsApplyAndUnderWhichName) {
  root_.write("a.txt", "one\ntwo\n");
  root_.write("b.txt", "one\ntwo\n");
  root_.write("crlf.txt", "first\r\nsecond\r\n");
  struct Case {
    const char* name;
    std::string reply;
    std::vector<FileChange> changes;
  };
  // Paths are compared as written, so a.txt and ./a.txt both start from the text on disk and
  // neither change contains the other's edit. With /dev/null as the old name, the text before is
  // empty even though a.txt exists. A hunk whose two sides are equal is neither a change nor an
  // error.
  const Case cases[] = {
      {"the same hunk twice for one path: once", "```diff\n--- a.txt\n+++ a.txt\n-one\n+one\n+added\n@@ @@\n-one\n+one\n+added\n```\n",
       {{"a.txt", "one\ntwo\n", "one\nadded\ntwo\n"}}},
      {"the same hunk for two paths: both",
       "```diff\n--- a.txt\n+++ a.txt\n one\n+added\n--- b.txt\n+++ b.txt\n one\n+added\n```\n",
       {{"a.txt", "one\ntwo\n", "one\nadded\ntwo\n"}, {"b.txt", "one\ntwo\n", "one\nadded\ntwo\n"}}},
      {"two ways of writing one path: two entries",
       "```diff\n--- a.txt\n+++ a.txt\n-one\n+ONE\n--- ./a.txt\n+++ ./a.txt\n-two\n+TWO\n```\n",
       {{"a.txt", "one\ntwo\n", "ONE\ntwo\n"}, {"./a.txt", "one\ntwo\n", "one\nTWO\n"}}},
      {"a new file over an existing one, given twice: the last one",
       "```diff\n--- /dev/null\n+++ a.txt\n+first\n```\n```diff\n--- /dev/null\n+++ a.txt\n+second\n```\n",
       {{"a.txt", "", "second\n"}}},
      {"a CR LF file comes back with LF", "```diff\n--- crlf.txt\n+++ crlf.txt\n-first\n+FIRST\n```\n",
       {{"crlf.txt", "first\nsecond\n", "FIRST\nsecond\n"}}},
      {"edits that change nothing are dropped", "```diff\n--- a.txt\n+++ a.txt\n-one\n+one\n```\n", {}},
      {"a reply without edits", "Nothing to do.", {}},
  };
  for (const Case& c : cases) {
    const CoderRun result = run(c.reply);
    EXPECT_EQ(result.message, "") << c.name;
    EXPECT_EQ(result.changes, c.changes) << c.name;
  }
}

TEST_F(UdiffCoderTest, NamesOutsideTheRootAreRefusedUnread) {
  rirorer::testing::TempDir outside;
  outside.write("secret.txt", "secret line\n");
  // The link's own name lies inside the root, so the target has to be resolved before it is
  // judged.
  fs::create_symlink(outside.path() / "secret.txt", root_.path() / "link.txt");
  root_.write("a.txt", "one\n");
  // Climbs out of the root and down into the second temporary folder, which works when the two are
  // siblings.
  const std::string up = "../" + outside.path().filename().string();
  struct Case {
    const char* name;
    std::string path;
    std::string old_path;
  };
  const Case cases[] = {
      {"a name through ..", up + "/secret.txt", ""},
      {"an absolute name", outside.str() + "/secret.txt", ""},
      {"a link pointing out", "link.txt", ""},
      {"/dev/null as the file", "/dev/null", ""},
      {"a created file outside", up + "/made.txt", "/dev/null"},
  };
  for (const Case& c : cases) {
    // An empty old path stands for the same name on both sides; only the creation case needs
    // /dev/null.
    const std::string old_path = c.old_path.empty() ? c.path : c.old_path;
    // An edit of the file, then one with nothing to find, which would create it.
    const CoderRun result = run("```diff\n--- a.txt\n+++ a.txt\n-one\n+ONE\n--- " + old_path + "\n+++ " + c.path +
                                "\n-secret line\n+changed\n@@ @@\n+appended\n```\n");
    const std::string refusal = "File " + c.path + " is outside the root folder!";
    // Both hunks for the outside name are refused one by one, so the refusal appears twice. The
    // edit of a.txt succeeded, which brings the note.
    EXPECT_EQ(result.message, refusal + "\n\n" + refusal + kNote) << c.name;
  }
  EXPECT_EQ(outside.read("secret.txt"), "secret line\n");
  EXPECT_FALSE(fs::exists(outside.path() / "made.txt"));

  // A hunk of added lines alone for a missing file, which would create it.
  const std::string created = up + "/new.txt";
  // This path goes through the creation of files instead of a search, and must be refused as well.
  // It is the only edit, so no note follows.
  EXPECT_EQ(run("```diff\n--- " + created + "\n+++ " + created + "\n+x\n```\n").message,
            "File " + created + " is outside the root folder!");
  EXPECT_FALSE(fs::exists(outside.path() / "new.txt"));
}

// The coder resolves a model's name before judging it, one component at a
// time; the judgment of each step must not rescan the whole path, or a long
// name costs time quadratic in its length.
TEST_F(UdiffCoderTest, ANameOfAMillionComponentsIsRefusedAtOnce) {
  std::string deep;
  for (int i = 0; i < 1000000; ++i) deep += "a/";
  const std::string path = deep + "x.txt";
  // The launch policy is explicit because a deferred task would start only when its result is
  // asked for, and a timed wait on it could not catch a hang.
  auto refused = std::async(std::launch::async,
                            [&] { return run("```diff\n--- " + path + "\n+++ " + path + "\n-a\n+b\n```\n"); });
  // A hang guard only: linear work takes a small fraction of it.
  const std::string message = rirorer::testing::get_within(refused, std::chrono::seconds(20), "the refusal").message;
  // A plain truth check with a shortened message, since an equality check would print a path of
  // two million characters on failure.
  EXPECT_TRUE(message == "File " + path + " is outside the root folder!") << message.substr(0, 80);
}

// A folder named as a file cannot be read as text. That error keeps its type and is not turned
// into a message for the model.
TEST_F(UdiffCoderTest, OtherReadFailuresPassThrough) {
  fs::create_directory(root_.path() / "folder");
  EXPECT_THROW(coder_.apply_edits(coder_.get_edits(U"```diff\n--- folder\n+++ folder\n-a\n+b\n```\n")),
               core::IsADirectoryError);
}

}  // namespace
}  // namespace rirorer::ai_v2::ai_tools
