// The tool-call trial against the in-test model API: what is asked, which
// tool calls run and what they print, in process and as the built program.
#include "ai_v2/ai_tools/ai_apply_diff_changes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/chat/chat_model.hpp"
#include "support/core/errors.hpp"
#include "support/http/curl_http_client.hpp"
#include "support/process/process.hpp"
#include "testing/locations.hpp"
#include "testing/support/chat/fake_model_api.hpp"
#include "testing/temp_dir.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

namespace fs = std::filesystem;
using chat::ToolCall;
using chat::testing::FakeModelApi;
using chat::testing::ScriptedAnswer;
using rirorer::testing::ScopedEnv;
using rirorer::testing::ScopedWorkingFolder;
using rirorer::testing::TempDir;

// The fixture puts this key into the environment, the first test expects it back in the
// Authorization header, and the same test checks that redact_secrets replaces the whole of it. A
// new value has to keep to a form that is still redacted in full.
constexpr const char* kTrialKey = "sk-apply-diff-trial-key";

// Creates a three-line index.html. The target has no b/ prefix, and the hunk count of 3 must
// follow the number of + lines if the page is edited.
const std::string kNewPage =
    "--- /dev/null\n+++ index.html\n@@ -0,0 +1,3 @@\n+<html>\n+<title>New</title>\n+</html>\n";

// The argument sits under unified_diff_format, the one parameter the tool requires; any other key
// would make the call throw core::InvalidValueError.
ToolCall diff_call(const std::string& id, const std::string& name, const std::string& diff) {
  return ToolCall{id, name, {{"unified_diff_format", diff}}};
}

// The diffs passed in end with a line feed of their own, so the expected output has an empty line
// after each of them. Tests compare the whole text, which also shows that the diff is printed
// uncut.
std::string applying_line(const std::string& diff) {
  return "Applying changes to files using the unified diff format string: " + diff + "\n";
}

// The piece after the last line feed is kept even when it is empty: "a\n" gives "a" and "", and an
// empty text gives one empty line. The result therefore has at least one element, and a text
// without a line feed has exactly one.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The condition assigns end before anything reads it, so it can be declared without a value;
  // start then steps over the line feed just found.
  for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
    lines.emplace_back(text.substr(start, end - start));
  lines.emplace_back(text.substr(start));
  return lines;
}

// Each test works in a fresh current folder that holds the trial's folder,
// with the model API on loopback.
class ApplyDiffChangesTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so work_ exists here and the current folder has
  // been set from it.
  ApplyDiffChangesTest() { fs::create_directories(work_.path() / APPLY_CHANGES_REPO_DIR); }

  // Uses the real curl client, so the request goes over loopback to api_. An error is not caught
  // here and fails the calling test.
  std::string run_trial() {
    std::ostringstream out;
    apply_changes(std::make_shared<http::CurlHttpClient>(), out);
    return out.str();
  }
  // What the trial printed before its error, and the error's kind.
  std::string run_failing_trial(std::string& kind) {
    // The stream is declared outside the try block, so what was printed before the throw can still
    // be returned.
    std::ostringstream out;
    try {
      apply_changes(std::make_shared<http::CurlHttpClient>(), out);
      // Reached only when nothing was thrown, so a run that should have failed shows up as kind
      // "none". Exceptions other than core::Error pass through to the test.
      kind = "none";
    } catch (const core::Error& error) {
      kind = error.kind();
    }
    return out.str();
  }
  std::string page(const std::string& name) const { return work_.read(std::string(APPLY_CHANGES_REPO_DIR) + "/" + name); }
  bool trial_folder_empty() const { return fs::is_empty(work_.path() / APPLY_CHANGES_REPO_DIR); }

  // The order of these members matters. in_work_ takes its path from work_, base_url_ comes from
  // the running api_, and url_ is handed a pointer into base_url_. Members are destroyed in
  // reverse, so each one goes before what it was built from.
  TempDir work_;
  ScopedWorkingFolder in_work_{work_.path()};
  FakeModelApi api_;
  std::string base_url_ = api_.openai_base_url();
  ScopedEnv key_{"OPENAI_API_KEY", kTrialKey};
  ScopedEnv url_{"OPENAI_BASE_URL", base_url_.c_str()};
};

