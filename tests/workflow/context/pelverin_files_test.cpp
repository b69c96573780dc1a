// The agent work folder: context files, the progress log and the archives
// of earlier attempts.
#include "testing/fakes/support/core/fake_clock.hpp"
#include "workflow/context/pelverin_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "support/core/json_value.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/context/pelverin_files_detail.hpp"

namespace rirorer::workflow::context {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;
using rirorer::testing::LogCapture;
using rirorer::testing::TempDir;

// Has to equal the logger name that the tested code writes under; otherwise the captures below
// stay empty.
constexpr const char* kPelverinFilesLogger = "rirorer.workflow.context.pelverin_files";

// ---- the folder and its context files ------------------------------------------------------

TEST(PelverinFolder, PathsCreateNothingAndEnsureCreatesOnce) {
  TempDir workdir;
  EXPECT_EQ(get_pelverin_dir(workdir.str()), workdir.path() / ".pelverin");
  EXPECT_EQ(get_pelverin_file(workdir.str(), "evidence/screenshots.md"), workdir.path() / ".pelverin/evidence/screenshots.md");
  // Has to come before the first ensure call, as it shows that the two getters above only compute
  // paths.
  EXPECT_FALSE(fs::exists(workdir.path() / ".pelverin"));
  EXPECT_EQ(ensure_pelverin_dir(workdir.str()), workdir.path() / ".pelverin");
  // The second call meets an existing folder and must return the same path instead of failing.
  EXPECT_EQ(ensure_pelverin_dir(workdir.str()), workdir.path() / ".pelverin");
  EXPECT_TRUE(fs::is_directory(workdir.path() / ".pelverin"));
}

TEST(ContextFiles, AreWrittenAsGivenAndRemovedWhenBlank) {
  TempDir workdir;
  const fs::path dir = get_pelverin_dir(workdir.str());
  LogCapture log(kPelverinFilesLogger, logging::TRACE);
  // Neither .pelverin nor its evidence folder exists yet, so the write has to create both. The
  // content keeps its leading spaces and trailing line feeds; blankness decides only whether the
  // file exists.
  write_context_file(dir, "evidence/code_changes.md", "  diff text\n\n");
  EXPECT_EQ(workdir.read(".pelverin/evidence/code_changes.md"), "  diff text\n\n");
  write_context_file(dir, "errors.md", "errors");
  // U+3000 is the ideographic space, so the blank test has to know Unicode white space and not
  // just ASCII.
  write_context_file(dir, "errors.md", " \t\n\u3000");
  EXPECT_FALSE(fs::exists(dir / "errors.md"));
  // The file is already gone here, and user_context.md below never existed. Removing nothing
  // writes no log line, so the five calls give three lines.
  write_context_file(dir, "errors.md", " \n");
  write_context_file(dir, "user_context.md", std::nullopt);
  EXPECT_THAT(log.lines(), ElementsAre("DEBUG_UI Wrote context file: evidence/code_changes.md",
                                       "DEBUG_UI Wrote context file: errors.md",
                                       "DEBUG_UI Removed stale context file: errors.md"));
}

TEST(DebugArtifacts, AreCompleteOnlyWithBoth) {
  TempDir workdir;
  const fs::path dir = ensure_pelverin_dir(workdir.str());
  // One artifact is not enough. A bare {} in each is, as the contents are not looked at beyond
  // that here.
  workdir.write(".pelverin/implementation_plan.json", "{}");
  EXPECT_FALSE(debug_artifacts_complete(dir));
  workdir.write(".pelverin/debug_analysis.json", "{}");
  EXPECT_TRUE(debug_artifacts_complete(dir));
}

// ---- the progress log ------------------------------------------------------------------------

core::Json parsed(const std::string& text) { return core::Json::parse(text); }

// `line` is the exact text expected in the file for `entry`, without the line feed that ends it.
struct LineCase {
  std::string name;
  core::Json entry;
  std::string line;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ProgressLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLine, IsWrittenByteExactAndReadsBackWhole) {
  TempDir workdir;
  const fs::path dir = get_pelverin_dir(workdir.str());
  // The folder does not exist yet, so the first append has to create it. The second shows that an
  // entry is added after the earlier ones and does not replace them.
  append_progress_entry(dir, GetParam().entry);
  append_progress_entry(dir, GetParam().entry);
  EXPECT_EQ(workdir.read(".pelverin/progress.json"), GetParam().line + "\n" + GetParam().line + "\n");
  const std::vector<core::Json> entries = read_progress_entries(dir);
  ASSERT_THAT(entries, SizeIs(2));
  EXPECT_EQ(entries[0], parsed(GetParam().line));
  // Compares the serialised text as well, in addition to the values.
  EXPECT_EQ(entries[0].dump(), parsed(GetParam().line).dump());
}

// Keys are sorted at each depth, also in an object inside an array. Characters beyond ASCII are
// written raw, including U+2028, U+2029 and U+0085. The two entries still read back as two, so the
// reader must not take those for line ends. Control characters below U+0020 are escaped, while
// U+007F and the slash are written as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressLine,
    ::testing::Values(
        LineCase{"KeysSortedAtEveryLevel", parsed(R"({"phase": "x", "ts": "t", "a": {"z": 1, "b": [2, {"y": null, "c": true}]}})"),
                 R"({"a": {"b": [2, {"c": true, "y": null}], "z": 1}, "phase": "x", "ts": "t"})"},
        LineCase{"NonAsciiRaw", parsed("{\"phase\": \"caf\u00e9 \u2190\"}"), "{\"phase\": \"caf\u00e9 \u2190\"}"},
        LineCase{"LineSeparatorsRaw", parsed("{\"phase\": \"a\u2028b\u2029c\u0085d\"}"),
                 "{\"phase\": \"a\u2028b\u2029c\u0085d\"}"},
        LineCase{"ControlCharactersEscaped", parsed(R"({"phase": "l1\nl2\r\t\b\f\u001f \" \\ / \u007f"})"),
                 "{\"phase\": \"l1\\nl2\\r\\t\\b\\f\\u001f \\\" \\\\ / \x7f\"}"}));

