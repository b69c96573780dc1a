/*
 * Runs the real command-line client against a small bash script put in place of the platform's
 * tool, and checks the arguments it passes, the files it leaves, the lines it logs and the verdict
 * it returns, where true means a failed run. The fixture puts the script first on PATH inside a
 * temporary folder. A test writes control files beside it, calls a retest method and reads back
 * what the script recorded, together with retest.log. Captured log lines are formatted as in a
 * run's log file, which lets the tests check that the token stays hidden. The last test covers the
 * mock, which starts nothing.
 */
#include "services/quorvelta/cli/quorvelta_cli_service_impl.hpp"
#include "services/quorvelta/cli/quorvelta_cli_service_mock.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/constants.hpp"
#include "utils/log_utils.hpp"
#include "utils/paths.hpp"

namespace rirorer::services::quorvelta {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// The token is a distinctive text, so a search for it in the log lines finds a leak and nothing
// else.
constexpr const char* kToken = "suite-token-9f8e7d";
constexpr const char* kSuite = "suite-42";
// The two base URLs differ, so a mix-up between the web and the API option would show in the
// argument list.
constexpr const char* kWeb = "https://api.platform.test";
constexpr const char* kApi = "https://api2.platform.test";

// Every line of every logger, as the run's log file would show its level
// and message (the formatter hides tokens and registered secrets).
class AllLines {
 public:
  // "LEVEL message" of the client's own logger.
  std::vector<std::string> client() const { return of("rirorer.services.quorvelta.quorvelta_cli_service"); }
  // Picks the records of one logger, in order. Formatting happens here and not at capture time, so
  // the text compared is what redaction and escaping leave.
  std::vector<std::string> of(const std::string& logger) const {
    std::vector<std::string> out;
    for (const auto& record : capture_.records())
      if (record.logger_name == logger) out.push_back(formatter_.format(record));
    return out;
  }
  std::vector<std::string> all() const {
    std::vector<std::string> out;
    for (const auto& record : capture_.records()) out.push_back(formatter_.format(record));
    return out;
  }

 private:
  // No logger name is given, so records of every logger arrive here, including those of the root
  // logger that some tests look at.
  rirorer::testing::LogCapture capture_;
  utils::MicrosecondFormatter formatter_{"%(levelname)s %(message)s"};
};

// A stand-in for the platform's tool, first on PATH: it records its
// arguments (NUL-separated) beside itself, keeps a copy of the file its
// "--variables-path" names as "variables_seen", prints the file "output" when
// there is one, kills itself when told to and exits with "exit_code".
constexpr const char* kFakeTool = R"sh(#!/bin/bash
here="$(dirname "$0")"
: > "$here/argv"
for arg in "$@"; do printf '%s\0' "$arg" >> "$here/argv"; done
previous=""
for arg in "$@"; do [ "$previous" = "--variables-path" ] && cp "$arg" "$here/variables_seen"; previous="$arg"; done
[ -f "$here/output" ] && cat "$here/output"
[ -f "$here/kill" ] && kill -9 $$
exit "$(cat "$here/exit_code" 2>/dev/null || echo 0)"
)sh";

class CliServiceTest : public ::testing::Test {
 protected:
  // bin_dir() needs dir, which is built first because it is declared before the environment
  // members. The old PATH is read before it is replaced and is kept behind the new folder, since
  // the script itself needs programs such as cat and cp.
  CliServiceTest()
      : path_env_("PATH", (bin_dir().string() + ":" + std::getenv("PATH")).c_str()),
        web_env_("QUORVELTA_BASE_API_ENDPOINT", kWeb),
        api_env_("QUORVELTA_BASE_API_ENDPOINT_2", kApi) {
    auto tool = dir.write("bin/quorvelta", kFakeTool);
    // The script must be executable to be started from PATH; AToolThatCannotBeStartedIsAFailedRun
    // takes this right away again.
    fs::permissions(tool, fs::perms::owner_all);
    // The client does not create its root folder, as AMissingRootFolderFailsTheRunWithTheFileError
    // shows, so the fixture has to.
    fs::create_directories(root());
  }