TEST_F(ApplyDiffChangesTest, OneCallAsksGpt4oMiniWithTheThreeMessagesAndTheTool) {
  // An answer with text and no tool calls: the trial leaves the folder alone, and "end" is its
  // whole output.
  api_.answer({"Nothing to do."});
  EXPECT_EQ(run_trial(), "end\n");
  EXPECT_TRUE(trial_folder_empty());

  const auto requests = api_.requests();
  // An ASSERT rather than an EXPECT, because the lines below index requests[0].
  ASSERT_EQ(requests.size(), 1u);
  const auto& body = requests[0].body;
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kTrialKey);
  EXPECT_EQ(body["model"].get<std::string>(), "gpt-4o-mini");
  ASSERT_EQ(body["messages"].size(), 3u);
  EXPECT_EQ(body["messages"][0]["role"].get<std::string>(), "system");
  EXPECT_EQ(body["messages"][0]["content"].get<std::string>(), APPLY_CHANGES_SYSTEM_MESSAGE);
  EXPECT_EQ(body["messages"][1]["role"].get<std::string>(), "user");
  EXPECT_EQ(body["messages"][1]["content"].get<std::string>(), APPLY_CHANGES_PAGE_MESSAGE);
  EXPECT_EQ(body["messages"][2]["role"].get<std::string>(), "user");
  EXPECT_EQ(body["messages"][2]["content"].get<std::string>(), APPLY_CHANGES_REQUEST_MESSAGE);
  ASSERT_EQ(body["tools"].size(), 1u);
  EXPECT_EQ(body["tools"][0]["function"]["name"].get<std::string>(), "apply_file_changes");
  EXPECT_EQ(body["tools"][0]["function"]["parameters"]["properties"].dump(),
            R"({"unified_diff_format":{"type":"string"}})");
  EXPECT_EQ(utils::redact_secrets(kTrialKey), "[REDACTED]");
}

TEST(ApplyDiffChangesMessages, TheSystemMessageHoldsItsLinesAndThePageItsExampleFile) {
  // The count and the indexes below are tied to the exact message. Its last line is sixteen blanks
  // after the final line feed, which lines_of keeps as element 56.
  const std::vector<std::string> lines = lines_of(APPLY_CHANGES_SYSTEM_MESSAGE);
  ASSERT_EQ(lines.size(), 57u);
  EXPECT_EQ(lines[0],
            "You are a senior software engineer at a tech company.You are tasked with applying changes to many files "
            "using a unified diff format string.You will use function tools to apply the changes.");
  EXPECT_EQ(lines[1], std::string(16, ' ') + "You will output the content of each file necessary to achieve the goal, "
                                             "including ALL code.");
  EXPECT_EQ(lines[39], "@@ -0,0 +1,11 @@");
  EXPECT_EQ(lines[55], "@@ -<old_line_number>,<old_line_count> +<new_line_number>,<new_line_count> @@");
  EXPECT_EQ(lines[56], std::string(16, ' '));
  std::string page;
  for (std::size_t at = 40; at <= 50; ++at) {
    ASSERT_TRUE(lines[at].starts_with('+')) << at;
    page += (at == 40 ? "" : "\n") + lines[at].substr(1);
  }
  EXPECT_EQ(APPLY_CHANGES_PAGE_MESSAGE, "index.html content: " + page);
  EXPECT_EQ(lines_of(APPLY_CHANGES_REQUEST_MESSAGE).size(), 1u);
}

TEST_F(ApplyDiffChangesTest, AToolCallNamedInAnyCaseRunsTheTool) {
  // The declared name is apply_file_changes; here the model answers with capitals, and the tool
  // must run just the same.
  api_.answer({"", {diff_call("call_1", "Apply_File_Changes", kNewPage)}});
  EXPECT_EQ(run_trial(), applying_line(kNewPage) + "end\n");
  EXPECT_EQ(page("index.html"), "<html>\n<title>New</title>\n</html>\n");
}

