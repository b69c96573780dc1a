// The search-and-replace benchmark: method names, reading case files, one
// folder's grading and output files, the sorted coloured matrix, and the
// program's exit status and streams.
#include "ai_v2/ai_tools/search_replace_bench.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/process/process.hpp"
#include "testing/locations.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

namespace fs = std::filesystem;
using rirorer::testing::TempDir;

// The padding follows the reset code, so it stays uncoloured, and each cell takes nine visible
// columns: "pass" plus five spaces, "WRONG" plus four.
const std::string kBenchPass = "\x1b[102;30mpass\x1b[0m     ";
const std::string kBenchWrong = "\x1b[101;30mWRONG\x1b[0m    ";
const std::string kBenchFail = "\x1b[103;30mfail\x1b[0m     ";
const std::string kBenchEmpty = "         ";
// Twenty columns for the label and nine for each method.
const std::string kBenchHeading = "Directory           dmpl     dmpl_s   dmpl_i   dmpl_si  \n";

// An edit in the middle of a block that every preprocessing row places.
const std::string kBenchSearch = "def f():\n    a = 1\n    b = 2\n    return a\n";
const std::string kBenchReplace = "def f():\n    a = 1\n    b = 3\n    return a\n";
// It starts with text and ends in a single line feed, so stripping changes nothing and all four
// rows give the same result. The constants are built from one another and must stay in this order,
// because they are initialised from top to bottom.
const std::string kBenchOriginal = "import os\n" + kBenchSearch + "\nprint(f())\n";
const std::string kBenchCorrect = "import os\n" + kBenchReplace + "\nprint(f())\n";

// The defaults make a case that passes in every row, so a test names only what differs. An
// optional set to nullopt means that the file is not written, which differs from an empty string,
// which writes an empty file.
struct BenchCaseFiles {
  std::string search = kBenchSearch;
  std::string replace = kBenchReplace;
  std::optional<std::string> original = kBenchOriginal;
  std::optional<std::string> correct = kBenchCorrect;
};

// The name may hold slashes, as in "one/x", since all parent folders are created first.
fs::path bench_write_case(const TempDir& dir, const std::string& name, const BenchCaseFiles& files) {
  fs::create_directories(dir.path() / name);
  dir.write(name + "/search", files.search);
  dir.write(name + "/replace", files.replace);
  if (files.original) dir.write(name + "/original", *files.original);
  if (files.correct) dir.write(name + "/correct", *files.correct);
  return dir.path() / name;
}

// Blank lines around the original: the rows that strip them give another text.
BenchCaseFiles bench_two_passes() {
  return {.original = "\n\n" + kBenchOriginal + "\n", .correct = "\n\n" + kBenchCorrect + "\n"};
}

// Calls the benchmark's own main inside the test process and returns the matrix alone; the
// progress text is dropped.
std::string bench_matrix(const std::vector<std::string>& dnames,
                   const std::vector<StrategyRow>& strategy_list = strategies()) {
  std::ostringstream out, progress;
  main(dnames, out, progress, strategy_list);
  return out.str();
}

// Ignores the texts and returns the captured result. The name still matters, because the column
// heading is looked up from it: "search_and_replace" becomes "sr".
Strategy bench_stub(const std::string& name, std::optional<std::u32string> result) {
  return {name, [result](const Texts&) { return result; }};
}

// A method name is the strategy's short name, then an underscore and the letters s, i, r for the
// flags that are set, in that order. With no flag the underscore goes too. The short name may hold
// an underscore itself, so {false, true, true} on "cp_so" gives "cp_so_ir".
TEST(SearchReplaceBenchTest, MethodNamesFollowTheFlagsInOrder) {
  struct Row {
    const char* strategy;
    Preproc preproc;
    const char* name;
  };
  const Row rows[] = {
      {"dmp_lines_apply", {false, false, false}, "dmpl"},
      {"dmp_lines_apply", {true, false, false}, "dmpl_s"},
      {"dmp_lines_apply", {false, true, false}, "dmpl_i"},
      {"dmp_lines_apply", {true, true, false}, "dmpl_si"},
      {"search_and_replace", {true, true, true}, "sr_sir"},
      {"git_cherry_pick_osr_onto_o", {false, false, true}, "cp_or"},
      {"git_cherry_pick_sr_onto_so", {false, true, true}, "cp_so_ir"},
      {"dmp_apply", {true, false, true}, "dmp_sr"},
  };
  for (const Row& row : rows) EXPECT_EQ(method_name(row.strategy, row.preproc), row.name) << row.name;
  // An unknown strategy is an error, so a new one needs a short name before it can be shown. Five
  // names are known although only one strategy runs by default.
  EXPECT_THROW(method_name("unknown", {false, false, false}), core::KeyError);
  ASSERT_EQ(strategies().size(), 1u);
  EXPECT_EQ(strategies()[0].strategy.name, "dmp_lines_apply");
  EXPECT_EQ(strategies()[0].preprocs, all_preprocs());
  EXPECT_EQ(short_names().size(), 5u);
}