  fs::path bin_dir() const { return dir.path() / "bin"; }
  std::string root() const { return (dir.path() / "work").string(); }
  std::string test_cases() const { return root() + "/test_cases"; }
  // Each call builds a new client. That costs nothing on disk, as the constructor only works out
  // paths.
  QuorveltaCliServiceImpl client() const { return QuorveltaCliServiceImpl(root(), kToken, kSuite); }

  // The file stays until it is written again, so later runs in the same test print the same text.
  void tool_prints(const std::string& output) const { dir.write("bin/output", output); }
  // The arguments of the tool's last run (without the program), or nothing when it did not run.
  std::optional<std::vector<std::string>> tool_argv() const {
    // The script creates argv as its first act, so a missing file means that it did not run. That
    // is different from a run without arguments, which would give an empty list.
    if (!fs::exists(bin_dir() / "argv")) return std::nullopt;
    std::string raw = dir.read("bin/argv");
    std::vector<std::string> args;
    // Each argument ends with a NUL, so spaces, line breaks and empty arguments survive: the bytes
    // a, NUL, NUL, b, NUL give "a", "" and "b". Because the last byte is a NUL too, find()
    // succeeds in every round.
    for (std::size_t start = 0; start < raw.size();) {
      auto end = raw.find('\0', start);
      args.push_back(raw.substr(start, end - start));
      start = end + 1;
    }
    return args;
  }
  // Builds the full argument list expected from a retest by identifiers. Tests compare it as a
  // whole, so the order counts and an extra option fails them too.
  std::vector<std::string> by_uuid_argv(const std::vector<std::string>& uuids, const std::string& url) const {
    std::vector<std::string> args = {"test-suite", "run", kSuite, "--token", kToken};
    for (const auto& uuid : uuids) args.insert(args.end(), {"--test-case-uuid", uuid});
    args.insert(args.end(), {"--localhost", "--url=" + url, "--branch=rirorer-b1", "--commit=c0ffee",
                             std::string("--base-url-web=") + kWeb, std::string("--base-url-api=") + kApi});
    return args;
  }

  // Has to stay above the environment members: they use its path when they are built, and they are
  // undone before the folder is removed.
  testing::TempDir dir;
  AllLines lines;

 private:
  testing::ScopedEnv path_env_;
  testing::ScopedEnv web_env_;
  testing::ScopedEnv api_env_;
};

// ---- Construction ----

struct MissingArgument {
  std::string quorvelta_path;
  std::string auth_token;
  std::string test_suite_id;
  std::string message;
};

// GoogleTest finds this function by the argument's type and uses it to show the three values of a
// failing case.
void PrintTo(const MissingArgument& c, std::ostream* os) {
  *os << "(" << c.quorvelta_path << ", " << c.auth_token << ", " << c.test_suite_id << ")";
}

class MissingArgumentTest : public ::testing::TestWithParam<MissingArgument> {};

TEST_P(MissingArgumentTest, TheFirstEmptyArgumentIsNamed) {
  const auto& c = GetParam();
  try {
    // The checks sit in the constructor, so no half-configured client can exist. FAIL() is reached
    // just when it did not throw.
    QuorveltaCliServiceImpl client(c.quorvelta_path, c.auth_token, c.test_suite_id);
    FAIL() << "constructed";
  } catch (const core::InvalidValueError& e) {
    EXPECT_STREQ(e.what(), c.message.c_str());
  }
}

// The arguments are checked in the order path, token, suite. With all three empty the path is
// named, and with the path given and the other two empty, the token.
INSTANTIATE_TEST_SUITE_P(InOrder, MissingArgumentTest,
                         ::testing::Values(MissingArgument{"", "", "", "quorvelta_path must be provided."},
                                           MissingArgument{"", "token", "suite", "quorvelta_path must be provided."},
                                           MissingArgument{"/w", "", "", "auth_token must be provided."},
                                           MissingArgument{"/w", "", "suite", "auth_token must be provided."},
                                           MissingArgument{"/w", "token", "", "test_suite_id must be provided."}));

