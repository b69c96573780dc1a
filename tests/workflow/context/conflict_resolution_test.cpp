// Reading back the agent's conflict-resolution file, and the precedence
// table of the context files it is written against.
#include "workflow/context/conflict_resolution.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/context/conflict_rules.hpp"

namespace rirorer::workflow::context {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using rirorer::testing::LogCapture;
using rirorer::testing::TempDir;

// Each line ends with a line feed, the last one too: a count of 2 gives "- item 1\n- item 2\n".
std::string numbered_lines(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += "- item " + std::to_string(i) + "\n";
  return out;
}

// The same lines without the final line feed, which is how an extracted section comes back. The
// count must be at least 1, since pop_back on an empty string is undefined.
std::string first_lines(int count) {
  std::string out = numbered_lines(count);
  out.pop_back();
  return out;
}

// One file text with the two sections expected from it; nullopt means that the reader finds
// nothing to give.
struct SectionCase {
  std::string name;
  std::string content;  // of conflict_resolution.md
  std::optional<std::string> conflicts;
  std::optional<std::string> outcomes;
};

void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }

class ConflictSections : public ::testing::TestWithParam<SectionCase> {};

TEST_P(ConflictSections, AreReadFromAMarkedFile) {
  TempDir workdir;
  // The extractors get only the work folder and find the file below .pelverin themselves, so this
  // path has to match theirs.
  workdir.write(".pelverin/conflict_resolution.md", GetParam().content);
  EXPECT_EQ(extract_conflicts_section(workdir.str()), GetParam().conflicts);
  EXPECT_EQ(extract_outcomes_section(workdir.str()), GetParam().outcomes);
}

// A heading counts when the trimmed line starts with it, so "   ## Conflicts found today" opens
// the section. Any other line starting with "## " closes it, even "## conflicts" in lower case,
// while "###", "#" and "##Not" without a space stay as content. Blank lines are dropped but
// indentation is kept. A repeated heading is left out and the section goes on. Lines are split at
// the line feed only, so a carriage return stays at the end of its line. From 250 lines the first
// 200 are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConflictSections,
    ::testing::Values(
        SectionCase{"WithoutTheMarkerNothing", "## Conflicts\n- a\n## Outcomes\n- b\n", std::nullopt, std::nullopt},
        SectionCase{"MarkerAnywhereEvenInASection",
                    "Intro ## Conflicts is not here\n## Conflicts\n- a\nCONFLICTS_DETECTED\n\n## Outcomes\n- b", "- a\nCONFLICTS_DETECTED",
                    "- b"},
        SectionCase{"HeadingsByTrimmedPrefix",
                    "CONFLICTS_DETECTED\n   ## Conflicts found today\n  - indented\n\n\n- next\n## conflicts\n## Outcomes:\n"
                    "### detail\n# top\n- kept\n##Not a heading\n## Later\n- gone",
                    "  - indented\n- next", "### detail\n# top\n- kept\n##Not a heading"},
        SectionCase{"AnEmptySectionIsNone", "CONFLICTS_DETECTED\n## Conflicts\n\n  \n## Outcomes\n- done\n", std::nullopt,
                    "- done"},
        SectionCase{"ASecondHeadingNeitherEndsNorRestarts",
                    "CONFLICTS_DETECTED\n## Conflicts\n- a\n## Conflicts again\n- b\n", "- a\n- b", std::nullopt},
        SectionCase{"CarriageReturnsStay", "CONFLICTS_DETECTED\r\n## Conflicts\r\n- a\r\n- b\r\n## Outcomes\r\n- c\r\n",
                    "- a\r\n- b\r", "- c\r"},
        SectionCase{"TwoHundredLinesAtMost", "CONFLICTS_DETECTED\n## Conflicts\n" + numbered_lines(250), first_lines(200),
                    std::nullopt}));

TEST(ConflictResolutionFile, LogsWhyItGivesNothing) {
  TempDir workdir;
  // The file lies directly in the work folder, because this reader takes the full path, unlike the
  // section extractors.
  const std::filesystem::path file = workdir.path() / "conflict_resolution.md";
  LogCapture log("rirorer.workflow.context.conflict_resolution");
  EXPECT_EQ(read_conflict_resolution(file), std::nullopt);
  workdir.write("conflict_resolution.md", "no marker");
  EXPECT_EQ(read_conflict_resolution(file), std::nullopt);
  // The byte FF never occurs in valid UTF-8, so decoding fails. The reader must turn that into an
  // empty result and a log line, not an exception.
  workdir.write("conflict_resolution.md", "caf\xff");
  EXPECT_EQ(read_conflict_resolution(file), std::nullopt);
  workdir.write("conflict_resolution.md", "\u00e9 CONFLICTS_DETECTED");
  EXPECT_EQ(read_conflict_resolution(file), "\u00e9 CONFLICTS_DETECTED");
  // One line per read, in the order of the calls. The length counts characters, not bytes: the
  // accented e and the space are 2, the marker is 18, which makes 20, although the text takes 21
  // bytes.
  EXPECT_THAT(log.lines(), ElementsAre("DEBUG Conflict resolution file not found: " + file.string(),
                                       "DEBUG No CONFLICTS_DETECTED marker in " + file.string(),
                                       StartsWith("DEBUG Failed to read conflict resolution file: "),
                                       "DEBUG Conflict resolution file loaded (20 chars): " + file.string()));
}

TEST(ConflictRules, ListTheFiveFilesInPrecedenceOrder) {
  std::vector<std::string> files;
  for (const auto& [file, rule] : CONFLICT_RULES) {
    files.emplace_back(file);
    // Compares two truth values, so it checks both directions: the GitHub comments must not be
    // note-only, and each other file must be.
    EXPECT_EQ(rule.reporting == ConflictReporting::NOTE_ONLY, file != GITHUB_COMMENTS_FILE) << file;
  }
  EXPECT_THAT(files, ElementsAre("test_cases.md", "jira_ticket.md", "iteration_context.md", "user_context.md",
                                 "github_comments.md"));
  // Index 4 is the last entry, github_comments.md, which gives way to the four before it.
  EXPECT_EQ(CONFLICT_RULES[4].second.yields_to, "All above");
  EXPECT_EQ(core::to_text(ConflictReporting::NOTE_ONLY), "Note only");
  EXPECT_EQ(core::to_text(ConflictReporting::FLAG_AS_BLOCKER), "Flag as blocker");
  // Both checks run at compile time: a rule built from the reporting alone, or a rule that can be
  // assigned to, stops the build.
  static_assert(!std::is_constructible_v<ConflictRule, ConflictReporting>, "both fields are required");
  static_assert(!std::is_assignable_v<ConflictRule&, ConflictRule>, "a rule never changes");
}

}  // namespace
}  // namespace rirorer::workflow::context