TEST(ProgressLog, SkipsBlankAndMalformedLinesWithTheirNumber) {
  TempDir workdir;
  const fs::path dir = get_pelverin_dir(workdir.str());
  // Without a file both readers give an empty result rather than an error.
  EXPECT_THAT(read_progress_entries(dir), IsEmpty());
  EXPECT_EQ(read_last_phase_entry(dir, "plan_lint"), std::nullopt);
  workdir.write(".pelverin/progress.json",
                "{\"phase\": \"plan_lint\", \"n\": 1}\r\n"
                "   \r"
                "not json\n"
                "  {\"phase\": \"plan_lint_archive\"}  \n"
                "{\"phase\": \"Plan_lint\"}\n"
                "[1, 2]\n"
                "{\"phase\": \"plan_lint\", \"n\": 2}\n"
                "{\"n\": 3}\n");
  LogCapture log(kPelverinFilesLogger);
  // Eight lines less one blank and two malformed leave five, among them the entry without a phase.
  EXPECT_THAT(read_progress_entries(dir), SizeIs(5));
  EXPECT_THAT(log.lines(), ElementsAre(StartsWith("WARN_UI Skipping malformed progress.json line 3: "),
                                       "WARN_UI Skipping malformed progress.json line 6: not a JSON object"));
  // The phase has to match exactly: "plan_lint_archive" and "Plan_lint" are left out, and so is
  // the entry without a phase.
  EXPECT_THAT(read_progress_entries(dir, std::string("plan_lint")),
              ElementsAre(parsed(R"({"phase": "plan_lint", "n": 1})"), parsed(R"({"phase": "plan_lint", "n": 2})")));
  EXPECT_EQ(read_last_phase_entry(dir, "plan_lint"), parsed(R"({"phase": "plan_lint", "n": 2})"));
  EXPECT_EQ(read_last_phase_entry(dir, "iteration_archived"), std::nullopt);
}

