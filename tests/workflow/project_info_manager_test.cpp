/*
 * Exercises saving and loading a project record as JSON on a real disk. Each test builds a manager
 * on a path inside its own temporary folder, then either saves through it and compares the file
 * byte for byte, or plants a file by hand and checks what loading makes of it. The two directions
 * are not mirror images: some fields are written but not read back, and others are not written at
 * all. A missing file yields an empty result, while a file with wrong content must throw.
 */
#include "workflow/project_info_manager.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/core/errors.hpp"
#include "support/logging/logging.hpp"
#include "testing/temp_dir.hpp"
#include "testing/run_folder_test_support.hpp"

namespace rirorer::workflow {
namespace {

namespace fs = std::filesystem;
using run_folder_test::read_file;
using run_folder_test::RootLogCapture;

// GoogleTest constructs a new fixture object for every test, so each one starts with its own
// temporary folder and no saved file.
class ProjectInfoManagerTest : public ::testing::Test {
 protected:
  // Only builds the string. The pelverin folder does not exist until a save or a planted file
  // creates it, and the test for loading without a file depends on that.
  std::string path() const { return temp.str() + "/pelverin/project_info.json"; }

  // Saves without the printed line reaching the test's output.
  std::string save(const ProjectInfoManager& manager, const data::ProjectInfo& info) {
    ::testing::internal::CaptureStdout();
    // Reading the captured text also ends the capture, so this helper suits saves that succeed.
    // The test that expects an exception handles its own capture.
    manager.save_project_info(info);
    return ::testing::internal::GetCapturedStdout();
  }