TEST_F(ApplyDiffChangesTest, TwoCallsRunInTheRepliesOrderEachPrintingItsWholeDiff) {
  // This diff removes the title that kNewPage writes, so it fits only after the first call has
  // run. The final page thus proves the order as well as the output does.
  const std::string change_title =
      "--- a/index.html\n+++ b/index.html\n@@ -1,3 +1,3 @@\n <html>\n-<title>New</title>\n+<title>Changed</title>\n"
      " </html>\n";
  api_.answer({"", {diff_call("call_1", "apply_file_changes", kNewPage),
                    diff_call("call_2", "apply_file_changes", change_title)}});
  EXPECT_EQ(run_trial(), applying_line(kNewPage) + applying_line(change_title) + "end\n");
  EXPECT_EQ(page("index.html"), "<html>\n<title>Changed</title>\n</html>\n");
}

TEST_F(ApplyDiffChangesTest, AnotherToolNameEndsTheRunBeforeItsToolWithEarlierChangesKept) {
  struct NameCase {
    const char* name;
    const char* tool_name;
  };
  // The first name differs from the tool's only by a blank at its end: case is ignored when names
  // are compared, but white space is not trimmed.
  const NameCase cases[] = {{"trailing blank", "apply_file_changes "}, {"other tool", "write_file"}};
  const std::string other_page = "--- /dev/null\n+++ other.html\n@@ -0,0 +1 @@\n+other\n";
  for (const NameCase& c : cases) {
    // The cases share one folder. Without this, the page of the case before would stand in the way
    // of the new file and could also make the check on index.html pass by itself.
    fs::remove_all(work_.path() / APPLY_CHANGES_REPO_DIR / "index.html");
    // The second call carries a diff that would apply, so its name alone is what stops it. The
    // first call has already written its page by then, and nothing takes that back.
    api_.answer({"", {diff_call("call_1", "apply_file_changes", kNewPage), diff_call("call_2", c.tool_name, other_page)}});
    std::string kind;
    // Only the first call's line is printed: the name is looked up before the second call prints
    // anything.
    EXPECT_EQ(run_failing_trial(kind), applying_line(kNewPage)) << c.name;
    EXPECT_EQ(kind, "KeyError") << c.name;
    EXPECT_EQ(page("index.html"), "<html>\n<title>New</title>\n</html>\n") << c.name;
    EXPECT_FALSE(fs::exists(work_.path() / APPLY_CHANGES_REPO_DIR / "other.html")) << c.name;
  }
}

TEST_F(ApplyDiffChangesTest, AFailingDiffEndsTheRunWithItsError) {
  // The first diff changes a file that does not exist. The second would create index.html, so the
  // empty folder checked below shows that the calls after a failure are not run.
  api_.answer({"", {diff_call("call_1", "apply_file_changes", "--- a/missing.html\n+++ b/missing.html\n@@ -1 +1 @@\n-a\n+b\n"),
                    diff_call("call_2", "apply_file_changes", kNewPage)}});
  std::string kind;
  const std::string printed = run_failing_trial(kind);
  EXPECT_EQ(kind, "Error");
  EXPECT_TRUE(printed.starts_with("Applying changes")) << printed;
  EXPECT_EQ(printed.find("end\n"), std::string::npos) << printed;
  EXPECT_TRUE(trial_folder_empty());
}

// The path is built with the explicit length 21: sixteen characters of ../../beside.txt, the NUL,
// and four of /../; a plain C string would end at the NUL. Read whole, the step back cancels the
// part with the NUL and the path comes out as x inside the trial's folder, while a system call
// would stop at beside.txt outside it.
TEST_F(ApplyDiffChangesTest, ADiffPathHoldingANulIsRefusedAndNothingIsReadOrWritten) {
  // Cut at its NUL, the path names ../../beside.txt, beside the trial's folder.
  const std::string path = std::string("../../beside.txt\0/../", 21) + std::string(APPLY_CHANGES_REPO_DIR) + "/x";
  // One case would create the file outside, the other would change one that holds exactly the line
  // its hunk removes. Either would leave a visible trace if the path were cut.
  const struct {
    std::string name;
    std::string diff;
    bool beside_exists;
  } cases[] = {
      {"a_new_file", "--- /dev/null\n+++ " + path + "\n@@ -0,0 +1 @@\n+planted\n", false},
      {"a_change", "--- a/" + path + "\n+++ b/" + path + "\n@@ -1 +1 @@\n-kept\n+planted\n", true},
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    fs::remove(work_.path() / "beside.txt", ignored);
    if (c.beside_exists) work_.write("beside.txt", "kept\n");
    api_.answer({"", {diff_call("call_1", "apply_file_changes", c.diff)}});
    std::ostringstream out;
    std::string message;
    try {
      apply_changes(std::make_shared<http::CurlHttpClient>(), out);
    } catch (const core::Error& error) {
      message = error.what();
    }
    // The message shows the NUL as the four characters \x00, so the rest of the path after it
    // stays readable.
    EXPECT_EQ(message, "Refusing to patch outside the folder: ../../beside.txt\\x00/../" +
                           std::string(APPLY_CHANGES_REPO_DIR) + "/x")
        << c.name;
    EXPECT_EQ(fs::exists(work_.path() / "beside.txt"), c.beside_exists) << c.name;
    if (c.beside_exists) {
      EXPECT_EQ(work_.read("beside.txt"), "kept\n") << c.name;
    }
    EXPECT_TRUE(trial_folder_empty()) << c.name;
  }
}