TEST_F(CliServiceTest, ConstructionSetsThePathsAndTouchesNothing) {
  // The folder does not exist, and the last check shows that it still does not: the constructor
  // derives paths from the root without creating anything.
  QuorveltaCliServiceImpl cli((dir.path() / "not-yet").string(), kToken, kSuite);
  EXPECT_EQ(cli.test_cases_path(), (dir.path() / "not-yet" / "test_cases").string());
  EXPECT_EQ(cli.retest_log_file(), (dir.path() / "not-yet" / "retest.log").string());
  // The runner has to write to the very file that the client reads its verdict from.
  EXPECT_EQ(cli.script_runner_factory().log_file_path(), cli.retest_log_file());
  EXPECT_EQ(cli.test_suite_id(), kSuite);
  EXPECT_FALSE(fs::exists(dir.path() / "not-yet"));
}

// ---- Retest by identifiers ----

TEST_F(CliServiceTest, ByUuidRunsTheToolWithAnArgumentVectorAndLogsTheRedactedCommand) {
  // Values from outside that a shell would have split, expanded or run.
  std::string url = "http://127.0.0.1:3000/?a=1&b=$(touch pwned);x";
  // The last identifier is empty. It appears in the first log line, which shows the list as given,
  // but is left out of the command.
  std::vector<std::string> uuids = {"0f3c-9a1b", "with space", "it's", ""};
  auto cli = client();
  EXPECT_FALSE(cli.retest_test_cases_by_uuid(url, uuids, "rirorer-b1", "c0ffee"));

  // Each value arrives as one argument, byte for byte, because no shell takes the command apart.
  EXPECT_EQ(tool_argv(), by_uuid_argv({"0f3c-9a1b", "with space", "it's"}, url));
  // Had a shell seen the URL, its $(touch pwned) would have left this file in the working
  // directory.
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  // The logged command is text for a reader, not what is executed. Identifiers are shell-quoted in
  // it, so it's becomes 'it'"'"'s', while the URL appears as it is.
  std::string command = std::string("quorvelta test-suite run suite-42 --token [REDACTED] ") +
                        "--test-case-uuid 0f3c-9a1b --test-case-uuid 'with space' --test-case-uuid 'it'\"'\"'s'" +
                        " --localhost --url=" + url + " --branch=rirorer-b1 --commit=c0ffee" +
                        " --base-url-web=" + kWeb + " --base-url-api=" + kApi + " ";
  EXPECT_THAT(lines.client(),
              ElementsAre("DEBUG_UI Retesting test case UUIDs: ['0f3c-9a1b', 'with space', \"it's\", '']",
                          "DEBUG_UI Retesting with command: " + command + ".", "DEBUG Retest output: "));
  EXPECT_THAT(lines.of("root"), Contains("DEBUG Running command " + command));
  for (const auto& line : lines.all()) EXPECT_THAT(line, Not(HasSubstr(kToken)));
}

TEST_F(CliServiceTest, TheTokenStaysHiddenEvenWhenTheToolEchoesIt) {
  tool_prints(std::string("using token ") + kToken + "\n");
  EXPECT_FALSE(client().retest_test_cases_by_uuid("http://app", {"u1"}, "rirorer-b1", "c0ffee"));
  // The file on disk keeps the tool's output unchanged, token included; hiding takes place when a
  // log record is formatted.
  EXPECT_EQ(dir.read("work/retest.log"), std::string("using token ") + kToken + "\n");
  // The log line shows the tool's line break escaped: one record, one line.
  EXPECT_THAT(lines.client(), Contains("DEBUG Retest output: using token [REDACTED]\\n"));
  for (const auto& line : lines.all()) EXPECT_THAT(line, Not(HasSubstr(kToken)));
}

TEST_F(CliServiceTest, AnEmptyIdentifierListFailsBeforeAnythingRuns) {
  try {
    client().retest_test_cases_by_uuid("http://app", {}, "b", "c");
    FAIL() << "no error";
  } catch (const core::InvalidValueError& e) {
    EXPECT_STREQ(e.what(), "retest_test_cases_by_uuid requires at least one uuid");
  }
  // The list is logged before it is checked, so this one line remains. The empty root folder below
  // shows that not even retest.log was opened.
  EXPECT_THAT(lines.client(), ElementsAre("DEBUG_UI Retesting test case UUIDs: []"));
  EXPECT_EQ(tool_argv(), std::nullopt);
  EXPECT_TRUE(fs::is_empty(root()));
}

