/*
 * Checks the exporter against real folders: each test builds records, writes them into its own
 * temporary folder and compares the resulting bytes, file names or errors with expected ones.
 * Layouts are pinned by golden files, and the smaller rules by tables of cases. Two contracts
 * matter to callers. The per-case YAML export empties its destination and edits the caller's
 * records, while the stored values export only adds a newly named file. Reading is tested both on
 * what the single-file export wrote and on hand-written YAML.
 */
#include "services/quorvelta/exporter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/locations.hpp"

namespace rirorer::services::quorvelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

const fs::path kGolden = fs::path(rirorer::testing::tests_dir()) / "services" / "quorvelta" / "golden";

// Opens in binary mode so that line ends are compared exactly as stored. A file that cannot be
// opened gives an empty text rather than an error, so a missing golden file shows up as a failed
// comparison.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Directory iteration has no defined order, so the names are sorted by byte value to make
// comparisons repeatable. Subfolders are listed too, which lets a leftover folder be noticed.
std::vector<std::string> file_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using Labels = std::optional<std::vector<std::string>>;

// Leaving out the labels means no list at all (null), which the tests keep distinct from an empty
// list.
data::TestCase test_case(std::optional<std::string> description, std::optional<std::string> steps,
                         Labels labels = std::nullopt) {
  return data::TestCase{std::move(description), std::move(steps), std::move(labels)};
}

// Texts that take each path of the YAML layout: plain literal blocks, kept
// and leading line breaks, leading blanks, escapes, non-ASCII, long folded
// values, empty texts, null and empty label lists.
std::vector<data::TestCase> layout_cases() {
  // Tests refer to these records by position: 1, 4 and 5 are indexed directly, and the one without
  // texts must stay last because the per-file test removes it with pop_back. A new record changes
  // the golden files as well.
  return {
      test_case("Verify country field is required on add new company", "login\nGo to company list page"),
      test_case("Labels and kept line breaks", "  indented first step\nsecond step\n\n",
                std::vector<std::string>{"smoke", "regression\n", "42", "null"}),
      test_case("Café ✓ non-ASCII", "Type \"quoted\" text\tand a tab", std::vector<std::string>{}),
      test_case("Trailing blank ", "line with blank before break \nnext\n",
                std::vector<std::string>{"", "\nstarts with a break"}),
      test_case("Long escaped steps",
                "Open the settings page\tthen type a rather long value into the field that is named "
                "'Company name' and press the Save button at the bottom of the page\x7f"),
      test_case(std::nullopt, std::nullopt),
  };
}

// ---- File names ----

struct NameCase {
  std::string description;
  std::string expected;
};

// GoogleTest finds PrintTo through the namespace of its argument, so it has to stay beside the
// type. It makes a failure show the description.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.description; }

class FormatFilenameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(FormatFilenameTest, KeepsWordCharactersWhiteSpaceAndHyphens) {
  EXPECT_EQ(format_filename(GetParam().description), GetParam().expected);
}

// Characters are dropped, not replaced, and white space is not collapsed: "emoji 😀 gone" keeps
// both blanks around the removed sign. Dots and slashes go, so "../../etc/passwd" cannot name
// another folder. A precomposed é counts as a word character, but the separate combining accent
// \xcc\x81 does not, which leaves a bare "e".
INSTANTIATE_TEST_SUITE_P(Table, FormatFilenameTest,
                         ::testing::Values(NameCase{"Login works!", "Login works"},
                                           NameCase{"../../etc/passwd", "etcpasswd"},
                                           NameCase{"a.b/c\\d:e*f?g", "abcdefg"},
                                           NameCase{"snake_case-and-hyphen", "snake_case-and-hyphen"},
                                           NameCase{"tab\there\nnewline  kept", "tab\there\nnewline  kept"},
                                           NameCase{"Café Zürich ¹²³ 東京", "Café Zürich ¹²³ 東京"},
                                           NameCase{"combining e\xcc\x81 mark", "combining e mark"},
                                           NameCase{"!!!...", ""}, NameCase{"emoji 😀 gone", "emoji  gone"}));

// ---- One file for all test cases ----

