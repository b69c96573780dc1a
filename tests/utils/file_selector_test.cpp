// The generator's file selection written without the operator, and its
// editor step switched off.
#include "utils/file_selector.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/process/process.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/file_selector_detail.hpp"

namespace rirorer::utils {
namespace {

using project_generator::GeneratorFileSelector;

// The two constant texts that precede the table in the written file, in this order.
const std::string kHeader = std::string(GeneratorFileSelector::COMMENT) + std::string(GeneratorFileSelector::LINTING_STRING);

// A trailing slash on the project path must not double the separator. Construction only computes
// the path; the folder is still absent afterwards.
TEST(FileSelector, PlacesTheSelectionFileInTheProjectAndCreatesNothing) {
  EXPECT_EQ(FileSelector("/p").toml_path, "/p/.gpteng/file_selection.toml");
  EXPECT_EQ(FileSelector("/p/").toml_path, "/p/.gpteng/file_selection.toml");
  testing::TempDir project;
  FileSelector selector(project.path());
  EXPECT_EQ(selector.file_selector_gpte.project_path(), project.path());
  EXPECT_FALSE(std::filesystem::exists(project.path() / ".gpteng"));
}

// An input list with the two renderings of the selection made from it, the map and the TOML.
struct SelectionCase {
  std::string name;
  std::vector<std::string> improve_files;
  std::string printed_map;
  std::string toml;
};
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class UpdateChoosedFiles : public ::testing::TestWithParam<SelectionCase> {};

// Captures standard output around the call and then reads the file back, so both outputs are
// checked against the same row.
TEST_P(UpdateChoosedFiles, WritesTheHeaderAndTheFilesTableAndPrintsBoth) {
  testing::TempDir project;
  // These files form the current project for the row without a list. Only "preprompts/roadmap"
  // should be filtered out: the other two similar names differ in case or have the word further
  // along the path.
  project.write("src/app.js", "");
  project.write("preprompts/roadmap", "");
  project.write("docs/preprompt.md", "");
  project.write("Preprompts/roadmap", "");
  // Creates the folder that the selection is written to, since the call does not make it. The file
  // itself must not show up in the selection.
  project.write(".gpteng/old.toml", "");
  FileSelector selector(project.path());
  ::testing::internal::CaptureStdout();
  selector.update_choosed_files(GetParam().improve_files);
  // The TOML already ends in a line feed and printing adds another, so the output closes with a
  // blank line. The header goes to the file and is not printed.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().printed_map + "\n" + GetParam().toml + "\n");
  EXPECT_EQ(project.read(".gpteng/file_selection.toml"), kHeader + GetParam().toml);
}

// An empty list selects the project's files in sorted order without the preprompts, while a given
// list is kept unfiltered in its own order. Backslashes are converted before duplicates merge, so
// "src\app.js" and "src/app.js" become one entry in first place. A bare word needs no quotes as a
// TOML key, a slash or dot calls for single quotes, and an apostrophe calls for double quotes.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateChoosedFiles,
    ::testing::Values(
        SelectionCase{"NoListTakesTheCurrentFilesLessThePreprompts",
                      {},
                      "{'Preprompts/roadmap': 'selected', 'docs/preprompt.md': 'selected', 'src/app.js': 'selected'}",
                      "[files]\n'Preprompts/roadmap' = 'selected'\n'docs/preprompt.md' = 'selected'\n"
                      "'src/app.js' = 'selected'\n"},
        SelectionCase{"AGivenListIsTakenWholeInItsOrder",
                      {"src/z.js", "preprompts/roadmap", "a.js"},
                      "{'src/z.js': 'selected', 'preprompts/roadmap': 'selected', 'a.js': 'selected'}",
                      "[files]\n'src/z.js' = 'selected'\n'preprompts/roadmap' = 'selected'\n'a.js' = 'selected'\n"},
        SelectionCase{"BackslashesBecomeSlashesAndARepeatKeepsTheFirstPlace",
                      {"src\\app.js", "b.js", "src/app.js"},
                      "{'src/app.js': 'selected', 'b.js': 'selected'}",
                      "[files]\n'src/app.js' = 'selected'\n'b.js' = 'selected'\n"},
        SelectionCase{"KeysAreQuotedAsTomlRequires",
                      {"plain", "it's.js"},
                      "{'plain': 'selected', \"it's.js\": 'selected'}",
                      "[files]\nplain = 'selected'\n\"it's.js\" = 'selected'\n"}),
    [](const auto& info) { return info.param.name; });

// The empty argument means the project's current files, and the only file here lies in .gpteng,
// which is not counted. The table header is still written.
TEST(UpdateChoosedFiles, AnEmptySelectionWritesAnEmptyTable) {
  testing::TempDir project;
  project.write(".gpteng/keep", "");
  FileSelector selector(project.path());
  ::testing::internal::CaptureStdout();
  selector.update_choosed_files({});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{}\n[files]\n\n");
  EXPECT_EQ(project.read(".gpteng/file_selection.toml"), kHeader + "[files]\n");
}

// The order of steps shows in the output: the map is printed before the write is attempted, and
// the TOML text never appears because the exception comes first.
TEST(UpdateChoosedFiles, WithoutTheSelectionFolderTheMapIsPrintedAndTheWriteFails) {
  testing::TempDir project;
  FileSelector selector(project.path());
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(selector.update_choosed_files({"a.js"}), core::FileNotFoundError);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{'a.js': 'selected'}\n");
  EXPECT_FALSE(std::filesystem::exists(project.path() / ".gpteng"));
}

// Stripping is used for the comparison only. " preprompts/roadmap" is dropped, yet " a.js " is
// returned with its spaces. The match is case-sensitive and applies to the start of the path.
TEST(RemovePrepromptFiles, DropsEntriesThatBeginWithPrepromptAfterStripping) {
  EXPECT_EQ(detail::remove_preprompt_files(
                {"preprompts/roadmap", " preprompts/roadmap", "docs/preprompt.md", "Preprompts/roadmap", " a.js "}),
            (std::vector<std::string>{"docs/preprompt.md", "Preprompts/roadmap", " a.js "}));
}

// Replaces the generator's shared editor hook, keeps the previous one on the selector and sets a
// variable that child processes inherit.
TEST(AvoidOpenWithDefaultEditor, LogsInsteadOfOpeningAndMarksChildrenAsTestMode) {
  using namespace std::chrono_literals;
  testing::TempDir project;
  FileSelector selector(project.path());
  bool earlier_hook_ran = false;
  // Installed before the switch so that the test can tell whether the old hook is bypassed and
  // whether it is kept.
  GeneratorFileSelector::set_open_with_default_editor([&](const std::string&) { earlier_hook_ran = true; });
  testing::LogCapture log("root", logging::DEBUG);
  selector.avoid_open_with_default_editor();
  ASSERT_TRUE(selector.open_with_default_editor);
  // Calls through the generator, as its own code would, and must reach the logging replacement.
  GeneratorFileSelector::open_with_default_editor()("/p/.gpteng/file_selection.toml");
  EXPECT_FALSE(earlier_hook_ran);
  EXPECT_EQ(log.messages(logging::DEBUG),
            std::vector<std::string>{"Avoid opening file /p/.gpteng/file_selection.toml with default editor"});
  // The selector's member holds the hook that was active before the switch, so calling it sets the
  // flag.
  selector.open_with_default_editor("x");
  EXPECT_TRUE(earlier_hook_ran);
  // Reads the variable from a real child process, which proves that it is in the inherited
  // environment and not just in this program's memory.
  const auto child = process::run({.argv = {"bash", "-c", "printf '%s' \"$GPTE_TEST_MODE\""}}, 5s);
  EXPECT_EQ(child.stdout_text, "True");
}

}  // namespace
}  // namespace rirorer::utils
