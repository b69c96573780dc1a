/*
 * Runs the search against a fake program in place of ast-grep: a scenario sets what each run
 * prints, its exit status or whether it hangs, and the fake records the arguments it was started
 * with. The shared fixture builds the search settings around that fake, calls grep_verify_excluded
 * on a temporary root and captures the log. Tests set the scenario before they search, then
 * compare the records, the recorded calls and the warnings. Bad output is passed over silently, a
 * run that fails or times out costs a warning, and a program that cannot be located raises an
 * error.
 */
#include "utils/ast_grep.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/core/json_value.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/utils/fake_ast_grep_program.hpp"
#include "testing/locations.hpp"

namespace rirorer::utils {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Json = core::Json;

constexpr const char* LOGGER = "rirorer.utils.ast_grep";

// The arguments in the exact order a run must pass them; the root comes last and the program's own
// path is not part of the list.
std::vector<std::string> argv_of(const std::string& pattern, std::string_view lang, const std::string& root) {
  return {"run", "--pattern", pattern, "--lang", std::string(lang), "--json", root};
}

class AstGrepSearchTest : public ::testing::Test {
 protected:
  // The lambda owns a copy of the program's path, so the returned settings do not refer back to
  // the fixture.
  AstGrepSearch fake_search(std::chrono::nanoseconds timeout = AST_GREP_RUN_TIMEOUT) const {
    return {.locate_program = [program = fake.program()] { return std::optional<std::string>(program); },
            .run_timeout = timeout};
  }
  // Turned into a Json value so that results can be compared with parsed literals as a whole.
  Json search(const std::vector<std::string>& patterns, const AstGrepSearch& how) const {
    return Json(grep_verify_excluded(root.path(), patterns, how));
  }

  testing::FakeAstGrepProgram fake{rirorer::testing::fake_program_dir("fake_ast_grep")};
  // Kept for its lifetime alone; no test reads it. Members are built in the order of declaration
  // and destroyed in reverse, so it must stay below fake, which makes it and has to outlive it.
  std::shared_ptr<void> active = fake.activate();
  testing::TempDir root;
  testing::LogCapture log{LOGGER};
};

// The empty pattern is skipped, so two patterns in six languages make twelve runs.
TEST_F(AstGrepSearchTest, RunsEveryNonEmptyPatternInEveryLanguageInOrder) {
  fake.set_scenario({{"default", {{"stdout", R"([{"file": "x.ts", "range": {"start": 1}}])"}}}});

  const Json records = search({"UserCreatedEvent", "", "POST /api/v1/orders"}, fake_search());

  std::vector<std::vector<std::string>> expected_calls;
  Json expected = Json::array();
  // Patterns are the outer loop and languages the inner one: all six runs of the first pattern
  // come before the second pattern starts.
  for (const std::string pattern : {"UserCreatedEvent", "POST /api/v1/orders"}) {
    for (std::string_view lang : DEFAULT_AST_GREP_LANGS) {
      expected_calls.push_back(argv_of(pattern, lang, root.str()));
      expected.push_back({{"lang", lang}, {"pattern", pattern}, {"file", "x.ts"}, {"range", {{"start", 1}}}});
    }
  }
  EXPECT_EQ(fake.calls(), expected_calls);
  EXPECT_EQ(records, expected);
  EXPECT_EQ(records.size(), 12u);
  // The text is compared as well because it also pins the order of the keys, with lang and pattern
  // ahead of what the program reported.
  EXPECT_EQ(records[0].dump(), R"({"lang":"typescript","pattern":"UserCreatedEvent","file":"x.ts","range":{"start":1}})");
  EXPECT_THAT(log.messages(), IsEmpty());
}

// With nothing to search for, the result is an empty array and not null, and no process is
// started.
TEST_F(AstGrepSearchTest, AnEmptyPatternListStartsNothing) {
  EXPECT_EQ(search({}, fake_search()), Json::array());
  EXPECT_EQ(search({"", ""}, fake_search()), Json::array());
  EXPECT_THAT(fake.calls(), IsEmpty());
}

TEST_F(AstGrepSearchTest, TheSamePatternTwiceIsSearchedTwice) {
  // The rule answers for go alone. The other five languages still run but add no record, so there
  // are twelve calls and two records. The answer has no range, which the record shows as null.
  fake.set_scenario({{"rules", {{{"lang", "go"}, {"stdout", R"([{"file": "a.go"}])"}}}}});
  EXPECT_EQ(search({"Order", "Order"}, fake_search()),
            Json::parse(R"([{"lang": "go", "pattern": "Order", "file": "a.go", "range": null},
                            {"lang": "go", "pattern": "Order", "file": "a.go", "range": null}])"));
  EXPECT_EQ(fake.calls().size(), 12u);
}

// What one run prints (and its exit status), answered for "go" alone, and
// the records it adds; none of them is worth a warning.
struct OutputCase {
  const char* name;
  const char* stdout_text;
  int exit_status;
  const char* records;  // JSON array
};
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

// The parameter comes in through WithParamInterface because TestWithParam would bring a second
// ::testing::Test base beside the fixture's.
class AstGrepOutputTest : public AstGrepSearchTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(AstGrepOutputTest, UsesOnlyTheObjectsOfAnArray) {
  const OutputCase& c = GetParam();
  fake.set_scenario({{"rules", {{{"lang", "go"}, {"stdout", c.stdout_text}, {"exit", c.exit_status}}}}});
  EXPECT_EQ(search({"Order"}, fake_search()), Json::parse(c.records));
  EXPECT_THAT(log.messages(), IsEmpty());
}

// Output that is not a JSON array counts as no match, and so does an array member that is not an
// object: of 1, "a.go", the object and null, one record is left. The file and range values are
// copied whatever their type, so 7 and "r" come through, and a missing one becomes null. The exit
// status decides nothing: status 3 with a match still gives its record.
INSTANTIATE_TEST_SUITE_P(
    Table, AstGrepOutputTest,
    ::testing::Values(
        OutputCase{"white_space_only", " \n\t ", 0, "[]"}, OutputCase{"empty_array", "[]", 0, "[]"},
        OutputCase{"not_json", "error: no such language {", 0, "[]"},
        OutputCase{"an_object_not_an_array", R"({"file": "a.go", "range": 1})", 0, "[]"},
        OutputCase{"objects_among_other_values", R"([1, "a.go", {"file": "b.go", "range": [1, 2]}, null])", 0,
                   R"([{"lang": "go", "pattern": "Order", "file": "b.go", "range": [1, 2]}])"},
        OutputCase{"object_without_file_and_range", R"([{"text": "Order"}])", 0,
                   R"([{"lang": "go", "pattern": "Order", "file": null, "range": null}])"},
        OutputCase{"non_zero_exit_with_matches", "\n[{\"file\": 7, \"range\": \"r\"}]\n", 3,
                   R"([{"lang": "go", "pattern": "Order", "file": 7, "range": "r"}])"},
        OutputCase{"non_zero_exit_without_output", "", 2, "[]"}),
    [](const auto& info) { return info.param.name; });

TEST_F(AstGrepSearchTest, ARunPastItsTimeOutIsKilledAndTheOtherLanguagesStillRun) {
  fake.set_scenario({{"rules", {{{"lang", "python"}, {"hang", true}}}},
                     {"default", {{"stdout", R"([{"file": "a", "range": 0}])"}}}});

  // Long enough that a loaded machine still starts every other run well inside it.
  const Json records = search({"Order"}, fake_search(std::chrono::milliseconds(2500)));

  // Python is the language that hangs, so the remaining five must appear in their usual order
  // without a gap or a partial record.
  std::vector<std::string> langs;
  for (const auto& record : records) langs.push_back(record["lang"].get<std::string>());
  EXPECT_THAT(langs, ElementsAre("typescript", "tsx", "javascript", "java", "go"));
  // The killed run counts here as well, since it had started before its time ran out.
  EXPECT_EQ(fake.calls().size(), 6u);
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre("ast-grep run failed for lang=python root=" + root.str() + ": timed out after 2500 ms"));
}