TEST(SingleFileExportTest, MatchesTheGoldenLayoutAndReadsBack) {
  // Inside this namespace, testing means rirorer::testing; GoogleTest's own names need the leading
  // "::" or a using declaration.
  testing::TempDir dir;
  // The "nested" folder does not exist yet, so the export has to create it.
  auto path = dir.path() / "nested" / "all_test_cases.yaml";
  export_testcases_to_yaml_single_file(layout_cases(), path.string());
  EXPECT_EQ(read_file(path), read_file(kGolden / "single_file.yaml"));

  auto loaded = load_testcases_from_yaml(path.string());
  auto original = layout_cases();
  ASSERT_EQ(loaded.size(), original.size());
  // Steps are left out of this loop because reading trims them; they are checked one by one below.
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    EXPECT_EQ(loaded[i].description, original[i].description) << i;
    EXPECT_EQ(loaded[i].labels, original[i].labels) << i;
  }
  // Steps come back trimmed; absent steps as the empty text.
  EXPECT_EQ(loaded[1].customSteps, "indented first step\nsecond step");
  // These steps have no blanks at either end, so they must return unchanged, including the inner
  // tab and the final \x7f, which trimming must not take for white space.
  EXPECT_EQ(loaded[4].customSteps, original[4].customSteps);
  EXPECT_EQ(loaded[5].customSteps, "");
}

TEST(SingleFileExportTest, AnEmptyListIsWrittenAsAnEmptyFlowList) {
  testing::TempDir dir;
  // The old text is longer than the new one, so a write that did not truncate the file would leave
  // a visible tail.
  dir.write("cases.yaml", "old content that is longer");
  export_testcases_to_yaml_single_file({}, (dir.path() / "cases.yaml").string());
  EXPECT_EQ(dir.read("cases.yaml"), "[]\n");
  EXPECT_THAT(load_testcases_from_yaml((dir.path() / "cases.yaml").string()), IsEmpty());
}

// ---- One file per test case ----

TEST(SeparatedFilesExportTest, EmptiesTheFolderAndWritesTheGoldenFiles) {
  testing::TempDir dir;
  // An unrelated JSON file and a subfolder stand in the destination to show that everything in it
  // is removed, not just earlier YAML files.
  dir.write("test_cases/stored_values_0badc0de.json", "{}");
  dir.write("test_cases/sub/old.yaml", "old");
  // A modifiable copy is needed, since the export changes the steps in the records it is given.
  auto cases = layout_cases();
  cases.pop_back();  // a test case without description cannot be named
  // Without its "!", this description gives the same file name as the first record, so the golden
  // folder also covers a name clash. After the pop_back, this record has index 5.
  cases.push_back(test_case("Verify country field is required on add new company!",
                            "IF needed, login\nif-then (if) gift _if iF\nIf"));
  cases.push_back(test_case("....", "only punctuation"));
  auto destination = dir.path() / "test_cases";
  export_testcases_to_yaml_separated_files(cases, destination.string());

  // Comparing the full name lists first catches extra files, which the loop over the expected
  // names would miss.
  auto expected_names = file_names(kGolden / "per_file");
  EXPECT_EQ(file_names(destination), expected_names);
  for (const auto& name : expected_names)
    EXPECT_EQ(read_file(destination / name), read_file(kGolden / "per_file" / name)) << name;
  // The word "if" is gone from the caller's records, and nothing else.
  EXPECT_EQ(cases[5].customSteps, " needed, login\n-then () gift _if \n");
  EXPECT_EQ(cases[1].customSteps, "  indented first step\nsecond step\n\n");
}

TEST(SeparatedFilesExportTest, NamesThatComeOutTheSameGetAFileEach) {
  testing::TempDir dir;
  std::vector<data::TestCase> cases = {test_case("Login works!", "one"), test_case("Login works?", "two"),
                                       test_case("Login works_2", "three"), test_case("Login works.", "four")};
  // Names are given in record order, trying _2, _3 and so on until one is free. The second record
  // takes "Login works_2"; the third, really called that, becomes "Login works_2_2"; the fourth
  // finds both the plain name and _2 taken and gets _3.
  export_testcases_to_yaml_separated_files(cases, dir.str());
  EXPECT_THAT(file_names(dir.path()),
              ElementsAre("Login works.yaml", "Login works_2.yaml", "Login works_2_2.yaml", "Login works_3.yaml"));
  // The contents tie each file to its record, as the names alone would not reveal two swapped
  // files.
  EXPECT_THAT(dir.read("Login works_2.yaml"), ::testing::HasSubstr("  two\n"));
  EXPECT_THAT(dir.read("Login works_2_2.yaml"), ::testing::HasSubstr("  three\n"));
  EXPECT_THAT(dir.read("Login works_3.yaml"), ::testing::HasSubstr("  four\n"));
}