TEST_F(CliServiceTest, OnlyEmptyIdentifiersGiveACommandWithoutUuidOptions) {
  // The list itself is not empty, so the check for at least one identifier passes, and the empty
  // entries are dropped afterwards. In the logged text this leaves two spaces where the options
  // would stand.
  EXPECT_FALSE(client().retest_test_cases_by_uuid("http://app", {"", ""}, "rirorer-b1", "c0ffee"));
  EXPECT_EQ(tool_argv(), by_uuid_argv({}, "http://app"));
  EXPECT_THAT(lines.client(), Contains(HasSubstr("--token [REDACTED]  --localhost --url=http://app ")));
}

// How the tool's run ends: the stored values are on disk only while it runs.
struct ToolEnd {
  std::string name;
  // The text doubles as the cause of the verdict: with a failure marker in it the run counts as
  // failed although the tool exits with 0.
  std::string output;  // what the tool prints
  bool killed = false;
  bool failed = false;  // the client's verdict
};
void PrintTo(const ToolEnd& end, std::ostream* os) { *os << end.name; }

class StoredValuesTest : public CliServiceTest, public ::testing::WithParamInterface<ToolEnd> {};

TEST_P(StoredValuesTest, GoToTheToolThroughAJsonFileThatIsGoneAfterTheRun) {
  const ToolEnd& end = GetParam();
  tool_prints(end.output);
  // The script tests just whether the file exists, so its content does not matter.
  if (end.killed) dir.write("bin/kill", "");
  // A stored value with a file path is exported as that path: avatar becomes "/files/a.png", and
  // its text "ignored" goes nowhere. Without a path, as for user, the text is used.
  std::vector<data::StoredValue> values = {{"user", "alice", std::nullopt}, {"avatar", "ignored", "/files/a.png"}};
  EXPECT_EQ(client().retest_test_cases_by_uuid("http://app", {"u1"}, "rirorer-b1", "c0ffee", values), end.failed);

  auto args = *tool_argv();
  ASSERT_GE(args.size(), 2u);
  // The option and its file are added at the very end of the command, so they are the last two
  // arguments.
  std::string variables = args.back();
  EXPECT_EQ(args[args.size() - 2], "--variables-path");
  // Eight random-looking hex digits keep the file names of separate runs apart, so the test can
  // match just the pattern of the name.
  EXPECT_THAT(variables, MatchesRegex(test_cases() + "/stored_values_[0-9a-f]{8}\\.json"));
  // The script's copy is read, because the original is already deleted by the time the call
  // returns.
  EXPECT_EQ(core::Json::parse(dir.read("bin/variables_seen")),
            (core::Json{{"user", "alice"}, {"avatar", "/files/a.png"}}));
  EXPECT_FALSE(fs::exists(variables)) << "the passwords stay on disk after the run";
  auto client_lines = lines.client();
  EXPECT_THAT(client_lines, Contains("DEBUG_UI Exporting stored variables for retest"));
  EXPECT_THAT(client_lines, Contains("DEBUG_UI Stored variables exported to: " + variables));
  EXPECT_THAT(
      client_lines,
      Contains(AllOf(StartsWith("DEBUG_UI Retesting with command: "),
                     HasSubstr(std::string("--base-url-api=") + kApi + "  --variables-path " + variables + "."))));
}

// The three rows are the ways out of a run: success, a reported failure and a tool killed by a
// signal. The file with the values has to be gone after each of them.
INSTANTIATE_TEST_SUITE_P(Table, StoredValuesTest,
                         ::testing::Values(ToolEnd{"Passed", "", false, false},
                                           ToolEnd{"RunFailed", "Error: Run failed\n", false, true},
                                           ToolEnd{"KilledBySignal", "", true, true}),
                         [](const auto& info) { return info.param.name; });

class NoStoredValuesTest : public CliServiceTest,
                           public ::testing::WithParamInterface<std::optional<std::vector<data::StoredValue>>> {};