// ---- archives --------------------------------------------------------------------------------

data::Error error_of(std::string category, std::optional<std::string> text, std::vector<std::string> tests = {}) {
  data::Error error;
  error.category = std::move(category);
  error.error = std::move(text);
  // Without names the list stays empty, and the summary then says "unknown" in place of a test
  // case.
  std::vector<data::AffectedTestCase> cases;
  for (std::string& name : tests) {
    data::AffectedTestCase test_case;
    test_case.name = std::move(name);
    cases.push_back(std::move(test_case));
  }
  error.affectedTestCases = std::move(cases);
  return error;
}

// A fresh work folder with a clock that stands at 2024-12-31T23:59:59, the time expected in the
// entries below. `workdir` has to stay declared before `dir`, because members are initialised in
// that order and `dir` is made from it.
struct Workspace {
  TempDir workdir;
  fs::path dir = ensure_pelverin_dir(workdir.str());
  rirorer::testing::FakeClock clock;
  // Writes the chosen artifacts. It can be called again after an archive has moved the earlier
  // ones away.
  void artifacts(bool analysis, bool plan) const {
    if (analysis) workdir.write(".pelverin/debug_analysis.json", "{\"analysis\": 1}");
    if (plan) workdir.write(".pelverin/implementation_plan.json", "{\"plan\": 1}");
  }
};

TEST(Archives, MoveAFailedAttemptUnderOneIdAndRecordIt) {
  Workspace ws;
  ws.artifacts(true, true);
  LogCapture log(kPelverinFilesLogger, logging::TRACE);
  const std::optional<std::string> id = archive_failed_attempt(
      ws.dir, 2, {error_of("DISCREPANCY", "Expected 3\nbut got 4", {"Login works"}), error_of("UI", "")}, ws.clock);
  ASSERT_TRUE(id);
  // The id differs from run to run, so the test checks its form, eight lower-case hex digits, and
  // builds the expected names and lines from the returned value.
  EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{8}"))) << *id;
  EXPECT_EQ(ws.workdir.read(".pelverin/history/debug_analysis_" + *id + ".json"), "{\"analysis\": 1}");
  EXPECT_EQ(ws.workdir.read(".pelverin/history/implementation_plan_" + *id + ".json"), "{\"plan\": 1}");
  // The artifacts were moved, not copied, so the work folder no longer holds a complete pair.
  EXPECT_FALSE(debug_artifacts_complete(ws.dir));
  // The entry is compared byte for byte, with sorted keys. Its summary keeps only the first line
  // of each error: "Expected 3\nbut got 4" becomes "Expected 3". The second error has no test case
  // and no text, hence "[UI] unknown: " with its trailing space. The paths are relative to the
  // .pelverin folder.
  EXPECT_EQ(ws.workdir.read(".pelverin/progress.json"),
            "{\"attempt_id\": \"" + *id + "\", \"debug_analysis_path\": \"history/debug_analysis_" + *id +
                ".json\", \"implementation_plan_path\": \"history/implementation_plan_" + *id +
                ".json\", \"iteration\": 2, \"outcome\": {\"errors_summary\": \"[DISCREPANCY] Login works: Expected 3 "
                "| [UI] unknown: \", \"status\": \"failed\"}, \"phase\": \"iteration_archived\", \"ts\": "
                "\"2024-12-31T23:59:59+00:00\"}\n");
  EXPECT_THAT(log.lines(),
              ElementsAre("DEBUG_UI archive_failed_attempt starting (iteration=2, attempt_id=" + *id + ", errors=2)",
                          "DEBUG_UI Archived debug_analysis.json -> history/debug_analysis_" + *id + ".json",
                          "DEBUG_UI Archived implementation_plan.json -> history/implementation_plan_" + *id + ".json",
                          "DEBUG_UI Archived prior debug/plan attempt " + *id +
                              " (errors persisted -> rerun debug_and_plan)."));
}

