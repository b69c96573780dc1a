// The generator's own data and operations: its fields, the files it writes
// and its errors.
#include "helper/code_generator/gpt_engineer_code_generator.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "data/project_info.hpp"
#include "gpte_test_support.hpp"
#include "helper/code_generator/code_generator.hpp"

namespace rirorer::helper::code_generator {
namespace {

using namespace std::chrono_literals;

using test_support::GpteGeneratorTest;
using ::testing::IsEmpty;

struct GpteConstructionCase {
  const char* name;
  bool windows;
  // Compared in the order the directory is read, which the standard leaves open. That works while
  // a case expects at most one file; a case with two would need both sides sorted.
  std::vector<std::string> files;  // what the project holds afterwards
  std::vector<std::string> extra_args;
};
void PrintTo(const GpteConstructionCase& c, std::ostream* os) { *os << c.name; }

class GpteConstructionTest : public GpteGeneratorTest, public ::testing::WithParamInterface<GpteConstructionCase> {};

TEST_P(GpteConstructionTest, WritesTheEntryPointPromptOnWindowsOnly) {
  const GpteConstructionCase& c = GetParam();
  testing::FakeGpte gpte({testing::FakeGpteRun{}});
  auto settings = settings_for(gpte);
  // Set by the case and not taken from the platform, so both branches are tested wherever the
  // tests run.
  settings.windows = c.windows;
  auto generator = make(settings, "gpt-4o");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(project_path_))
    if (entry.path().filename() != ".gpteng") files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, c.files);
  EXPECT_EQ(generator->extra_args(), c.extra_args);
  if (c.windows) {
    const std::string content =
        test_support::file_text(std::filesystem::path(project_path_) / "entrypoint_prompt_file");
    EXPECT_EQ(content, WINDOWS_ENTRYPOINT_PROMPT_FILE_CONTENT);
    // Comparing with the constant alone would pass after any edit of the constant. The fixed size
    // and the nine line ends make such a change show up here.
    EXPECT_EQ(content.size(), 367u);
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 9);
  }
  EXPECT_EQ(generator->get_app_runner_manager(), nullptr);
  EXPECT_EQ(generator->project_path(), project_path_);
  EXPECT_EQ(generator->app_address(), server_.url("/"));
  EXPECT_EQ(generator->model(), "gpt-4o");
  EXPECT_THAT(generator->errors(), IsEmpty());
  EXPECT_EQ(generator->retries(), 0);
  EXPECT_EQ(generator->max_retries(), 5);
  generator->set_app_address("http://127.0.0.1:1/");
  EXPECT_EQ(generator->app_address(), "http://127.0.0.1:1/");
}