TEST(SearchReplaceBenchTest, ReadTextTurnsCrLfAndLoneCrIntoLf) {
  TempDir dir;
  // The pair CR LF must become one line feed and not two, while the lone CRs, the last character
  // among them, become one each.
  dir.write("t", "a\r\nb\rc\n\xc3\xa9\r");
  EXPECT_EQ(read_text(dir.path() / "t"), U"a\nb\nc\n\u00e9\n");
  // The byte 0xff cannot occur in UTF-8, so decoding fails instead of replacing it.
  dir.write("bad", "a\xff");
  EXPECT_THROW(read_text(dir.path() / "bad"), core::DecodeError);
  EXPECT_THROW(read_text(dir.path() / "missing"), core::FileNotFoundError);
}

// The match is exact and case-sensitive, and padding is not part of it, so cells have to be
// coloured before they are padded.
TEST(SearchReplaceBenchTest, ColorizeWrapsTheThreeWordsOnly) {
  EXPECT_EQ(colorize_result("pass"), "\x1b[102;30mpass\x1b[0m");
  EXPECT_EQ(colorize_result("WRONG"), "\x1b[101;30mWRONG\x1b[0m");
  EXPECT_EQ(colorize_result("fail"), "\x1b[103;30mfail\x1b[0m");
  EXPECT_EQ(colorize_result(""), "");
  EXPECT_EQ(colorize_result("Pass"), "Pass");
}

TEST(SearchReplaceBenchTest, NoFoldersPrintsTheBareHeading) { EXPECT_EQ(bench_matrix({}), "Directory           \n"); }

TEST(SearchReplaceBenchTest, AFolderWhereEveryRowPassesHoldsFourOutputs) {
  TempDir dir;
  const fs::path folder = bench_write_case(dir, "all_pass", {});
  const std::string printed = bench_matrix({folder.string()});
  // 20 label columns, 4 cells of 9 and the line feed make 57.
  EXPECT_EQ(kBenchHeading.size(), 57u);
  EXPECT_EQ(printed, kBenchHeading + "all_pass            " + kBenchPass + kBenchPass + kBenchPass + kBenchPass + "\n");
  // Outputs are written beside the original under the method name, for passing rows as well.
  for (const char* method : {"dmpl", "dmpl_s", "dmpl_i", "dmpl_si"})
    EXPECT_EQ(dir.read(std::string("all_pass/original.") + method), kBenchCorrect) << method;
}

TEST(SearchReplaceBenchTest, ProcGradesAndRewritesOutputs) {
  TempDir dir;
  const fs::path folder = bench_write_case(dir, "c", bench_two_passes());
  dir.write("c/original.dmpl_s", "stale");
  // No method is called "x", so this name does not belong to the benchmark and must survive the
  // run.
  dir.write("c/original.x", "unrelated");
  const std::optional<CaseResults> results = proc(folder);
  ASSERT_TRUE(results);
  EXPECT_EQ(*results, (CaseResults{{"dmpl", "pass"}, {"dmpl_s", "WRONG"}, {"dmpl_i", "pass"}, {"dmpl_si", "WRONG"}}));
  EXPECT_EQ(dir.read("c/original.dmpl_s"), kBenchCorrect);  // overwritten: stripping lost the blank lines
  EXPECT_EQ(dir.read("c/original.x"), "unrelated");
  // A second run over a folder that already holds outputs grades it the same.
  EXPECT_EQ(bench_matrix({folder.string()}), kBenchHeading + "c                   " + kBenchPass + kBenchWrong + kBenchPass + kBenchWrong + "\n");
}