TEST(ApplyDiffChangesTool, IsDeclaredWithOneTextParameterAndNeedsIt) {
  const chat::ToolSpec tool = apply_file_changes_tool();
  EXPECT_EQ(tool.name, "apply_file_changes");
  EXPECT_EQ(tool.parameters.dump(),
            R"({"type":"object","properties":{"unified_diff_format":{"type":"string"}},"required":["unified_diff_format"]})");
  std::ostringstream out;
  // Once the argument has the wrong key, once it is a number instead of text. Both must throw
  // before the line with the diff is printed, which the empty output below confirms.
  EXPECT_THROW(invoke_apply_file_changes(ToolCall{"call_1", "apply_file_changes", {{"diff", "x"}}}, out),
               core::InvalidValueError);
  EXPECT_THROW(invoke_apply_file_changes(ToolCall{"call_1", "apply_file_changes", {{"unified_diff_format", 3}}}, out),
               core::InvalidValueError);
  EXPECT_EQ(out.str(), "");
}

TEST(ApplyDiffChangesProgram, AppliesTheModelsDiffInTheCurrentFolderAndPrintsEnd) {
  // No fixture here: the program gets its folder and its environment through process::run, and the
  // test's own process keeps its own.
  TempDir work;
  fs::create_directories(work.path() / APPLY_CHANGES_REPO_DIR);
  FakeModelApi api;
  // The + of the first page line comes from the header literal, those of the other lines from the
  // joining "\n+", and the final "\n" closes the last line. The test for an empty string marks the
  // first line, which works because the page does not begin with an empty one.
  const std::string page_diff =
      "--- /dev/null\n+++ index.html\n@@ -0,0 +1,11 @@\n+" +
      [] {
        std::string lines;
        for (const std::string& line : lines_of(APPLY_CHANGES_PAGE_MESSAGE.substr(std::string("index.html content: ").size())))
          lines += (lines.empty() ? "" : "\n+") + line;
        return lines;
      }() +
      "\n";
  api.answer({"", {diff_call("call_1", "apply_file_changes", page_diff)}});
  const auto run = process::run({.argv = {rirorer::testing::test_program("ai_apply_diff_changes")},
                                 .cwd = work.str(),
                                 .env = {{"OPENAI_BASE_URL", api.openai_base_url()}, {"OPENAI_API_KEY", kTrialKey}}},
                                std::chrono::seconds(60));
  EXPECT_TRUE(run.ok()) << run.status.describe() << "\n" << run.stderr_text;
  EXPECT_EQ(run.stdout_text, applying_line(page_diff) + "end\n");
  EXPECT_EQ(work.read(std::string(APPLY_CHANGES_REPO_DIR) + "/index.html"),
            std::string(APPLY_CHANGES_PAGE_MESSAGE.substr(std::string("index.html content: ").size())) + "\n");
}