struct StepsCase {
  std::string steps;
  std::string expected;
};

void PrintTo(const StepsCase& c, std::ostream* os) { *os << c.steps; }

class IfWordTest : public ::testing::TestWithParam<StepsCase> {};

// The result is read from the caller's record, not from the file, because the export edits the
// steps in place.
TEST_P(IfWordTest, OnlyTheWholeWordGoes) {
  testing::TempDir dir;
  std::vector<data::TestCase> cases = {test_case("steps", GetParam().steps)};
  export_testcases_to_yaml_separated_files(cases, dir.str());
  EXPECT_EQ(cases[0].customSteps, GetParam().expected);
}

// Only the word itself goes and the blanks around it stay, so "IF x, iF y; if." becomes " x,  y;
// ." with two blanks after the comma. Letters such as é, digits and underscores join a word;
// hyphens and parentheses end it. In "éif ifé 1if if1 if" just the last one is removed.
INSTANTIATE_TEST_SUITE_P(Table, IfWordTest,
                         ::testing::Values(StepsCase{"If the page loads", " the page loads"},
                                           StepsCase{"IF x, iF y; if.", " x,  y; ."},
                                           StepsCase{"gift iffy elif if_ _if", "gift iffy elif if_ _if"},
                                           StepsCase{"if-then", "-then"}, StepsCase{"(if)", "()"},
                                           StepsCase{"éif ifé 1if if1 if", "éif ifé 1if if1 "},
                                           StepsCase{"no word here", "no word here"}));

TEST(SeparatedFilesExportTest, AnEmptyListLeavesAnEmptyFolder) {
  testing::TempDir dir;
  dir.write("test_cases/a.yaml", "old");
  std::vector<data::TestCase> none;
  export_testcases_to_yaml_separated_files(none, (dir.path() / "test_cases").string());
  // is_empty is also true for a file of zero length, so the path is first checked to be a folder.
  EXPECT_TRUE(fs::is_directory(dir.path() / "test_cases"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "test_cases"));
}

TEST(SeparatedFilesExportTest, AFileInPlaceOfTheFolderIsAnError) {
  testing::TempDir dir;
  dir.write("test_cases", "a file");
  std::vector<data::TestCase> cases = {test_case("a", "b")};
  EXPECT_THROW(export_testcases_to_yaml_separated_files(cases, (dir.path() / "test_cases").string()), core::OSError);
  // The error must come before anything is deleted or overwritten.
  EXPECT_EQ(dir.read("test_cases"), "a file");
}

TEST(SeparatedFilesExportTest, ARecordWithoutTextFailsAtThatTestCase) {
  testing::TempDir dir;
  std::vector<data::TestCase> cases = {test_case("first", "ok"), test_case("second", std::nullopt),
                                       test_case("third", "never")};
  EXPECT_THROW(export_testcases_to_yaml_separated_files(cases, dir.str()), core::InvalidValueError);
  // Records are written in order with no rollback: the first file stays, and the third record is
  // never reached. The single-file export, by contrast, accepts a record without steps.
  EXPECT_THAT(file_names(dir.path()), ElementsAre("first.yaml"));
  std::vector<data::TestCase> unnamed = {test_case(std::nullopt, "steps")};
  EXPECT_THROW(export_testcases_to_yaml_separated_files(unnamed, dir.str()), core::InvalidValueError);
}

// ---- Reading ----

struct BadYaml {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string name;
  std::string text;
};

void PrintTo(const BadYaml& c, std::ostream* os) { *os << c.name; }

class LoadErrorTest : public ::testing::TestWithParam<BadYaml> {};