// The result and "correct" are equal here, so the check for an empty result has to come before the
// comparison. The stale output must go too, or it would look like the product of this run.
TEST(SearchReplaceBenchTest, AnEmptyResultFailsAndLeavesNoOutput) {
  TempDir dir;
  // Even an empty "correct" does not make an empty result pass.
  const fs::path folder = bench_write_case(dir, "c", {.correct = ""});
  dir.write("c/original.sr", "stale");
  const std::vector<StrategyRow> empty_result = {{bench_stub("search_and_replace", U""), {{false, false, false}}}};
  EXPECT_EQ(*proc(folder, empty_result), (CaseResults{{"sr", "fail"}}));
  EXPECT_FALSE(fs::exists(folder / "original.sr"));
  EXPECT_EQ(bench_matrix({folder.string()}, empty_result), "Directory           sr       \nc                   " + kBenchFail + "\n");
}

// "correct" is needed only once a row has produced a text to compare. Here the search text occurs
// nowhere, so its absence goes unnoticed, and the output of an earlier run is still removed.
TEST(SearchReplaceBenchTest, RowsThatAllFailNeedNoCorrect) {
  TempDir dir;
  const fs::path folder =
      bench_write_case(dir, "c", {.search = "nowhere\n", .replace = "else\n", .correct = std::nullopt});
  dir.write("c/original.dmpl_i", "stale");
  EXPECT_EQ(bench_matrix({folder.string()}), kBenchHeading + "c                   " + kBenchFail + kBenchFail + kBenchFail + kBenchFail + "\n");
  EXPECT_FALSE(fs::exists(folder / "original.dmpl_i"));
}

// Fixes the order of steps: the first row's output is written, then "correct" is opened and the
// error ends the run. That is why dmpl exists and dmpl_s does not. The matrix is printed only
// after all folders, so nothing reaches the output stream.
TEST(SearchReplaceBenchTest, TextWithoutCorrectIsAnErrorAfterItsOutputIsWritten) {
  TempDir dir;
  const fs::path folder = bench_write_case(dir, "c", {.correct = std::nullopt});
  std::ostringstream out, progress;
  EXPECT_THROW(main({folder.string()}, out, progress), core::FileNotFoundError);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(dir.read("c/original.dmpl"), kBenchCorrect);
  EXPECT_FALSE(fs::exists(folder / "original.dmpl_s"));
}

// The passes are 2, 4 and 2, so b moves to the top while a and c stay in the order given, which
// takes a stable sort.
TEST(SearchReplaceBenchTest, FoldersSortByPassesKeepingTheirOrderOnTies) {
  TempDir dir;
  const std::string a = bench_write_case(dir, "a", bench_two_passes()).string();
  const std::string b = bench_write_case(dir, "b", {}).string();
  const std::string c = bench_write_case(dir, "c", bench_two_passes()).string();
  const std::string two = kBenchPass + kBenchWrong + kBenchPass + kBenchWrong + "\n";
  EXPECT_EQ(bench_matrix({a, b, c}), kBenchHeading + "b                   " + kBenchPass + kBenchPass + kBenchPass + kBenchPass + "\n" +
                                   "a                   " + two + "c                   " + two);
}

TEST(SearchReplaceBenchTest, LabelsAreTheLastPathComponent) {
  TempDir dir;
  bench_write_case(dir, "one/x", {});
  bench_write_case(dir, "two/x", bench_two_passes());
  // A path ending in a slash has an empty last component for std::filesystem, so the label must be
  // taken without it. Equal labels do not merge: both rows stay, the one with four passes first
  // although it was given second.
  const std::string printed = bench_matrix({(dir.path() / "two/x/").string(), (dir.path() / "one/x").string()});
  EXPECT_EQ(printed, kBenchHeading + "x                   " + kBenchPass + kBenchPass + kBenchPass + kBenchPass + "\n" +
                         "x                   " + kBenchPass + kBenchWrong + kBenchPass + kBenchWrong + "\n");
}

// A folder without an original yields no results, counts as zero passes and sorts below the
// passing one. Its earlier output is left alone, unlike in a folder that is graded.
TEST(SearchReplaceBenchTest, FoldersWithoutResultsShowEmptyCellsAndCountNoPass) {
  TempDir dir;
  const fs::path missing_original = bench_write_case(dir, "no_original", {.original = std::nullopt});
  dir.write("no_original/original.dmpl", "kept");
  const std::string nowhere = (dir.path() / "nowhere").string();
  const std::string passing = bench_write_case(dir, "passing", {}).string();
  EXPECT_EQ(bench_matrix({missing_original.string(), passing}),
            kBenchHeading + "passing             " + kBenchPass + kBenchPass + kBenchPass + kBenchPass + "\n" + "no_original         " +
                kBenchEmpty + kBenchEmpty + kBenchEmpty + kBenchEmpty + "\n");
  EXPECT_EQ(dir.read("no_original/original.dmpl"), "kept");
  // No folder with results: no methods, labels only.
  EXPECT_EQ(bench_matrix({missing_original.string(), nowhere}),
            "Directory           \nno_original         \nnowhere             \n");
}