INSTANTIATE_TEST_SUITE_P(
    Table, GpteConstructionTest,
    ::testing::Values(GpteConstructionCase{"OffWindowsNoFileAndNoExtraArguments", false, {}, {}},
                      GpteConstructionCase{"OnWindowsTheFileAndItsTwoArguments",
                                       true,
                                       {"entrypoint_prompt_file"},
                                       {"--entrypoint_prompt", "entrypoint_prompt_file"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GpteGeneratorTest, ThePromptFileHoldsEachCallsPromptExactly) {
  // The one listed run serves both calls below. It writes run.sh, so neither call has a reason to
  // run gpte again and the count stays at two.
  testing::FakeGpte gpte({{.steps = {test_support::make_healthy()}, .run_script = test_support::kLastingScript}});
  auto generator = make(gpte);
  const auto prompt_file = std::filesystem::path(project_path_) / "prompt";
  // The text has an inner line break, quotes and no final line end, so added quoting, escaping or
  // a closing line end would break the comparison.
  generator->generate_code("Write a todo app\n  with \"quotes\" and no line end");
  EXPECT_EQ(test_support::file_text(prompt_file), "Write a todo app\n  with \"quotes\" and no line end");
  generator->generate_code("Second");
  // Shorter than the first prompt, so remains of the old text would be seen if the file were
  // appended to or overwritten only in part.
  EXPECT_EQ(test_support::file_text(prompt_file), "Second");
  const auto calls = gpte.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The fake recorded the prompt at the time of each call, so the first one can still be checked
  // after the file has been replaced.
  EXPECT_EQ(calls[0].prompt, "Write a todo app\n  with \"quotes\" and no line end");
  EXPECT_EQ(calls[1].prompt, "Second");
}

struct GpteSelectionCase {
  const char* name;
  std::vector<std::string> improve_files;
  std::string table;  // the selection file after its header
};
void PrintTo(const GpteSelectionCase& c, std::ostream* os) { *os << c.name; }

class GpteSelectionTest : public GpteGeneratorTest, public ::testing::WithParamInterface<GpteSelectionCase> {};

TEST_P(GpteSelectionTest, ImproveModeSelectsTheFilesForGpte) {
  const GpteSelectionCase& c = GetParam();
  const std::filesystem::path project(project_path_);
  // The tree has to be on disk before the call, since the case without a list expects a selection
  // made from the files found there.
  std::filesystem::create_directories(project / ".gpteng");
  std::filesystem::create_directories(project / "src");
  std::filesystem::create_directories(project / "preprompts");
  std::ofstream(project / "src" / "app.py") << "print(1)\n";
  // This file lies in a folder whose name starts with "preprompt", the next one has such a name
  // itself. Neither may appear in the selection made without a list.
  std::ofstream(project / "preprompts" / "roadmap") << "plan\n";
  std::ofstream(project / "preprompt_notes") << "notes\n";
  testing::FakeGpte gpte({testing::FakeGpteRun{}});
  auto generator = make(gpte);
  ::testing::internal::CaptureStdout();
  // The default fake run leaves no run.sh, so the call raises, but only after gpte has run. The
  // selection and prompt files are written by then and can be read below.
  EXPECT_THROW(generator->generate_code_improve_mode("Fix it", c.improve_files), core::Error);
  ::testing::internal::GetCapturedStdout();
  const std::string toml = test_support::file_text(project / ".gpteng" / "file_selection.toml");
  // Takes the last "[files]" line, so a mention of it in the header does no harm. Everything from
  // there to the end of the file must match exactly.
  const std::size_t table = toml.rfind("[files]\n");
  ASSERT_NE(table, std::string::npos) << toml;
  EXPECT_EQ(toml.substr(table), c.table);
  EXPECT_EQ(test_support::file_text(project / "prompt"), "Fix it");
  ASSERT_EQ(gpte.calls().size(), 1u);
  EXPECT_EQ(gpte.calls()[0].gpte_test_mode, "True");
}

// In the first case "src\app.py" becomes 'src/app.py', and the docs file is selected without
// existing, so given names are not checked against the disk. In the second, "prompt" is listed
// because the call writes that file before it looks for files. TOML allows it as a bare key, while
// a path with a slash or a dot needs quotes.
INSTANTIATE_TEST_SUITE_P(
    Table, GpteSelectionTest,
    ::testing::Values(GpteSelectionCase{"GivenFilesWithSlashesForBackslashes",
                                    {"src\\app.py", "docs\\guide\\intro.md"},
                                    "[files]\n'src/app.py' = 'selected'\n'docs/guide/intro.md' = 'selected'\n"},
                      GpteSelectionCase{"WithoutAListAllFilesButThePrepromptOnes",
                                    {},
                                    "[files]\nprompt = 'selected'\n'src/app.py' = 'selected'\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MaxRetriesExceededTest, CarriesItsTextAsMessageAndWhat) {
  const MaxRetriesExceeded error("Max retries exceeded");
  EXPECT_EQ(error.message(), "Max retries exceeded");
  EXPECT_STREQ(error.what(), "Max retries exceeded");
  // Handlers that catch core::Error must see the same text, so it is read through the base type as
  // well.
  const core::Error& base = error;
  EXPECT_STREQ(base.what(), "Max retries exceeded");
}

TEST_F(GpteGeneratorTest, TheBaseDoesNothingAndTheRecordFormRaises) {
  RiroRererator base;
  EXPECT_NO_THROW(base.generate_code(data::ProjectInfo{}));
  testing::FakeGpte gpte({testing::FakeGpteRun{}});
  auto generator = make(gpte);
  RiroRererator& as_interface = *generator;
  // Called through the base type, so virtual dispatch picks the generator's override, which raises
  // where the base does nothing.
  EXPECT_THROW(as_interface.generate_code(data::ProjectInfo{}), core::InvalidValueError);
  // The error comes before any side effect: gpte was not started and no prompt file was written.
  EXPECT_THAT(gpte.calls(), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(project_path_) / "prompt"));
}

}  // namespace
}  // namespace rirorer::helper::code_generator