TEST(ApplyDiffChangesProgram, WhatIsNoRegularFileOrStandsAtANewFilesNameFailsTheRunAtOnce) {
  const struct {
    const char* name;
    // Sets up the obstacle in a fresh trial folder. An ASSERT inside it leaves only this function,
    // not the test.
    std::function<void(const fs::path& trial)> make;
    std::string diff;
    std::string error;
  } cases[] = {
      {"a pipe, which nothing writes",
       [](const fs::path& trial) { ASSERT_EQ(::mkfifo((trial / "pipe").c_str(), 0600), 0); },
       "--- a/pipe\n+++ b/pipe\n@@ -0,0 +1 @@\n+planted\n",
       "OSError: 'tmp/test_apply_changes/pipe': Not a regular file\n"},
      {"a link to a missing file at a new file's name",
       [](const fs::path& trial) { fs::create_symlink("missing.txt", trial / "gone"); },
       "--- /dev/null\n+++ b/gone\n@@ -0,0 +1 @@\n+planted\n",
       "FileExistsError: 'tmp/test_apply_changes/gone': File exists\n"},
  };
  for (const auto& c : cases) {
    TempDir work;
    const fs::path trial = work.path() / APPLY_CHANGES_REPO_DIR;
    fs::create_directories(trial);
    c.make(trial);
    FakeModelApi api;
    api.answer({"", {diff_call("call_1", "apply_file_changes", c.diff)}});
    // The deadline only guards against a hang: a pipe once blocked the run.
    const auto run = process::run({.argv = {rirorer::testing::test_program("ai_apply_diff_changes")},
                                   .cwd = work.str(),
                                   .env = {{"OPENAI_BASE_URL", api.openai_base_url()}, {"OPENAI_API_KEY", kTrialKey}}},
                                  std::chrono::seconds(30));
    EXPECT_FALSE(run.ok()) << c.name;
    // The call was announced and then failed, so its line is there and "end" is not.
    EXPECT_EQ(run.stdout_text, applying_line(c.diff)) << c.name;
    EXPECT_EQ(run.stderr_text, c.error) << c.name;
    // Opening the link for creation would follow it and create missing.txt; it must not have
    // appeared.
    EXPECT_FALSE(fs::exists(trial / "missing.txt")) << c.name;
  }
}

// Another process at work in the trial's folder: two names trade places
// (renameat2 RENAME_EXCHANGE, one step) again and again until it is dropped;
// then each name is put back where it began.
class NameSwapper {
 public:
  // Here name must be the real file or folder and link the symbolic link, since the destructor
  // tells from this whether the two are swapped. The thread starts in the body, after all the
  // members it reads are set.
  NameSwapper(fs::path name, fs::path link) : name_(std::move(name)), link_(std::move(link)) {
    thread_ = std::thread([this] {
      while (!stop_) exchange();
    });
  }
  // The join has to come before the look at name_: until then the thread may still exchange the
  // two. If name_ is a link afterwards, the number of swaps was odd, and one more restores the
  // start.
  ~NameSwapper() {
    stop_ = true;
    thread_.join();
    if (fs::is_symlink(name_)) exchange();
  }

 private:
  void exchange() const { ::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE); }

  fs::path name_;
  fs::path link_;
  // Written by the destructor's thread and read by the loop's, hence atomic.
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// Runs the program again and again on one diff while a link trades places
// with the diff's target or its folder; a run either applies the diff inside
// the trial's folder or refuses it, and nothing outside is ever written.
class ApplyDiffProgramRaceTest : public ::testing::Test {
 protected:
  struct Outcome {
    int runs = 0;
    int applied = 0;
    int refused = 0;
    std::string other;  // the first run that ended otherwise
  };

  ApplyDiffProgramRaceTest() {
    fs::create_directories(trial_);
    // The answer is put together when a request comes in, so a test must set diff_ before it calls
    // race; after that each run gets the same diff.
    api_.respond_with([this](const auto&) -> std::optional<ScriptedAnswer> {
      return ScriptedAnswer{"", {diff_call("call_1", "apply_file_changes", diff_)}};
    });
  }