  // Inside this namespace, testing resolves to the project's own namespace. GoogleTest's is
  // written ::testing, and its TempDir is a function, not a type.
  testing::TempDir temp;
};

// Fills the fields with values that stress the writer: non-ASCII text, quotes, backslash, control
// characters, a filled list beside an empty one, and a repository name that must not reach the
// file.
data::ProjectInfo full_record() {
  data::ProjectInfo info;
  // Covers characters of two, three and four UTF-8 bytes. The last, U+1D11E, lies outside the
  // 16-bit range, so JSON needs a surrogate pair: 0x1D11E minus 0x10000 is 0xD11E, whose top ten
  // bits give d834 and low ten bits dd1e.
  info.name = "Caf\xC3\xA9 \xE2\x98\x95 \xF0\x9D\x84\x9E \"q\" \\ /\t\x7f\x01";
  info.description = "Line one\nLine two\r";
  info.database = "SQL Database";
  info.connection_string = "postgres://u@h/db";
  info.entry_point = "http://localhost:3000";
  info.process_ports = {3000, 5432};
  info.features = {"login", "cart"};
  info.issues = {};
  info.github_integration.repo_name = "org/not-written";
  return info;
}

TEST_F(ProjectInfoManagerTest, SaveWritesTheFixedAsciiLayoutAndPrintsTheSavedLine) {
  ProjectInfoManager manager(path());
  const std::string out = save(manager, full_record());

  const std::string expected =
      "{\n"
      "    \"name\": \"Caf\\u00e9 \\u2615 \\ud834\\udd1e \\\"q\\\" \\\\ /\\t\\u007f\\u0001\",\n"
      "    \"description\": \"Line one\\nLine two\\r\",\n"
      "    \"database\": \"SQL Database\",\n"
      "    \"connection_string\": \"postgres://u@h/db\",\n"
      "    \"entry_point\": \"http://localhost:3000\",\n"
      "    \"process_ports\": [\n"
      "        3000,\n"
      "        5432\n"
      "    ],\n"
      "    \"features\": [\n"
      "        \"login\",\n"
      "        \"cart\"\n"
      "    ],\n"
      "    \"issues\": []\n"
      "}";
  EXPECT_EQ(read_file(path()), expected);
  EXPECT_EQ(out, "Project info saved to " + path() + "\n");
}

// Equality covers the whole record, so the expected copy first has to lose what loading does not
// restore.
TEST_F(ProjectInfoManagerTest, SaveThenLoadGivesBackTheFieldsThatAreRead) {
  ProjectInfoManager manager(path());
  save(manager, full_record());
  auto loaded = manager.load_project_info();
  ASSERT_TRUE(loaded.has_value());

  data::ProjectInfo expected = full_record();
  expected.connection_string = "";                // written, never read back
  expected.github_integration = data::ProjectInfo{}.github_integration;  // neither
  EXPECT_EQ(*loaded, expected);
}

TEST_F(ProjectInfoManagerTest, SavingOverALongerFileLeavesNothingOfIt) {
  // The old content is far longer than the new JSON, so a write that failed to truncate would
  // leave a tail of x characters and break the exact comparison.
  temp.write("pelverin/project_info.json", std::string(5000, 'x'));
  ProjectInfoManager manager(path());
  data::ProjectInfo small;
  small.name = "n";
  save(manager, small);
  EXPECT_EQ(read_file(path()),
            "{\n    \"name\": \"n\",\n    \"description\": \"\",\n    \"database\": \"\",\n"
            "    \"connection_string\": \"\",\n    \"entry_point\": \"\",\n    \"process_ports\": [],\n"
            "    \"features\": [],\n    \"issues\": []\n}");
}

TEST_F(ProjectInfoManagerTest, SaveCreatesMissingFoldersAndWritesIntoExistingOnes) {
  ProjectInfoManager deep(temp.str() + "/a/b/c/project_info.json");
  save(deep, data::ProjectInfo{});
  EXPECT_TRUE(fs::is_regular_file(temp.str() + "/a/b/c/project_info.json"));
  // The second save meets folders that already exist, which must not count as an error.
  save(deep, data::ProjectInfo{});
  EXPECT_TRUE(fs::is_regular_file(temp.str() + "/a/b/c/project_info.json"));
}

TEST_F(ProjectInfoManagerTest, SaveUnderAFileFailsWithoutTheSavedLine) {
  // A regular file stands where the parent folder should be, so the folder cannot be created. The
  // empty output shows that the saved line is not printed when saving fails.
  temp.write("blocker", "x");
  ProjectInfoManager manager(temp.str() + "/blocker/project_info.json");
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(manager.save_project_info(data::ProjectInfo{}), core::OSError);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(ProjectInfoManagerTest, LoadWithoutAFileGivesNothingAndCreatesNothing) {
  ProjectInfoManager manager(path());
  RootLogCapture logs;
  EXPECT_EQ(manager.load_project_info(), std::nullopt);
  EXPECT_TRUE(logs.contains(logging::DEBUG, "Project info file not found: " + path()));
  // Loading must not create the parent folder as a side effect.
  EXPECT_FALSE(fs::exists(temp.str() + "/pelverin"));
}

// An empty object is valid input. Four text fields get placeholder wording, while the connection
// string and the lists stay empty.
TEST_F(ProjectInfoManagerTest, AbsentKeysTakeTheirDefaults) {
  temp.write("pelverin/project_info.json", "{}");
  auto loaded = ProjectInfoManager(path()).load_project_info();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->name, "Unknown Project");
  EXPECT_EQ(loaded->description, "No Description Provided");
  EXPECT_EQ(loaded->database, "No Database");
  EXPECT_EQ(loaded->entry_point, "Unknown Entry Point");
  EXPECT_EQ(loaded->connection_string, "");
  EXPECT_TRUE(loaded->process_ports.empty());
  EXPECT_TRUE(loaded->features.empty());
  EXPECT_TRUE(loaded->issues.empty());
}

TEST_F(ProjectInfoManagerTest, PresentValuesAreTakenAsStoredAndOtherKeysIgnored) {
  // Sets null and empty values against absent keys: a default applies only when the key is
  // missing, so the null database becomes empty while the absent description gets its placeholder.
  // The keys also come in a different order from the one saving uses.
  temp.write("pelverin/project_info.json",
             R"({"issues": ["slow"], "name": "", "connection_string": "secret://x", "extra": {"a": 1},
                 "database": null, "process_ports": [8080], "features": null, "entry_point": "\u00e9"})");
  auto loaded = ProjectInfoManager(path()).load_project_info();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->name, "");                 // empty stays empty
  EXPECT_EQ(loaded->database, "");             // null: the field's empty value
  EXPECT_EQ(loaded->description, "No Description Provided");
  EXPECT_EQ(loaded->connection_string, "");    // never read
  EXPECT_EQ(loaded->entry_point, "\xC3\xA9");
  EXPECT_EQ(loaded->process_ports, std::vector<int>{8080});
  EXPECT_TRUE(loaded->features.empty());
  EXPECT_EQ(loaded->issues, std::vector<std::string>{"slow"});
}

