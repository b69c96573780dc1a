// The patch analyzer's command line, in process and as the built program.
#include "helper/patch_analyzer/patch_analyzer_cli.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/locations.hpp"
#include "testing/temp_dir.hpp"

// POSIX leaves this declaration to the program; it hands the test's own environment to the child.
extern char** environ;

namespace rirorer::helper::patch_analyzer {
namespace {

// A status of -1 stands for a program that could not be started or did not exit normally.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The program's name goes first, as in argv, and both streams are caught as strings. No process is
// started, so the status is the function's return value.
ProgramRun run_in_process(const std::vector<std::string>& arguments) {
  std::vector<std::string> args{"patch_diff_analyzer"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::ostringstream out, err;
  ProgramRun run;
  run.status = run_patch_analyzer(args, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// The built program, its output caught in files of `dir`.
ProgramRun run_program(const testing::TempDir& dir, const std::vector<std::string>& arguments) {
  const std::string program = testing::test_program("patch_diff_analyzer");
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // The pointers lead into the strings of `args`, so they are taken after its last insertion; a
  // later growth of `args` would leave them dangling. posix_spawn needs the null pointer at the
  // end.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Each run in the same directory uses these two names again. O_TRUNC below empties them, so a
  // run does not see the output of the one before.
  const std::string out_path = dir.str() + "/program.out", err_path = dir.str() + "/program.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is empty, so a program that reads it meets the end of file instead of waiting
  // for a terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ProgramRun run;
  // posix_spawn returns 0 on success and an error number otherwise, in which case the status stays
  // -1. The path is used as given, without a search through PATH.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int wait_status = 0;
    // The output files are complete only once the child has ended, so the wait comes before they
    // are read.
    waitpid(pid, &wait_status, 0);
    // The exit code has a meaning only after a normal exit; an end by a signal becomes -1.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = dir.read("program.out");
  run.err = dir.read("program.err");
  return run;
}

// The text has 107 characters and ten line feeds, which the reports below show as size_bytes 107
// and line_count 11. Each é and each emoji counts as one character although it takes two or four
// bytes. It has no Date: line, so the date is null there.
const char* const FIRST_PATCH = "From 1 Mon\nFrom: Zo\xC3\xA9 <z@x>\nSubject: caf\xC3\xA9\n\n"
                                "diff --git a/\xF0\x9F\x98\x80.py b/\xF0\x9F\x98\x80.py\n--- a/\xF0\x9F\x98\x80.py\n"
                                "+++ b/\xF0\x9F\x98\x80.py\n@@ -1 +1 @@\n-a\n+b\n";

struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
};

// These run as the built program, which shows the real exit status and that standard output stays
// empty.
TEST(PatchAnalyzerCli, UsageErrorsGoToStandardErrorWithStatusTwo) {
  const std::vector<UsageCase> cases = {
      {"no arguments", {}},
      {"one path", {"a.patch"}},
      {"an unknown option", {"a.patch", "b.patch", "--unknown"}},
      {"-o without its value", {"a.patch", "b.patch", "-o"}},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    const ProgramRun run = run_program(dir, c.arguments);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_NE(run.err.find("Usage: "), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find("patch_diff_analyzer"), std::string::npos) << c.name;
  }
}

// Asked-for help is a success: status 0 and standard output, where a usage error has status 2 and
// standard error. Each text must appear unbroken, so wrapping one of them over two lines would
// fail here.
TEST(PatchAnalyzerCli, HelpShowsTheDescriptionAndEveryHelpText) {
  testing::TempDir dir;
  const ProgramRun run = run_program(dir, {"-h"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  for (const char* text :
       {"Analyze similarity between patch/diff files", "Path to first patch/diff file (real changes)",
        "Path to second patch/diff file (LLM generated changes)", "Path to JSON file containing reviewed files",
        "Output JSON file path (default: stdout)", "Pretty print JSON output"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
}

TEST(PatchAnalyzerCli, RunsOfTheProgramEndWithTheirStatusAndLines) {
  testing::TempDir dir;
  const std::string first = dir.write("1.patch", FIRST_PATCH).string();
  const std::string missing = dir.str() + "/missing.patch";
  // An array that is never closed, so it cannot be parsed as JSON.
  const std::string broken = dir.write("reviewed.json", "[1").string();
  // The parent folders do not exist, so opening the file fails whatever rights the user has.
  const std::string nowhere = dir.str() + "/no/such/folder/out.json";

  const ProgramRun success = run_program(dir, {first, first});
  EXPECT_EQ(success.status, 0);
  // One line feed in the whole output means the report is in its one-line form and ends its line.
  EXPECT_EQ(std::count(success.out.begin(), success.out.end(), '\n'), 1);
  EXPECT_TRUE(success.out.starts_with("{\"files\": ") && success.out.ends_with("}}\n")) << success.out;

  // A failure while running gives status 1 and its message on standard output, unlike the usage
  // errors.
  const ProgramRun unreadable = run_program(dir, {missing, first});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.out, "Error: Error reading " + missing + ": No such file or directory\n");

  // Both patches can be read here, so it is the writing that fails. The message of success must
  // then be missing, and no file may be left at the path.
  const ProgramRun no_folder = run_program(dir, {first, first, "-o", nowhere});
  EXPECT_EQ(no_folder.status, 1);
  EXPECT_TRUE(no_folder.out.starts_with("Error: ")) << no_folder.out;
  EXPECT_EQ(no_folder.out.find("Results saved to"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(nowhere));

  // A broken reviewed-files document does not stop the run: the status is 0, the warning line
  // comes before the report on the same stream, and the report ends as if no document had been
  // given.
  const ProgramRun warned = run_program(dir, {first, first, "--reviewed-files", broken});
  EXPECT_EQ(warned.status, 0);
  EXPECT_TRUE(warned.out.starts_with("Warning: Error loading reviewed files JSON: ")) << warned.out;
  EXPECT_NE(warned.out.find("\n{\"files\": "), std::string::npos);
  EXPECT_TRUE(warned.out.ends_with(
      R"("reviewed_files_analysis": {"reviewed_files_available": false, "reviewed_files_count": 0, "metrics": {}}})"
      "\n"));
}

// `text` with each "@@name@@" replaced by its value.
std::string with_paths(std::string text, const std::string& first, const std::string& second) {
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"@@first@@", first}, {"@@second@@", second}}) {
    // Replaces the first occurrence alone, which is enough as each mark stands once in the report.
    // A mark missing from `text` makes find return npos, and replace then throws
    // std::out_of_range.
    text.replace(text.find(name), name.size(), value);
  }
  return text;
}

// The fixture's report in the indented form.
constexpr const char* PRETTY_REPORT = R"({
  "files": {
    "file1": {
      "path": "@@first@@",
      "size_bytes": 107,
      "line_count": 11,
      "files_changed": [
        "\ud83d\ude00.py"
      ],
      "files_changed_count": 1
    },
    "file2": {
      "path": "@@second@@",
      "size_bytes": 3,
      "line_count": 2,
      "files_changed": [],
      "files_changed_count": 0
    }
  },
  "similarity": {
    "overall_content": 0.0,
    "raw_content": 5.45,
    "added_lines": 100.0,
    "removed_lines": 0.0,
    "files_overlap": 0.0
  },
  "file_comparison": {
    "common_files": [],
    "common_files_count": 0,
    "unique_to_file1": [
      "\ud83d\ude00.py"
    ],
    "unique_to_original_count": 1,
    "unique_to_file2": [],
    "unique_to_rirorer_count": 0
  },
  "changes": {
    "file1": {
      "lines_added": 1,
      "lines_removed": 1,
      "total_changes": 2,
      "hunks_count": 1
    },
    "file2": {
      "lines_added": 1,
      "lines_removed": 0,
      "total_changes": 1,
      "hunks_count": 0
    }
  },
  "metadata": {
    "file1": {
      "has_git_headers": true,
      "has_author": true,
      "has_date": false,
      "has_subject": true,
      "author": "Zo\u00e9 <z@x>",
      "date": null,
      "subject": "caf\u00e9"
    },
    "file2": {
      "has_git_headers": false,
      "has_author": false,
      "has_date": false,
      "has_subject": false,
      "author": null,
      "date": null,
      "subject": null
    },
    "format_similarity": {
      "both_have_git_headers": false,
      "both_have_author": false,
      "both_have_date": false,
      "both_have_subject": false
    }
  },
  "analysis_summary": {
    "likely_same_changeset": false,
    "similar_files_modified": false,
    "similar_change_volume": true,
    "confidence_score": 30.0
  },
  "reviewed_files_analysis": {
    "reviewed_files_available": false,
    "reviewed_files_count": 0,
    "metrics": {}
  }
})";

// Run in process, where the output can be compared as a string. The same two patches go through
// the one-line form, the indented form, a file and an empty file name.
TEST(PatchAnalyzerCli, TheReportIsWrittenByteExactInBothForms) {
  testing::TempDir dir;
  const std::string first = dir.write("1.patch", FIRST_PATCH).string();
  // Three characters and two pieces around its line feed. It adds the same "b" as the first patch
  // and removes nothing, hence added_lines 100.0 and removed_lines 0.0.
  const std::string second = dir.write("2.patch", "+b\n").string();
  const std::string one_line =
      R"({"files": {"file1": {"path": ")" + first +
      R"(", "size_bytes": 107, "line_count": 11, "files_changed": ["\ud83d\ude00.py"], "files_changed_count": 1}, )"
      R"("file2": {"path": ")" + second +
      R"(", "size_bytes": 3, "line_count": 2, "files_changed": [], "files_changed_count": 0}}, )"
      R"("similarity": {"overall_content": 0.0, "raw_content": 5.45, "added_lines": 100.0, "removed_lines": 0.0, )"
      R"("files_overlap": 0.0}, )"
      R"("file_comparison": {"common_files": [], "common_files_count": 0, "unique_to_file1": ["\ud83d\ude00.py"], )"
      R"("unique_to_original_count": 1, "unique_to_file2": [], "unique_to_rirorer_count": 0}, )"
      R"("changes": {"file1": {"lines_added": 1, "lines_removed": 1, "total_changes": 2, "hunks_count": 1}, )"
      R"("file2": {"lines_added": 1, "lines_removed": 0, "total_changes": 1, "hunks_count": 0}}, )"
      R"("metadata": {"file1": {"has_git_headers": true, "has_author": true, "has_date": false, "has_subject": true, )"
      R"("author": "Zo\u00e9 <z@x>", "date": null, "subject": "caf\u00e9"}, )"
      R"("file2": {"has_git_headers": false, "has_author": false, "has_date": false, "has_subject": false, )"
      R"("author": null, "date": null, "subject": null}, )"
      R"("format_similarity": {"both_have_git_headers": false, "both_have_author": false, "both_have_date": false, )"
      R"("both_have_subject": false}}, )"
      R"("analysis_summary": {"likely_same_changeset": false, "similar_files_modified": false, )"
      R"("similar_change_volume": true, "confidence_score": 30.0}, )"
      R"("reviewed_files_analysis": {"reviewed_files_available": false, "reviewed_files_count": 0, "metrics": {}}})";
  const ProgramRun plain = run_in_process({first, second});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, one_line + "\n");

  const ProgramRun pretty = run_in_process({first, second, "--pretty"});
  EXPECT_EQ(pretty.status, 0);
  // The partial checks up to the full comparison tell which trait of the layout broke: two spaces
  // for each level, one array entry to a line, empty arrays and objects closed on the same line,
  // and no blank at a line's end.
  EXPECT_NE(pretty.out.find("{\n  \"files\": {\n    \"file1\": {\n      \"path\": \""), std::string::npos) << pretty.out;
  EXPECT_NE(pretty.out.find("      \"files_changed\": [\n        \"\\ud83d\\ude00.py\"\n      ],\n"), std::string::npos);
  EXPECT_NE(pretty.out.find("\"files_changed\": [],\n"), std::string::npos);
  EXPECT_NE(pretty.out.find("\"metrics\": {}\n  }\n}\n"), std::string::npos);
  EXPECT_EQ(pretty.out.find(", \n"), std::string::npos);
  EXPECT_EQ(pretty.out.find(" \n"), std::string::npos);
  // The indented form differs from the one-line form in white space alone, and also gets one line
  // feed after it.
  EXPECT_EQ(pretty.out, with_paths(PRETTY_REPORT, first, second) + "\n");

  const std::string output = dir.str() + "/report.json";
  const ProgramRun to_file = run_in_process({first, second, "-o", output});
  EXPECT_EQ(to_file.status, 0);
  // With an output file, standard output carries just this message and not the report.
  EXPECT_EQ(to_file.out, "Results saved to " + output + "\n");
  // The file holds the report without the line feed that standard output gets.
  EXPECT_EQ(dir.read("report.json"), one_line);

  // An empty value for -o counts as no file, so the report goes to standard output again.
  const ProgramRun empty_output = run_in_process({first, second, "-o", ""});
  EXPECT_EQ(empty_output.out, one_line + "\n");
}

}  // namespace
}  // namespace rirorer::helper::patch_analyzer