// An absent list and an empty one behave alike. Even the test_cases folder is not created, since
// it is made just when there is something to export.
TEST_P(NoStoredValuesTest, AddNoOptionAndWriteNoFile) {
  EXPECT_FALSE(client().retest_test_cases_by_uuid("http://app", {"u1"}, "rirorer-b1", "c0ffee", GetParam()));
  EXPECT_EQ(tool_argv(), by_uuid_argv({"u1"}, "http://app"));
  EXPECT_FALSE(fs::exists(test_cases()));
  EXPECT_THAT(lines.client(), Not(Contains(HasSubstr("Exporting stored variables"))));
}

INSTANTIATE_TEST_SUITE_P(AbsentOrEmpty, NoStoredValuesTest,
                         ::testing::Values(std::nullopt, std::vector<data::StoredValue>{}));

// A long log is judged by all of it, a marker across two of the pieces it is
// read in too, and only its end is logged.
TEST_F(CliServiceTest, ALongLogIsJudgedWholeAndLoggedByItsEnd) {
  // Over 3 MiB of harmless lines (3 << 20 = 3145728 bytes) follow the marker, so a client that
  // judged the log by its end alone would miss the failure.
  std::string progress;
  while (progress.size() < (3u << 20)) progress += "step done\n";
  // At 0 the marker opens the log. At 65536 - 6 = 65530 its first six characters, "Error:", end
  // exactly at byte 65536 and " Run failed" follows after it, so a search within single pieces of
  // that size would not find it.
  for (const std::size_t marker_at : {std::size_t{0}, std::size_t{65536 - 6}}) {
    tool_prints(std::string(marker_at, '.') + "Error: Run failed\n" + progress + "last line\n");
    EXPECT_TRUE(client().retest_test_cases_by_uuid("http://app", {"u1"}, "b", "c")) << marker_at;
    const std::string logged = lines.client().back();
    EXPECT_THAT(logged, StartsWith("DEBUG Retest output: [... "));
    EXPECT_THAT(logged, EndsWith("step done\\nlast line\\n"));
    // The limit is doubled because the prefix and the escaping make the line longer than the bytes
    // taken from the log: each line break becomes two characters.
    EXPECT_LT(logged.size(), 2u * utils::LOG_END_BYTES);
  }
}

// ---- The result ----

struct Outcome {
  std::string name;
  std::string output;
  // The exit code is part of each case to show how little it decides: the row with code 3 and no
  // marker is not a failure.
  int exit_code = 0;
  bool killed = false;
  bool failed = false;
};

void PrintTo(const Outcome& o, std::ostream* os) { *os << o.name; }

class OutcomeTest : public CliServiceTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(OutcomeTest, FailureFollowsTheMarkersAndTheWayTheToolEnded) {
  const auto& o = GetParam();
  tool_prints(o.output);
  // The script reads this file in its last line. When it kills itself first, the code is not used
  // and the run ends by the signal.
  dir.write("bin/exit_code", std::to_string(o.exit_code));
  if (o.killed) dir.write("bin/kill", "");
  EXPECT_EQ(client().retest_test_cases_by_uuid("http://app", {"u1"}, "b", "c"), o.failed);
  // The log file holds the output exactly as printed, while the log record checked next shows its
  // control characters escaped.
  EXPECT_EQ(dir.read("work/retest.log"), o.output);
  EXPECT_THAT(lines.client(), Contains("DEBUG Retest output: " + utils::escape_control_characters(o.output)));
}