TEST_P(LoadErrorTest, FailsWithoutAPartialList) {
  testing::TempDir dir;
  auto path = dir.write("cases.yaml", GetParam().text);
  EXPECT_THROW(load_testcases_from_yaml(path.string()), core::InvalidValueError);
}

// In EntryNotAMapping the first entry is valid, yet the whole load fails. StepsNull is refused
// although a missing customSteps key is accepted.
INSTANTIATE_TEST_SUITE_P(Table, LoadErrorTest,
                         ::testing::Values(BadYaml{"EmptyDocument", ""}, BadYaml{"Mapping", "a: 1\n"},
                                           BadYaml{"EntryNotAMapping", "- customSteps: x\n- just text\n"},
                                           BadYaml{"StepsNotText", "- customSteps: [a, b]\n"},
                                           BadYaml{"StepsNull", "- customSteps: null\n"},
                                           BadYaml{"NotYaml", "- [unclosed\n"}),
                         [](const auto& info) { return info.param.name; });

TEST(LoadTest, MissingKeysTakeDefaultsAndAMissingFileIsAFileError) {
  testing::TempDir dir;
  // Missing labels and null labels differ: the first entry loads with an empty list, the second
  // with none.
  auto path = dir.write("cases.yaml", "- {}\n- description: Only a name\n  labels: null\n");
  auto loaded = load_testcases_from_yaml(path.string());
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0], test_case("", "", std::vector<std::string>{}));
  EXPECT_EQ(loaded[1], test_case("Only a name", "", std::nullopt));
  EXPECT_THROW(load_testcases_from_yaml((dir.path() / "missing.yaml").string()), core::FileNotFoundError);
}

// ---- Stored values ----

TEST(StoredValuesExportTest, WritesTheGoldenObjectIntoAFreshlyNamedFile) {
  testing::TempDir dir;
  dir.write("variables/test_cases_before.yaml", "kept");
  rirorer::testing::LogCapture log{"rirorer.services.quorvelta.exporter"};
  // Each entry is key, value and file path. The names include a repeated "username", and one value
  // mixes quotes, a backslash, control characters and non-ASCII text to exercise the JSON
  // escaping.
  std::vector<data::StoredValue> values = {
      {"username", "alice", std::nullopt},
      {"avatar", "ignored because a path is set", "/files/avatar.png"},
      {"", "no key", std::nullopt},
      {std::nullopt, "no key either", std::nullopt},
      {"empty", "", ""},
      {"nothing", std::nullopt, std::nullopt},
      {"greeting", "Grüße, \"Welt\"\\\n\t\x01 ✓", std::nullopt},
      {"username", "bob", ""},
  };
  auto destination = (dir.path() / "variables").string();
  std::string path = export_stored_values_to_json(values, destination);

  EXPECT_THAT(path, MatchesRegex(destination + "/stored_values_[0-9a-f]{8}\\.json"));
  EXPECT_EQ(read_file(path), read_file(kGolden / "stored_values.json"));
  // The values are credentials: only the owner may read the file.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // ElementsAre allows exactly these two lines, so logging a key or value as well would fail here.
  // The check comes before the second export, which uses the same captured log.
  EXPECT_THAT(log.lines(), ElementsAre("DEBUG Exporting stored values to JSON in directory: " + destination,
                                       "DEBUG Exporting stored values to JSON file: " + path));

  std::string second = export_stored_values_to_json({}, destination);
  EXPECT_NE(second, path);
  EXPECT_EQ(read_file(second), "{}");
  // The three are the YAML file placed at the start and the two exports.
  EXPECT_EQ(file_names(destination).size(), 3u);  // earlier files stay
}

TEST(StoredValuesExportTest, CreatesTheFolderWithItsParents) {
  testing::TempDir dir;
  auto destination = (dir.path() / "a" / "b").string();
  auto path = export_stored_values_to_json({{"k", "v", std::nullopt}}, destination);
  // The object is indented by two blanks and has no line break at its end.
  EXPECT_EQ(read_file(path), "{\n  \"k\": \"v\"\n}");
}

}  // namespace
}  // namespace rirorer::services::quorvelta