TEST_F(AstGrepSearchTest, AProgramThatCannotStartWarnsForEveryRun) {
  // The locator gives a path, so the search goes ahead, but no file is made there and each start
  // fails.
  const AstGrepSearch gone{.locate_program = [this] { return std::optional<std::string>(root.str() + "/ast-grep"); }};

  EXPECT_EQ(search({"A", "", "B"}, gone), Json::array());

  const auto warnings = log.messages(logging::WARN_UI);
  // Two non-empty patterns in six languages give twelve warnings; a failed start does not end the
  // search. The assertion also guards the indexing below.
  ASSERT_EQ(warnings.size(), 12u);
  // Languages repeat after six runs, so warning 7 belongs to language 1, in the second pattern.
  // Just the beginning of each message is compared, which leaves the reason after the last colon
  // open.
  for (std::size_t i = 0; i < warnings.size(); ++i)
    EXPECT_THAT(warnings[i], ::testing::StartsWith("ast-grep run failed for lang=" +
                                                   std::string(DEFAULT_AST_GREP_LANGS[i % 6]) + " root=" +
                                                   root.str() + ": "));
}

// A missing program stops the search before any run, whatever the patterns.
struct MissingCase {
  // An empty path counts as missing in the same way as no path at all.
  const char* name;
  std::optional<std::string> located;
  std::vector<std::string> patterns;
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class AstGrepMissingTest : public AstGrepSearchTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(AstGrepMissingTest, RaisesTheEnvironmentErrorBeforeAnyRun) {
  const MissingCase& c = GetParam();
  // The reference is good for the whole test, because the parameter it names outlives the test
  // body.
  const AstGrepSearch missing{.locate_program = [&c] { return c.located; }};
  // Written as try and catch because the message is checked too. FAIL reports the case where
  // nothing is thrown; an error of another type is not caught here and fails the test by itself.
  try {
    grep_verify_excluded(root.path(), c.patterns, missing);
    FAIL() << "no error";
  } catch (const LintEnvironmentError& error) {
    EXPECT_STREQ(error.what(),
                 "ast-grep binary not found in venv; ensure `ast-grep-cli` is installed. Refer to "
                 "quorvelta_rirorer_cli/services/claudecode/plugins/quorvelta-skills/skills/ast-grep/SKILL.md.");
  }
  EXPECT_THAT(fake.calls(), IsEmpty());
}

// The case without patterns matters: a program that is found but has nothing to do gives an empty
// array, while a missing one raises even then.
INSTANTIATE_TEST_SUITE_P(Table, AstGrepMissingTest,
                         ::testing::Values(MissingCase{"not_found_with_patterns", std::nullopt, {"Order", "Item"}},
                                           MissingCase{"not_found_without_patterns", std::nullopt, {}},
                                           MissingCase{"empty_path", std::string(), {"Order"}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::utils