// Markers are found in any letter case but must be unbroken: "Error: Run" and "failed to start" on
// two lines do not add up to one. Death by a signal counts as a failure without any marker, since
// the tool had no chance to report.
INSTANTIATE_TEST_SUITE_P(
    Markers, OutcomeTest,
    ::testing::Values(Outcome{"RunFailedInCapitals", "Tests...\nERROR: RUN FAILED\n", 1, false, true},
                      Outcome{"FailedToStartLowerCase", "error: test suite failed to start", 0, false, true},
                      Outcome{"BothMarkers", "Error: Run failed\nError: Test suite failed to start\n", 0, false, true},
                      Outcome{"PartOfAMarker", "Error: Run\nfailed to start\n", 0, false, false},
                      Outcome{"EmptyOutput", "", 0, false, false},
                      Outcome{"NonZeroExitWithoutMarker", "3 tests passed\n", 3, false, false},
                      Outcome{"KilledBeforeReporting", "Running 3 tests\n", 0, true, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(CliServiceTest, AToolThatCannotBeStartedIsAFailedRun) {
  fs::remove(bin_dir() / "quorvelta");
  // PATH is narrowed to the bin folder alone, so that no tool of the same name installed on the
  // machine is found instead.
  testing::ScopedEnv path("PATH", bin_dir().c_str());
  EXPECT_TRUE(client().retest_test_cases_by_uuid("http://app", {"u1"}, "b", "c"));
  // The log file is created before the start is tried, so it exists and is empty.
  EXPECT_EQ(dir.read("work/retest.log"), "");
  EXPECT_THAT(lines.client(), Contains("WARNING Could not start the test runner: Program not found: quorvelta"));

  // Not executable: still not started.
  auto tool = dir.write("bin/quorvelta", kFakeTool);
  // The file is there but without the right to execute it, a different cause that leads to the
  // same verdict.
  fs::permissions(tool, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(client().retest_test_cases_by_uuid("http://app", {"u1"}, "b", "c"));
}

TEST_F(CliServiceTest, AMissingRootFolderFailsTheRunWithTheFileError) {
  QuorveltaCliServiceImpl cli((dir.path() / "missing").string(), kToken, kSuite);
  // A missing root is an error of the setup and not a test result, so it is thrown instead of
  // being returned as a failed run.
  EXPECT_THROW(cli.retest_test_cases_by_uuid("http://app", {"u1"}, "b", "c"), core::FileNotFoundError);
  EXPECT_EQ(tool_argv(), std::nullopt);
}

TEST_F(CliServiceTest, EachRunIsJudgedByItsOwnOutput) {
  auto cli = client();
  tool_prints("Error: Run failed\n");
  // One client is used for both runs. The second verdict is false because retest.log is replaced
  // on each run; with appended output, the marker of the first run would still be found.
  EXPECT_TRUE(cli.retest_test_cases_by_uuid("http://app", {"u1"}, "b", "c"));
  tool_prints("ok\n");
  EXPECT_FALSE(cli.retest_test_cases_by_uuid("http://app", {"u1"}, "b", "c"));
  EXPECT_EQ(dir.read("work/retest.log"), "ok\n");
}

TEST_F(CliServiceTest, BaseUrlsComeFreshFromTheEnvironment) {
  {
    // These override the fixture's values for the length of the block. The client is built and run
    // inside it, and the arguments read afterwards are those the script recorded then.
    testing::ScopedEnv web("QUORVELTA_BASE_API_ENDPOINT", nullptr);
    testing::ScopedEnv api("QUORVELTA_BASE_API_ENDPOINT_2", "");
    client().retest_test_cases_by_uuid("http://app", {"u1"}, "b", "c");
  }
  auto args = *tool_argv();
  // Without the web variable the built-in default is used, while the second variable is passed on
  // as it was set.
  EXPECT_THAT(args, Contains("--base-url-web=" + std::string(utils::DEFAULT_QUORVELTA_BASE_API_ENDPOINT)));
  EXPECT_THAT(args, Contains("--base-url-api="));
}

// ---- Retest with mutations ----

TEST_F(CliServiceTest, WithMutationsExportsTheTestCasesAndHandsOverTheirFiles) {
  // A file left by an earlier export. It would match the pattern for the test cases and be run
  // with them, so the export has to clear it away.
  dir.write("work/test_cases/stale.yaml", "old");
  // The order is Login before Add, and the tool gets them the other way round, because the files
  // are passed in the sorted order of the expanded pattern. The third title yields the file name
  // ".yaml".
  std::vector<data::TestCase> cases = {
      {"Login works", "If the form shows, log in", std::nullopt},
      {"Add company", "open list\nif empty, add one", std::vector<std::string>{"smoke"}},
      {"...", "hidden: bash leaves it out", std::nullopt},
  };
  std::string url = "http://localhost:8080/app?x=1 2";
  EXPECT_FALSE(client().retest_test_cases_with_mutations(url, cases, "rirorer-b1", "c0ffee"));

  std::vector<std::string> expected = {"test-suite",
                                       "run",
                                       kSuite,
                                       "--token",
                                       kToken,
                                       "--test-cases-path",
                                       test_cases() + "/Add company.yaml",
                                       test_cases() + "/Login works.yaml",
                                       "--localhost",
                                       "--url=" + url,
                                       "--auto-create-ai-rules",
                                       "--explicit-mutations",
                                       "--branch=rirorer-b1",
                                       "--commit=c0ffee",
                                       std::string("--base-url-web=") + kWeb,
                                       std::string("--base-url-api=") + kApi};
  EXPECT_EQ(tool_argv(), expected);
  EXPECT_FALSE(fs::exists(test_cases() + "/stale.yaml"));
  // The hidden file is written but missing from the expected arguments: as in bash, a pattern does
  // not match names that begin with a dot.
  EXPECT_TRUE(fs::exists(test_cases() + "/.yaml"));
  // The list is passed by reference and changed: a leading "if" is cut from a line in either
  // letter case, and the space after it stays. Callers that need the original steps must keep a
  // copy.
  EXPECT_EQ(cases[0].customSteps, " the form shows, log in");
  EXPECT_EQ(cases[1].customSteps, "open list\n empty, add one");
  std::string command = "quorvelta test-suite run suite-42 --token [REDACTED] --test-cases-path " + test_cases() +
                        "/**.yaml --localhost --url=" + url +
                        " --auto-create-ai-rules --explicit-mutations --branch=rirorer-b1 --commit=c0ffee" +
                        " --base-url-web=" + kWeb + " --base-url-api=" + kApi + " .";
  EXPECT_THAT(lines.client(), ElementsAre("DEBUG Retesting with command: " + command, "DEBUG Retest output: "));
}

TEST_F(CliServiceTest, WithMutationsAndNoTestCasesStillRunsTheTool) {
  std::vector<data::TestCase> none;
  tool_prints("Error: Test suite failed to start\n");
  EXPECT_TRUE(client().retest_test_cases_with_mutations("http://app", none, "b", "c"));
  // The folder is created even when there is nothing to export into it.
  EXPECT_TRUE(fs::is_empty(test_cases()));
  auto args = *tool_argv();
  ASSERT_GE(args.size(), 7u);
  EXPECT_EQ(args[5], "--test-cases-path");
  EXPECT_EQ(args[6], test_cases() + "/**.yaml");  // no match: the pattern itself, as bash passes it
  EXPECT_EQ(args[7], "--localhost");
}

// ---- The stand-ins ----

TEST_F(CliServiceTest, MockRunsNothingAndAnswersItsSetting) {
  std::vector<data::TestCase> cases = {{"A", "if x", std::nullopt}};
  // Both settings are tried, and the answer follows the setting alone, not the arguments.
  for (bool force_error : {false, true}) {
    QuorveltaCliServiceMock mock(force_error);
    EXPECT_EQ(mock.retest_test_cases_with_mutations("u", cases, "b", "c"), force_error);
    // The real client throws for an empty list of identifiers; the mock accepts it.
    EXPECT_EQ(mock.retest_test_cases_by_uuid("u", {}, "b", "c"), force_error);
  }
  EXPECT_FALSE(QuorveltaCliServiceMock().force_error());
  // Unlike the real client, the mock leaves the steps of the caller's test cases as they were.
  EXPECT_EQ(cases[0].customSteps, "if x");
  EXPECT_EQ(tool_argv(), std::nullopt);
  EXPECT_TRUE(fs::is_empty(root()));
  // Two calls in each of the two rounds give four lines. They go to the same logger as the real
  // client's, which is why client() finds them.
  EXPECT_THAT(lines.client(), ElementsAre("DEBUG Mock retest_test_cases_with_mutations called.",
                                          "DEBUG Mock retest_test_cases_by_uuid called.",
                                          "DEBUG Mock retest_test_cases_with_mutations called.",
                                          "DEBUG Mock retest_test_cases_by_uuid called."));
}

}  // namespace
}  // namespace rirorer::services::quorvelta