  // Each run starts from `reset`; at least kRuns runs, and on until both
  // ends were met, up to kMostRuns; the loop ends early once `wrote_outside`.
  Outcome race(const std::string& swapped, const std::string& link, const std::string& refusal,
               const std::function<void()>& reset, const std::function<bool()>& wrote_outside,
               const std::function<bool()>& applied_inside) {
    Outcome outcome;
    const auto run_again = [&] {
      // With 50 runs all applied and none refused, the loop goes on until the first refusal, or to
      // run 2000.
      return outcome.runs < kRuns || (outcome.runs < kMostRuns && (outcome.applied == 0 || outcome.refused == 0));
    };
    while (run_again() && !wrote_outside()) {
      reset();
      // The lambda bounds the swapper's life: it is destroyed once the program has ended, so the
      // checks below and the next reset find both names where they began.
      process::RunResult run = [&] {
        const NameSwapper swapper(trial_ / swapped, trial_ / link);
        return process::run({.argv = {rirorer::testing::test_program("ai_apply_diff_changes")},
                             .cwd = work_.str(),
                             .env = {{"OPENAI_BASE_URL", api_.openai_base_url()}, {"OPENAI_API_KEY", kTrialKey}}},
                            std::chrono::seconds(60));
      }();
      ++outcome.runs;
      // The text is looked at only after a successful run, so applied_inside may read a file that
      // a refused run did not create.
      if (run.ok() && applied_inside()) {
        ++outcome.applied;
      } else if (!run.ok() && run.stderr_text == "Error: Refusing to patch outside the folder: " + refusal + "\n") {
        ++outcome.refused;
      } else if (outcome.other.empty() && !wrote_outside()) {
        // Neither applied nor refused. A write outside is left out here because the tests report
        // it themselves with the number of the run.
        outcome.other = run.status.describe() + "\n" + run.stdout_text + run.stderr_text;
      }
    }
    return outcome;
  }

  // The code that judged by name and opened by name wrote outside within a
  // few runs (7 at most in 30 trials).
  static constexpr int kRuns = 50;
  // A loaded machine may let the swapper hold one name for many runs in a row.
  static constexpr int kMostRuns = 2000;
  TempDir work_;
  fs::path trial_ = work_.path() / APPLY_CHANGES_REPO_DIR;
  FakeModelApi api_;
  std::string diff_;
};

TEST_F(ApplyDiffProgramRaceTest, AFileSwappedForALinkLeadingOutIsNeverWrittenThroughTheLink) {
  diff_ = "--- a/target.txt\n+++ b/target.txt\n@@ -1 +1 @@\n-kept\n+planted\n";
  work_.write("beside_race.txt", "kept\n");
  // The target is relative to the trial's folder, two levels below work_. The file it leads to
  // holds the same line as target.txt, so the hunk would fit through the link as well and only the
  // refusal keeps it out.
  fs::create_symlink("../../beside_race.txt", trial_ / "target_link");
  const std::string target = std::string(APPLY_CHANGES_REPO_DIR) + "/target.txt";
  // An applied run leaves "planted", which the hunk no longer matches, so each run starts with the
  // target written afresh.
  const Outcome outcome = race(
      "target.txt", "target_link", "target.txt", [&] { work_.write(target, "kept\n"); },
      [&] { return work_.read("beside_race.txt") != "kept\n"; }, [&] { return work_.read(target) == "planted\n"; });
  EXPECT_EQ(work_.read("beside_race.txt"), "kept\n") << "written outside in run " << outcome.runs;
  EXPECT_EQ(outcome.other, "");
  // Both names were met: the race was run, not avoided.
  EXPECT_GT(outcome.applied, 0) << "in " << outcome.runs << " runs";
  EXPECT_GT(outcome.refused, 0) << "in " << outcome.runs << " runs";
}

TEST_F(ApplyDiffProgramRaceTest, ANewFilesFolderSwappedForALinkLeadingOutGetsNoFileOutside) {
  diff_ = "--- /dev/null\n+++ b/sub/new.txt\n@@ -0,0 +1 @@\n+planted\n";
  fs::create_directories(trial_ / "sub");
  fs::create_directories(work_.path() / "outside_race");
  fs::create_directory_symlink("../../outside_race", trial_ / "sub_link");
  // The new file must be gone before each run, or its creation would fail for that reason;
  // removing a file that is not there is no error.
  const Outcome outcome = race(
      "sub", "sub_link", "sub/new.txt", [&] { fs::remove(trial_ / "sub/new.txt"); },
      [&] { return !fs::is_empty(work_.path() / "outside_race"); },
      [&] { return work_.read(std::string(APPLY_CHANGES_REPO_DIR) + "/sub/new.txt") == "planted\n"; });
  EXPECT_TRUE(fs::is_empty(work_.path() / "outside_race")) << "written outside in run " << outcome.runs;
  EXPECT_EQ(outcome.other, "");
  EXPECT_GT(outcome.applied, 0) << "in " << outcome.runs << " runs";
  EXPECT_GT(outcome.refused, 0) << "in " << outcome.runs << " runs";
}

}  // namespace
}  // namespace rirorer::ai_v2::ai_tools
