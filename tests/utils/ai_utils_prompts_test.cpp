// The diff prompt from its three files, the file map of a list of names, and
// the two review-notes message lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/chat/messages.hpp"
#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"
#include "utils/ai_utils.hpp"
#include "utils/ai_utils_detail.hpp"

namespace rirorer::utils::ai_utils {
namespace {

namespace fs = std::filesystem;

// The three middle fields are the contents of the files of the same names; prompt is the exact
// text expected from them.
struct PromptFilesCase {
  std::string name;
  std::string roadmap;
  std::string improve;
  std::string file_format_diff;
  std::string prompt;
};
void PrintTo(const PromptFilesCase& c, std::ostream* os) { *os << c.name; }

class DiffPrompt : public ::testing::TestWithParam<PromptFilesCase> {};

TEST_P(DiffPrompt, JoinsRoadmapAndImproveWithTheFormatInPlace) {
  testing::TempDir folder;
  folder.write("roadmap", GetParam().roadmap);
  folder.write("improve", GetParam().improve);
  folder.write("file_format_diff", GetParam().file_format_diff);
  EXPECT_EQ(utils::detail::diff_prompt_from(folder.path()), GetParam().prompt);
}

// The prompt is roadmap followed by improve, with nothing put between them, and every FILE_FORMAT
// in improve is replaced. Replacement is a single pass over improve: "[FILE_FORMAT]" with the
// format "FILE_FORMAT!" gives "[FILE_FORMAT!]", where a search of the result would find the word
// again. Line ends are unified on reading, a lone "\r" included: "a\r\nb\r" and "c\r\n" join to
// "a\nb\nc\n".
INSTANTIATE_TEST_SUITE_P(
    Table, DiffPrompt,
    ::testing::Values(
        PromptFilesCase{"TwoPlaceholders", "R\n", "a FILE_FORMAT b FILE_FORMAT", "<diff>", "R\na <diff> b <diff>"},
        PromptFilesCase{"NoPlaceholder", "R\n", "plain improve\n", "<diff>", "R\nplain improve\n"},
        PromptFilesCase{"RoadmapIsNotSearched", "see FILE_FORMAT\n", "FILE_FORMAT", "x", "see FILE_FORMAT\nx"},
        PromptFilesCase{"TheInsertedFormatIsNotSearchedAgain", "", "[FILE_FORMAT]", "FILE_FORMAT!",
                        "[FILE_FORMAT!]"},
        PromptFilesCase{"RoadmapWithoutAFinalLineEndRunsIntoImprove", "roadmap", "improve", "", "roadmapimprove"},
        PromptFilesCase{"LineEndsAreReadAsLineFeeds", "a\r\nb\r", "c\r\n", "", "a\nb\nc\n"}),
    [](const auto& info) { return info.param.name; });

// Two of the three files exist, but the call throws instead of returning a prompt that still holds
// the placeholder.
TEST(DiffPrompt, AMissingFormatFileFailsWithNoText) {
  testing::TempDir folder;
  folder.write("roadmap", "R");
  folder.write("improve", "FILE_FORMAT");
  EXPECT_THROW(utils::detail::diff_prompt_from(folder.path()), core::FileNotFoundError);
}

TEST(DiffPrompt, IsReadFromTheInstalledFilesAtEveryCall) {
  EXPECT_EQ(PREPROMPTS_PATH.filename(), "gpte_preprompts_v2");
  const std::string prompt = get_diff_prompt();
  // The public call must give the same text as the helper pointed at the installed folder, so the
  // table above covers its joining rules too.
  EXPECT_EQ(prompt, utils::detail::diff_prompt_from(PREPROMPTS_PATH));
  // These checks guard the installed texts themselves: an edit that leaves a placeholder, adds a
  // brace or drops the sample hunk header fails here.
  EXPECT_EQ(prompt.find("FILE_FORMAT"), std::string::npos);
  EXPECT_EQ(prompt.find_first_of("{}"), std::string::npos);
  EXPECT_NE(prompt.find("@@ -"), std::string::npos);
}

TEST(BuildFilesDict, ReadsRegularFilesUnderTheGivenNames) {
  testing::TempDir project;
  project.write("a.js", "let a;\r\n");
  project.write("src/b.js", "let b;");
  // Three names that lead to no regular file are prepared or left out on purpose: this folder, the
  // link below whose target is never made, and missing.js.
  fs::create_directory(project.path() / "folder");
  testing::TempDir elsewhere;
  // This file lies outside the project, so it can be found only if an absolute name is not looked
  // up below the project folder.
  const std::string absolute = elsewhere.write("abs.txt", "far away").string();
  fs::create_symlink(project.path() / "gone.js", project.path() / "dangling.js");

  EXPECT_TRUE(build_files_dict(project.path(), {}).empty());
  // The folder, the missing file and the dangling link are passed over without an error, and
  // src/b.js is listed twice but kept once.
  const FilesDict files = build_files_dict(
      project.path(), {"src/b.js", "folder", "missing.js", "dangling.js", absolute, "a.js", "src/b.js"});
  // Entries stand in the order of the list, not sorted, and under the names as given, the absolute
  // one included. The "\r\n" of a.js has become "\n".
  const std::vector<FilesDict::Entry> expected{{"src/b.js", "let b;"}, {absolute, "far away"}, {"a.js", "let a;\n"}};
  EXPECT_EQ(std::vector<FilesDict::Entry>(files.begin(), files.end()), expected);
}

TEST(BuildFilesDict, ANameListedTwiceKeepsItsPlaceAndTheTextOfItsLastRead) {
  testing::TempDir project;
  project.write("a.js", "A");
  project.write("b.js", "B");
  // The second "a.js" must not move the entry behind b.js. The project folder is given as a string
  // here and as a path in the other tests.
  const FilesDict files = build_files_dict(project.str(), {"a.js", "b.js", "a.js"});
  const std::vector<FilesDict::Entry> expected{{"a.js", "A"}, {"b.js", "B"}};
  EXPECT_EQ(std::vector<FilesDict::Entry>(files.begin(), files.end()), expected);
}

// One bad file costs the caller the files already read: a.js is fine and comes first, yet the call
// throws. The path of the file at fault goes to standard output before the error leaves the call.
TEST(BuildFilesDict, AFileThatIsNotUtf8FailsTheWholeCall) {
  testing::TempDir project;
  project.write("a.js", "fine");
  // The byte 0xff never occurs in valid UTF-8, so decoding fails at the first byte.
  project.write("bad.js", "\xff\xfe");
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(build_files_dict(project.path(), {"a.js", "bad.js"}), core::DecodeError);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Failed to decode " + (project.path() / "bad.js").string() + " using utf-8.\n");
}

// Holds just the two inputs that vary; plan, issue and notes are the same literals in every case.
struct MessagesCase {
  std::string name;
  std::string project_tree;
  FilesDict files;
};
void PrintTo(const MessagesCase& c, std::ostream* os) { *os << c.name; }

FilesDict one_file() {
  FilesDict files;
  files.set("src/app.js", "x\n");
  return files;
}

class ReviewNotesMessages : public ::testing::TestWithParam<MessagesCase> {};

TEST_P(ReviewNotesMessages, HoldThePlanTheDiffPromptAndTheNotesByteForByte) {
  // Two string literals cannot be added, so the second is made a std::string first. No blank
  // follows the full stop after the issue, and the plan runs straight into the diff prompt; the
  // comparison is exact, so a space added in either place fails.
  const std::string intro =
      "You are a senior NodeJs/Javascript enginner and you created a plan to fix the issue: Fix the cart" +
      std::string(".Here is your plan: 1. Change add()") + get_diff_prompt();
  const chat::Message human = chat::human_message(
      "Revise the plan to fix the issue: Fix the cart based on the reviewer notes: Also test it");
  const std::vector<chat::Message> with_tree = build_messages_with_review_notes(
      "1. Change add()", "Fix the cart", "Also test it", GetParam().project_tree, GetParam().files);
  // The tree is followed by a blank and a line break, then by the files as chat text.
  const std::vector<chat::Message> expected_with_tree{
      chat::system_message(intro + "Here is the tree of files for the project: " + GetParam().project_tree + " \n" +
                           GetParam().files.to_chat()),
      human};
  EXPECT_EQ(with_tree, expected_with_tree);
  const std::vector<chat::Message> without_tree = build_messages_with_review_notes_no_project_tree(
      "1. Change add()", "Fix the cart", "Also test it", GetParam().files);
  // Without a tree its label goes too, and the files follow the diff prompt directly. The human
  // message is the same in both lists.
  const std::vector<chat::Message> expected_without_tree{chat::system_message(intro + GetParam().files.to_chat()),
                                                         human};
  EXPECT_EQ(without_tree, expected_without_tree);
}

// The first case shows that an empty tree and an empty map still leave their fixed words in place.
INSTANTIATE_TEST_SUITE_P(Table, ReviewNotesMessages,
                         ::testing::Values(MessagesCase{"EmptyTreeAndNoFiles", "", FilesDict()},
                                           MessagesCase{"TreeAndFiles", "proj/\n└── src/\n", one_file()}),
                         [](const auto& info) { return info.param.name; });

TEST(ReviewNotesMessages, TheSystemTextStartsWithTheFixedWords) {
  const auto messages = build_messages_with_review_notes("P", "I", "R", "", FilesDict());
  // The messages are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].role, chat::Role::System);
  EXPECT_EQ(messages[1].role, chat::Role::Human);
  // The expected words are literals with one-letter inputs, so this test does not lean on
  // get_diff_prompt() as the one above does.
  EXPECT_TRUE(messages[0].content.starts_with(
      "You are a senior NodeJs/Javascript enginner and you created a plan to fix the issue: I.Here is your plan: P"));
  // Two blanks follow the colon because the tree between them is empty, and an empty map still
  // writes its opening and closing fence.
  EXPECT_TRUE(messages[0].content.ends_with("Here is the tree of files for the project:  \n```\n```"));
  EXPECT_EQ(messages[1].content, "Revise the plan to fix the issue: I based on the reviewer notes: R");
}

}  // namespace
}  // namespace rirorer::utils::ai_utils