TEST(Archives, OfAStaleAttemptRecordTheReasonAndTwoArchivesGiveTwoIds) {
  Workspace ws;
  ws.artifacts(true, true);
  const std::optional<std::string> first = archive_stale_debug_artifacts(ws.dir, "context inputs changed", ws.clock);
  // The first archive took the files away; without new ones the second would be skipped and return
  // no id.
  ws.artifacts(true, true);
  // Starts after the first archive, so the first and last line checked below belong to the second
  // one.
  LogCapture log(kPelverinFilesLogger, logging::TRACE);
  const std::optional<std::string> second = archive_stale_debug_artifacts(ws.dir, "context inputs changed", ws.clock);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  // Two archives of two files each. A shared id would have made the second overwrite the first and
  // left two.
  EXPECT_EQ(std::distance(fs::directory_iterator(ws.dir / "history"), fs::directory_iterator()), 4);
  // Both archives wrote an entry of this phase, so the last one has to carry the second id.
  const core::Json entry = *read_last_phase_entry(ws.dir, "debug_plan_archived");
  // Read back in the order the line holds: keys sorted.
  EXPECT_EQ(entry, parsed(R"({"attempt_id": ")" + *second + R"(", "debug_analysis_path": "history/debug_analysis_)" +
                          *second + R"(.json", "implementation_plan_path": "history/implementation_plan_)" + *second +
                          R"(.json", "outcome": {"reason": "context inputs changed", "status": "stale"}, )"
                          R"("phase": "debug_plan_archived", "ts": "2024-12-31T23:59:59+00:00"})"));
  EXPECT_EQ(log.lines().front(),
            "DEBUG_UI archive_stale_debug_artifacts starting (attempt_id=" + *second + ", reason=context inputs changed)");
  EXPECT_EQ(log.lines().back(),
            "DEBUG_UI Archived stale debug/plan artifacts " + *second + " because context inputs changed.");
}

// The artifacts present and the number of errors, with the line each archive function logs when it
// declines. An empty `stale_line` means that the stale archive is not called for the row, since it
// would find both files and archive them.
struct SkipCase {
  std::string name;
  bool analysis;
  bool plan;
  int errors;
  std::string failed_line;
  std::string stale_line;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class ArchiveSkipped : public ::testing::TestWithParam<SkipCase> {};

TEST_P(ArchiveSkipped, MovesNothingAndWritesNoEntry) {
  const SkipCase& c = GetParam();
  Workspace ws;
  ws.artifacts(c.analysis, c.plan);
  std::vector<data::Error> errors(static_cast<std::size_t>(c.errors), error_of("X", "e"));
  LogCapture log(kPelverinFilesLogger, logging::TRACE);
  EXPECT_EQ(archive_failed_attempt(ws.dir, 1, errors), std::nullopt);
  if (!c.stale_line.empty()) {
    EXPECT_EQ(archive_stale_debug_artifacts(ws.dir, "r"), std::nullopt);
  }
  // The list holds the skip lines alone, so a "starting" or "Archived" line would fail the row.
  std::vector<std::string> expected{"DEBUG_UI " + c.failed_line};
  if (!c.stale_line.empty()) expected.push_back("DEBUG_UI " + c.stale_line);
  EXPECT_EQ(log.lines(), expected);
  // A skipped archive must leave no trace, not even an empty history folder.
  EXPECT_FALSE(fs::exists(ws.dir / "progress.json"));
  EXPECT_FALSE(fs::exists(ws.dir / "history"));
}

// Either condition is enough to skip: no errors although both files are there, or errors with one
// file missing. The stale archive knows no errors and depends on the files alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveSkipped,
    ::testing::Values(
        SkipCase{"NoErrors", true, true, 0,
                 "archive_failed_attempt skipped (iteration=1, errors=0, debug_artifacts_complete=True)", ""},
        SkipCase{"OnlyThePlan", false, true, 2,
                 "archive_failed_attempt skipped (iteration=1, errors=2, debug_artifacts_complete=False)",
                 "archive_stale_debug_artifacts skipped (debug_artifacts_complete=False)"}));