struct BadFileCase {
  const char* name;
  const char* content;  // nullptr: the path is a folder
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from Test, so the parameter comes in through WithParamInterface.
// TestWithParam would add a second Test base.
class ProjectInfoBadFileTest : public ProjectInfoManagerTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(ProjectInfoBadFileTest, LoadFails) {
  // Tests the pointer, not the text: the empty_file case holds "", which is non-null, and so still
  // writes a file.
  if (GetParam().content)
    temp.write("pelverin/project_info.json", GetParam().content);
  else
    fs::create_directories(path());
  EXPECT_THROW(ProjectInfoManager(path()).load_project_info(), core::Error);
}

// The port 4294967296 is 2^32, one past the largest unsigned 32-bit value. Narrowed to a 32-bit
// int it would silently become 0, so it has to be rejected instead. The last argument turns each
// name into part of the test name, so names must be unique and limited to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ProjectInfoBadFileTest,
                         ::testing::Values(BadFileCase{"empty_file", ""}, BadFileCase{"array", "[1, 2]"},
                                           BadFileCase{"not_json", "{name: x}"},
                                           BadFileCase{"number_for_text", R"({"name": 5})"},
                                           BadFileCase{"text_for_ports", R"({"process_ports": "8080"})"},
                                           BadFileCase{"text_in_ports", R"({"process_ports": ["8080"]})"},
                                           BadFileCase{"port_too_large", R"({"process_ports": [4294967296]})"},
                                           BadFileCase{"number_in_features", R"({"features": [1]})"},
                                           BadFileCase{"folder", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProjectInfoManagerTest, AskProjectInfoSavesAndReturnsTheSampleRecord) {
  ProjectInfoManager manager(path());
  ::testing::internal::CaptureStdout();
  // The argument becomes the entry point of the sample record, and the record is saved before the
  // call returns.
  data::ProjectInfo info = manager.ask_project_info("http://localhost:8080");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Project info saved to " + path() + "\n");

  EXPECT_EQ(info.name, MOCK_NAME);
  EXPECT_EQ(info.description, MOCK_DESCRIPTION);
  EXPECT_EQ(info.database, "No Database");
  EXPECT_EQ(info.entry_point, "http://localhost:8080");
  EXPECT_EQ(info.connection_string, "");
  EXPECT_TRUE(info.process_ports.empty() && info.features.empty() && info.issues.empty());

  auto loaded = manager.load_project_info();
  ASSERT_TRUE(loaded.has_value());
  // Full equality holds here, unlike for the full record, because the connection string is empty
  // and the GitHub part has its default value.
  EXPECT_EQ(*loaded, info);
  // Loading ignores the connection string, so only the raw text can show that its key was written.
  const std::string text = read_file(path());
  EXPECT_NE(text.find("\"connection_string\": \"\","), std::string::npos);
  EXPECT_NE(text.find("\"issues\": []\n}"), std::string::npos);
}

TEST(ProjectInfoConstantsTest, SampleTextsAndNumbering) {
  // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
  // The size check below then requires more text after the newline and the shared description.
  EXPECT_EQ(MOCK_DESCRIPTION_WITH_A_FIX_PLAN.rfind("\n" + MOCK_DESCRIPTION, 0), 0u);
  EXPECT_GT(MOCK_DESCRIPTION_WITH_A_FIX_PLAN.size(), MOCK_DESCRIPTION.size() + 1);
  EXPECT_EQ(MOCK_NAME.find(' '), std::string::npos);
  // Pins the numeric values at two points, so inserting or reordering enumerators between them
  // shows up here.
  EXPECT_EQ(static_cast<int>(AnswerKeys::NAME), 1);
  EXPECT_EQ(static_cast<int>(AnswerKeys::CONNECTION_STRING), 7);
  EXPECT_EQ(REQUIRE_CONNECTION_STRING[0], "SQL Database");
  EXPECT_EQ(REQUIRE_CONNECTION_STRING[1], "MongoDB");
}

}  // namespace
}  // namespace rirorer::workflow
