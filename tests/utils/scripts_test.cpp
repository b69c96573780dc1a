#include "utils/scripts.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/process/errors.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::utils {
namespace {

namespace fs = std::filesystem;

// ---- conversion ----

struct ConvertCase {
  const char* name;
  std::string script;
  std::string expected;
};
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class ConvertTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertTest, WritesTheSameLinesIntoRunBatAndRunPs1) {
  testing::TempDir temp;
  const fs::path script = temp.write("app/run.sh", GetParam().script);
  testing::LogCapture log("root");
  const fs::path bat = convert_sh_script_to_bat(script);
  const fs::path ps1 = convert_sh_script_to_ps1(script);
  EXPECT_EQ(bat, temp.path() / "app" / "run.bat");
  EXPECT_EQ(ps1, temp.path() / "app" / "run.ps1");
  EXPECT_EQ(temp.read("app/run.bat"), GetParam().expected);
  EXPECT_EQ(temp.read("app/run.ps1"), GetParam().expected);
  EXPECT_EQ(log.lines_of("root"), (std::vector<std::string>{"DEBUG run_bat_path: " + bat.string(),
                                                            "DEBUG run_bat_path: " + ps1.string()}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertTest,
    ::testing::Values(
        ConvertCase{"only_shebang_comments_and_blanks", "#!/bin/bash\n# start\n\n   \n  # indented comment\n", ""},
        ConvertCase{"python_kept_without_indentation", "  python app.py --port 80\npythonista go\n",
                    "python app.py --port 80\npythonista go\n"},
        ConvertCase{"wait_replaced_at_the_start_only", "wait\nwait 1234\nwaiting here\necho wait\n",
                    "timeout /t 1 >nul\ntimeout /t 1 >nul 1234\ntimeout /t 1 >nuling here\necho wait\n"},
        ConvertCase{"activate_replaced_rest_untouched", "source venv/bin/activate && python app.py\n",
                    "venv\\Scripts\\Activate.ps1 && python app.py\n"},
        ConvertCase{"pip_install_unchanged", "pip install -r requirements.txt\n", "pip install -r requirements.txt\n"},
        ConvertCase{"hash_after_a_command_kept", "echo hi # note\n", "echo hi # note\n"},
        ConvertCase{"shell_passes_through", "cd app\nexport X=1\nnpm start &\n", "cd app\nexport X=1\nnpm start &\n"},
        ConvertCase{"crlf_like_lf", "#!/bin/sh\r\ncd app\r\n\r\nwait\r\n", "cd app\ntimeout /t 1 >nul\n"},
        ConvertCase{"lone_cr_ends_a_line", "cd app\rwait", "cd app\ntimeout /t 1 >nul\n"},
        ConvertCase{"last_line_without_ending", "cd app\npython main.py", "cd app\npython main.py\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConvertFilesTest, AnExistingTargetIsReplacedAndAMissingScriptWritesNothing) {
  testing::TempDir temp;
  temp.write("run.bat", "old line\nsecond old line\n");
  convert_sh_to(temp.write("run.sh", "wait\n"), temp.path() / "run.bat");
  EXPECT_EQ(temp.read("run.bat"), "timeout /t 1 >nul\n");

  EXPECT_THROW(convert_sh_script_to_bat(temp.path() / "gone" / "run.sh"), core::FileNotFoundError);
  EXPECT_FALSE(fs::exists(temp.path() / "gone" / "run.bat"));
}

TEST(ConvertFilesTest, TheFolderOfABareNameIsTheCurrentOne) {
  EXPECT_EQ(extract_directory("a/b/run.sh"), fs::path("a/b"));
  EXPECT_EQ(extract_directory("/run.sh"), fs::path("/"));
  EXPECT_EQ(extract_directory("run.sh"), fs::path("."));

  testing::TempDir temp;
  temp.write("run.sh", "python app.py\n");
  const fs::path before = fs::current_path();
  fs::current_path(temp.path());
  const fs::path written = convert_sh_script_to_bat("run.sh");
  fs::current_path(before);
  EXPECT_EQ(written, fs::path("./run.bat"));
  EXPECT_EQ(temp.read("run.bat"), "python app.py\n");
}

TEST(ConvertFilesTest, RunScriptDoesNothingOffWindows) {
  testing::TempDir temp;
  const fs::path script = temp.write("run.sh", "python app.py\n");
  EXPECT_EQ(run_script(script), std::nullopt);
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

// ---- running ----

// Fake cmd.exe and PowerShell.exe first on PATH: each records its arguments
// (one per line) and its folder, then runs the script it was given with
// bash; cmd.exe answers a missing script as cmd.exe does.
class ScriptRunnerTest : public ::testing::Test {
 protected:
  ScriptRunnerTest() {
    const std::string record = "printf '%s\\n' \"$PWD\" \"$@\" > " + (temp.path() / "record.txt").string() + "\n";
    write_program("cmd.exe", record +
                                 "if [ ! -e \"$2\" ]; then\n"
                                 "  echo \"'$2' is not recognized as an internal or external command,\" >&2\n"
                                 "  echo 'operable program or batch file.' >&2\n  exit 1\nfi\nexec bash \"$2\"\n");
    write_program("PowerShell.exe", record + "exec bash \"$2\"\n");
  }

  void write_program(const std::string& name, const std::string& body) {
    const fs::path path = temp.write("bin/" + name, "#!/bin/bash\n" + body);
    fs::permissions(path, fs::perms::owner_all);
  }

  std::vector<std::string> recorded() const {
    std::vector<std::string> lines;
    std::ifstream in(temp.path() / "record.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  testing::TempDir temp;
  testing::ScopedEnv path{"PATH", ((temp.path() / "bin").string() + ":/usr/bin:/bin").c_str()};
  testing::LogCapture log{"root"};
};

TEST_F(ScriptRunnerTest, ABatchRunReturnsItsOutputErrorsAndExitCode) {
  const fs::path script = temp.write("my app/start me.bat", "echo started\necho warn >&2\nexit 3\n");
  const fs::path folder = temp.path() / "my app";
  const auto result = run_bat_script(script, folder);
  EXPECT_EQ(result, (BatchRunResult{"started\n", "warn\n", 3}));
  EXPECT_EQ(recorded(), (std::vector<std::string>{folder.string(), "/c", script.string()}));
  EXPECT_EQ(log.lines_of("root"),
            std::vector<std::string>{"DEBUG run_bat exit_status: 3 result started\n errors warn\n"});
}

TEST_F(ScriptRunnerTest, OnlyStandardOutputMustBeUtf8) {
  const fs::path bad_err = temp.write("err.bat", "printf 'ok'\nprintf 'bad \\377' >&2\n");
  const auto result = run_bat_script(bad_err);
  EXPECT_EQ(result, (BatchRunResult{"ok", "bad \xff", 0}));
  EXPECT_EQ(log.lines_of("root"),
            std::vector<std::string>{"DEBUG run_bat exit_status: 0 result ok errors bad \xEF\xBF\xBD"});

  log.clear();
  const fs::path bad_out = temp.write("out.bat", "printf 'bad \\377'\n");
  EXPECT_THROW(run_bat_script(bad_out), core::DecodeError);
  EXPECT_TRUE(log.lines_of("root").empty());
}

TEST_F(ScriptRunnerTest, AMissingBatchFileIsCmdsOwnAnswerAndAMissingCmdFailsTheStart) {
  const auto result = run_bat_script("absent.bat", temp.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.result, "");
  EXPECT_TRUE(result.errors.starts_with("'absent.bat' is not recognized")) << result.errors;

  testing::ScopedEnv no_cmd("PATH", "/usr/bin:/bin");
  EXPECT_THROW(run_bat_script("absent.bat"), process::ProgramNotFoundError);
}

TEST_F(ScriptRunnerTest, APowerShellRunOnlyLogsItsExitCode) {
  const fs::path script = temp.write("ps scripts/run it.ps1", "exit 4\n");
  run_powershel_script(script, temp.path());
  EXPECT_EQ(recorded(), (std::vector<std::string>{temp.str(), "-Command", script.string()}));
  EXPECT_EQ(log.lines_of("root"), std::vector<std::string>{"DEBUG run_bat exit_status: 4 result "});
}

}  // namespace
}  // namespace rirorer::utils