TEST(Archives, OfOneArtifactLeaveTheOtherPathEmpty) {
  Workspace ws;
  ws.artifacts(true, false);
  LogCapture log(kPelverinFilesLogger, logging::TRACE);
  // Unlike the two functions that call for a complete pair, this one archives what it finds, and
  // it uses the given id as the file name's ending.
  const ArchivedPaths paths = archive_debug_artifacts(ws.dir, "plan-lint-0a1b2c3d");
  EXPECT_EQ(paths, (ArchivedPaths{"history/debug_analysis_plan-lint-0a1b2c3d.json", std::nullopt}));
  // The missing artifact keeps its key with a null value, so the JSON has both keys in either
  // case.
  EXPECT_EQ(paths.to_json(), parsed(R"({"debug_analysis_path": "history/debug_analysis_plan-lint-0a1b2c3d.json",
                                        "implementation_plan_path": null})"));
  EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("Archived debug_analysis.json"),
                                       "DEBUG_UI Archive skipped (missing source): implementation_plan.json"));
}

// The errors passed in and the exact one-line summary expected for them.
struct SummaryCase {
  std::string name;
  std::vector<data::Error> errors;
  std::string summary;
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class ErrorsSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(ErrorsSummary, NamesTheFirstErrorsWithinTheCap) {
  EXPECT_EQ(build_errors_summary(GetParam().errors), GetParam().summary);
}

std::vector<data::Error> repeated(std::size_t count, const data::Error& error) { return std::vector<data::Error>(count, error); }

// Repeats a text of more than one byte, such as an accented letter in UTF-8, which the
// count-and-char constructor of std::string cannot do.
std::string repeat(const std::string& unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

// The cap is 280 characters. The prefix "[C] t: " takes 7, so 273 x fit exactly. With 271 x and "
// yy" the text has 281: it is cut to 279, the space now at its end is dropped, and the ellipsis
// follows. With 274 accented letters, 272 remain before the ellipsis, which shows that characters
// and not bytes are counted. U+2028 ends the first line just as a line feed does, and the line is
// taken before trimming, so a leading line break leaves it empty. Only three errors are shown; of
// five, the other two are counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorsSummary,
    ::testing::Values(
        SummaryCase{"None", {}, ""},
        SummaryCase{"FiveErrorsShowThreeAndCountTheRest", repeated(5, error_of("C", "e", {"t"})),
                    "[C] t: e | [C] t: e | [C] t: e | (+2 more)"},
        SummaryCase{"NoTestCaseNoText", {error_of("C", std::nullopt)}, "[C] unknown: "},
        SummaryCase{"FirstLineTrimmed", {error_of("C", "  first  \u2028second\nthird", {""})}, "[C] : first"},
        SummaryCase{"LeadingLineBreakGivesAnEmptyFirstLine", {error_of("C", "\nsecond", {"t"})}, "[C] t: "},
        SummaryCase{"ExactlyTheCapIsWhole", {error_of("C", std::string(273, 'x'), {"t"})},
                    "[C] t: " + std::string(273, 'x')},
        SummaryCase{"OneMoreIsCutWithAnEllipsis", {error_of("C", std::string(271, 'x') + " yy", {"t"})},
                    "[C] t: " + std::string(271, 'x') + "\u2026"},
        SummaryCase{"CountsCharactersNotBytes", {error_of("C", repeat("\u00e9", 274), {"t"})},
                    "[C] t: " + repeat("\u00e9", 272) + "\u2026"}));

}  // namespace
}  // namespace rirorer::workflow::context