// The label is 25 characters long in a field of 20. The width is a minimum: nothing is cut off,
// and no space separates the label from the first cell.
TEST(SearchReplaceBenchTest, ALongLabelPushesItsCellsRight) {
  TempDir dir;
  const fs::path folder = bench_write_case(dir, "a_label_of_twenty_five_ch", {});
  EXPECT_EQ(bench_matrix({folder.string()}),
            kBenchHeading + "a_label_of_twenty_five_ch" + kBenchPass + kBenchPass + kBenchPass + kBenchPass + "\n");
}

TEST(SearchReplaceBenchTest, ProgressAdvancesOncePerFolder) {
  TempDir dir;
  const std::string a = bench_write_case(dir, "a", {}).string();
  std::ostringstream out, progress;
  main({a, (dir.path() / "nowhere").string()}, out, progress);
  // Each carriage return lets the next count overwrite the last one on a terminal, and the line
  // feed comes only at the end. A folder without results counts as well.
  EXPECT_EQ(progress.str(), "\r1/2\r2/2\n");
}

// Starts the built program as a child process, with its path as the first argument and a limit of
// sixty seconds.
process::RunResult bench_run_program(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {rirorer::testing::test_program("search_replace")};
  argv.insert(argv.end(), args.begin(), args.end());
  return process::run({.argv = argv}, std::chrono::seconds(60));
}

TEST(SearchReplaceBenchTest, TheProgramPrintsTheMatrixAlone) {
  // Without folders there is no progress to report, so standard error has not even a line feed.
  const auto bare = bench_run_program({});
  EXPECT_TRUE(bare.ok()) << bare.status.describe();
  EXPECT_EQ(bare.stdout_text, "Directory           \n");
  EXPECT_EQ(bare.stderr_text, "");

  TempDir dir;
  const std::string folder = bench_write_case(dir, "x", {}).string();
  // Progress goes to standard error, so standard output can be piped or compared as the bare
  // matrix.
  const auto run = bench_run_program({folder + "/"});
  EXPECT_TRUE(run.ok()) << run.status.describe() << run.stderr_text;
  EXPECT_EQ(run.stdout_text, kBenchHeading + "x                   " + kBenchPass + kBenchPass + kBenchPass + kBenchPass + "\n");
  EXPECT_EQ(run.stderr_text, "\r1/1\n");
}

TEST(SearchReplaceBenchTest, TheProgramEndsAnErrorWithStatusOneAndNoMatrix) {
  struct Row {
    const char* name;
    BenchCaseFiles files;
    const char* message;  // what standard error ends with
  };
  const Row rows[] = {
      // The line strategy refuses a text without a final line feed.
      {"engine error", {.search = "no line end", .replace = "x\n"}, "search_replace: no line end\n"},
      {"text without correct", {.correct = std::nullopt}, "correct: No such file or directory\n"},
  };
  // Each row gets a fresh folder, so outputs of one failure cannot satisfy the checks of the next.
  // The good folder comes first to show that a later error suppresses the whole matrix but not the
  // files already written.
  for (const Row& row : rows) {
    TempDir dir;
    const std::string good = bench_write_case(dir, "good", {}).string();
    const std::string bad = bench_write_case(dir, "bad", row.files).string();
    const auto run = bench_run_program({good, bad});
    EXPECT_EQ(run.status.code, 1) << row.name << ": " << run.status.describe();
    EXPECT_EQ(run.stdout_text, "") << row.name;
    // Only the end is compared, since progress shares the stream and the path of the temporary
    // folder changes.
    EXPECT_TRUE(run.stderr_text.ends_with(row.message)) << row.name << ": " << run.stderr_text;
    // The folder handled before the error keeps its outputs.
    EXPECT_EQ(dir.read("good/original.dmpl"), kBenchCorrect) << row.name;
  }
}

}  // namespace
}  // namespace rirorer::ai_v2::ai_tools
