// The toolchain file as the parser reads it, and the check of a command
// before it runs.
#include <gtest/gtest.h>

#include "workflow/node_action/devcontainer/toolchain_parser.hpp"

namespace rirorer::workflow::node_action {
namespace {

// Feeds toolchain text to the parser and compares the resulting sections field by field, then
// checks completeness and lookup on a parsed map, and last the check of a command before it runs.
// Each table entry becomes a test of its own, named after its name field, so names must be unique
// and hold only letters, digits and underscores. The stream operators let GoogleTest print that
// name instead of the raw bytes of a case.
struct ParseCase {
  const char* name;
  const char* content;
  ToolchainMap expected;
  friend std::ostream& operator<<(std::ostream& os, const ParseCase& c) { return os << c.name; }
};

class ToolchainParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ToolchainParseTest, GivesTheSections) {
  const ToolchainMap parsed = parse_toolchain_markdown(GetParam().content);
  // The loop reads both lists with one index, so unequal sizes must end the test first. Comparing
  // by position also makes the order of the sections part of the expectation.
  ASSERT_EQ(parsed.size(), GetParam().expected.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const RepoToolchain& got = parsed[i];
    const RepoToolchain& want = GetParam().expected[i];
    EXPECT_EQ(got.repo_name, want.repo_name);
    // A remark in round brackets at the end is cut from a command if a blank precedes it: "make
    // all (slow)" gives "make all", and "npm test (a) (b)" loses only "(b)". Kept whole are "make
    // ci(fast)", which has no blank, "(cd web && npm run lint)", where nothing would remain, and
    // "npm ci (x | y)".
    EXPECT_EQ(got.build, want.build) << got.repo_name;
    // A key with no value, or with none in any letter case, gives "none". The remark goes first,
    // so "NONE (no linter)" gives "none" as well, while "n/a" stays as written. A key that does
    // not appear at all leaves the field unset, which is not the same as "none".
    EXPECT_EQ(got.lint, want.lint) << got.repo_name;
    EXPECT_EQ(got.test, want.test) << got.repo_name;
    EXPECT_EQ(got.ci_test, want.ci_test) << got.repo_name;
    EXPECT_EQ(got.deps_check, want.deps_check) << got.repo_name;
    // Sources are not commands: an empty one stays empty text and does not turn into "none".
    EXPECT_EQ(got.source, want.source) << got.repo_name;
    EXPECT_EQ(got.ci_source, want.ci_source) << got.repo_name;
  }
}

// Leaves the other fields at their defaults, so a case using it also demands that nothing but the
// build was read.
RepoToolchain only_build(const char* repo, const char* build) { return {.repo_name = repo, .build = build}; }

// A section opens only where two hashes start the line, a blank or tab follows, and a name remains
// after trimming. A nameless heading does not close the current section: "Build: other" after it
// still replaces the build of api. A repeated section starts afresh but keeps its first place, so
// api with build one and later lint two ends up with lint only, ahead of web. Keys must match
// exactly, after a hyphen at the start of the line; code fences are not treated specially.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ToolchainParseTest,
    ::testing::Values(
        ParseCase{"empty", "", {}},
        ParseCase{"white_space_only", "  \n\t\n", {}},
        ParseCase{"no_heading", "- Build: make\nsome prose\n", {}},
        ParseCase{"whole_section",
                  "# Toolchain\n\n## api\n- Build: npm run build\n- Lint: npm run lint\n- Test: npm test\n"
                  "- CI-Test: npm run test:ci\n- Deps-Check: npm ci --dry-run\n- Source: package.json\n"
                  "- CI-Source: .github/workflows/ci.yml\n- Discovered: 2024-01-01\n",
                  {{"api", "npm run build", "npm run lint", "npm test", "npm run test:ci", "npm ci --dry-run",
                    "package.json", ".github/workflows/ci.yml"}}},
        ParseCase{"one_hash_opens_nothing", "# api\n- Build: make\n", {}},
        ParseCase{"three_hashes_open_nothing", "### api\n- Build: make\n", {}},
        ParseCase{"two_hashes_and_a_letter_open_nothing", "##api\n- Build: make\n", {}},
        ParseCase{"blank_before_hashes_opens_nothing", " ## api\n- Build: make\n", {}},
        ParseCase{"tab_after_hashes_opens", "##\tapi\n- Build: make\n", {only_build("api", "make")}},
        ParseCase{"heading_without_name_opens_nothing", "## api\n- Build: make\n##  \n- Build: other\n",
                  {only_build("api", "other")}},
        ParseCase{"deeper_heading_keeps_the_section", "## api\n### Notes\n- Build: make\n",
                  {only_build("api", "make")}},
        ParseCase{"name_with_slash_and_remark", "## org/api (backend)\n- Build: make\n",
                  {only_build("org/api (backend)", "make")}},
        ParseCase{"name_with_backticks_trimmed", "##   `api`  \n- Build: make\n", {only_build("`api`", "make")}},
        ParseCase{"section_twice_later_wins_at_first_place",
                  "## api\n- Build: one\n## web\n- Build: w\n## api\n- Lint: two\n",
                  {{.repo_name = "api", .lint = "two"}, only_build("web", "w")}},
        ParseCase{"key_twice_later_wins", "## api\n- Build: one\n- Build: two\n", {only_build("api", "two")}},
        ParseCase{"ignored_lines",
                  "## api\n- build: lower\n* Build: star\n  - Build: indented\n- Build : blank\n- Make: other\n"
                  "```\n- Test: in a fence\n```\n",
                  {{.repo_name = "api", .test = "in a fence"}}},
        ParseCase{"none_forms",
                  "## api\n- Build: None\n- Lint: NONE (no linter)\n- Test: n/a\n- Deps-Check:\n- CI-Test:\n",
                  {{.repo_name = "api", .build = "none", .lint = "none", .test = "n/a", .ci_test = "none",
                    .deps_check = "none"}}},
        ParseCase{"remarks",
                  "## api\n- Build: make all (slow)\n- Lint: (cd web && npm run lint)\n- Test: npm test (a) (b)\n"
                  "- CI-Test: make ci(fast)\n- Deps-Check: npm ci (x | y)\n",
                  {{.repo_name = "api", .build = "make all", .lint = "(cd web && npm run lint)",
                    .test = "npm test (a)", .ci_test = "make ci(fast)", .deps_check = "npm ci (x | y)"}}},
        ParseCase{"backticks_stay", "## api\n- Build: `make`\n", {only_build("api", "`make`")}},
        ParseCase{"crlf_lines", "## api\r\n- Build: make \r\n- Lint:\r\n- Source: Makefile\r\n",
                  {{.repo_name = "api", .build = "make", .lint = "none", .source = "Makefile"}}},
        ParseCase{"empty_source_is_empty_text", "## api\n- Source:\n- Build: make\n- CI-Source:",
                  {{.repo_name = "api", .build = "make", .source = "", .ci_source = ""}}},
        ParseCase{"discovered_changes_nothing", "## api\n- Discovered: yes\n", {{.repo_name = "api"}}},
        ParseCase{"fields_before_first_heading_ignored", "- Build: stray\n## api\n- Lint: l\n",
                  {{.repo_name = "api", .lint = "l"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RepoToolchain, IsCompleteWithBuildLintTestAndCiTestNoneCounting) {
  // "CI-Test: none" is an answer and counts, whereas a missing CI-Test line leaves the section
  // incomplete. Deps-Check has no say: the complete section lacks it, and having it does not help
  // no_ci.
  const ToolchainMap parsed = parse_toolchain_markdown(
      "## complete\n- Build: make\n- Lint: make lint\n- Test: make test\n- CI-Test: none\n"
      "## no_ci\n- Build: make\n- Lint: make lint\n- Test: make test\n- Deps-Check: make deps\n");
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_TRUE(parsed[0].is_complete());
  EXPECT_FALSE(parsed[1].is_complete());
  // The result points into the parsed map and is no copy, so it must not be used after the map is
  // gone. Names are compared with letter case, and no match gives nullptr.
  EXPECT_EQ(find_toolchain(parsed, "no_ci"), &parsed[1]);
  EXPECT_EQ(find_toolchain(parsed, "No_ci"), nullptr);
}

// Both optionals may be empty for different reasons: no command means there is nothing to check,
// no issue means that neither known pattern was found, not that the command will succeed.
struct IssueCase {
  const char* name;
  std::optional<std::string> command;
  std::optional<std::string> issue;
  friend std::ostream& operator<<(std::ostream& os, const IssueCase& c) { return os << c.name; }
};

class CommandIssueTest : public ::testing::TestWithParam<IssueCase> {};

TEST_P(CommandIssueTest, NamesWhatCannotRun) { EXPECT_EQ(command_issue(GetParam().command), GetParam().issue); }

// The message quotes the placeholder as found in the command, angle brackets included.
const std::string placeholder_issue =
    "command contains unresolved placeholder '<test-file>'; replace it with a concrete value or a whole-project "
    "command";
// The quoted '& ;' is a fixed example and not taken from the command, so "&;" without a blank
// gives the same text.
const std::string stray_semicolon_issue =
    "command has a stray ';' after a background '&' (e.g. '& ;'), which is a bash syntax error";

// Only one issue is reported, and the placeholder comes first: "run <test-file> & ; x" does not
// mention the semicolon. A placeholder needs text between its brackets, so "<>" and a lone "<"
// pass. An '&' matters only with a ';' next after it, which lets "2>&1" and "&&" through. Here
// "None" is an ordinary command; lowering it to "none" is the parser's work.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandIssueTest,
    ::testing::Values(IssueCase{"absent", std::nullopt, std::nullopt}, IssueCase{"empty", "", std::nullopt},
                      IssueCase{"none", "none", std::nullopt}, IssueCase{"capital_none_is_a_command", "None", std::nullopt},
                      IssueCase{"plain", "npm test", std::nullopt},
                      IssueCase{"placeholder", "npx jest <test-file> --ci", placeholder_issue},
                      IssueCase{"placeholder_before_stray_semicolon", "run <test-file> & ; x", placeholder_issue},
                      IssueCase{"stray_semicolon_with_blank", "server & ; npm test", stray_semicolon_issue},
                      IssueCase{"stray_semicolon_without_blank", "server &; npm test", stray_semicolon_issue},
                      IssueCase{"redirect", "npm test 2>&1", std::nullopt},
                      IssueCase{"lone_angle_bracket", "cat < input.txt", std::nullopt},
                      IssueCase{"empty_brackets", "echo <>", std::nullopt},
                      IssueCase{"background_then_and", "server & npm test && done", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::workflow::node_action
