// The editor opener with stand-in editors alone on PATH: which one runs, in
// what order they are tried, and the message when none starts.
#include "utils/file_editor.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "testing/fake_program.hpp"
#include "testing/locations.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::utils {
namespace {

// Describes which editors exist, what EDITOR says and which of them should have run.
struct EditorCase {
  std::string name;
  std::vector<std::string> installed;  // the stand-in editors on PATH
  const char* editor;                  // EDITOR; null: unset
  core::Json scenario;
  std::vector<std::string> ran;  // the editors that ran, in order
  std::string printed;
};
void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.name; }

class OpenWithDefaultEditor : public ::testing::TestWithParam<EditorCase> {};

TEST_P(OpenWithDefaultEditor, RunsTheFirstEditorThatStarts) {
  const EditorCase& c = GetParam();
  testing::TempDir editors;
  // One recorder program plays all the editors: each symlink gives it another name, and the
  // records are told apart by that name.
  const std::filesystem::path recorder = std::filesystem::path(testing::fake_program_dir("fake_recorder")) / "npx";
  for (const std::string& name : c.installed) std::filesystem::create_symlink(recorder, editors.path() / name);
  testing::FakeProgram fake(editors.str(), "FAKE_RECORDER");
  fake.set_scenario(c.scenario);
  const auto active = fake.activate();
  // Comes after activate(), so PATH holds this folder alone and an editor installed on the machine
  // cannot be started.
  testing::ScopedEnv only_the_stand_ins("PATH", editors.str().c_str());
  testing::ScopedEnv editor("EDITOR", c.editor);

  ::testing::internal::CaptureStdout();
  open_with_default_editor("/p/.gpteng/file_selection.toml");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
  std::vector<std::string> ran;
  for (const auto& record : fake.records()) {
    ran.push_back(record["program"].get<std::string>());
    // The path must be the sole argument, whichever editor ran.
    EXPECT_EQ(record["argv"], nlohmann::json::array({"/p/.gpteng/file_selection.toml"}));
  }
  EXPECT_EQ(ran, c.ran);
}

const std::string kNoEditor = "No suitable text editor found. Please edit the file manually.\n";

// EDITOR is tried first, then a built-in list. Its value is one program name and is not split:
// with "code --wait" the installed code is passed over and emacs runs. Only a failure to start
// moves on to the next editor, so nano exiting with 1 ends the search and vim is never tried.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenWithDefaultEditor,
    ::testing::Values(
        EditorCase{"TheEditorVariableAlone", {"myeditor", "gedit"}, "myeditor", {}, {"myeditor"}, ""},
        EditorCase{"UnsetTriesTheListFromGedit", {"gedit", "nano"}, nullptr, {}, {"gedit"}, ""},
        EditorCase{"EmptyTriesTheListToo", {"nano"}, "", {}, {"nano"}, ""},
        EditorCase{"AMissingEditorIsPassedOverSilently", {"vim"}, "nosuch", {}, {"vim"}, ""},
        EditorCase{"AProgramWithAnOptionIsOneName", {"code", "emacs"}, "code --wait", {}, {"emacs"}, ""},
        EditorCase{"AnExitStatusOfOneCountsAsDone", {"nano", "vim"}, nullptr, {{"nano", {{"exit", 1}}}}, {"nano"}, ""},
        EditorCase{"WriteComesBeforeNano", {"write", "nano", "vim"}, nullptr, {}, {"write"}, ""},
        EditorCase{"NoneStartsAndTheMessageIsPrintedOnce", {}, nullptr, {}, {}, kNoEditor}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::utils
