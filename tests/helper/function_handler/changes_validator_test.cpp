// The changes validator on temporary projects: changed calls against the
// declarations of their callees.
#include "helper/function_handler/changes_validator.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "workflow/file_context_manager.hpp"
#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::helper::function_handler {
namespace {

using rirorer::testing::TempDir;

// The changed file before the change: it imports the callees from the
// project's widgets module (by its alias) and calls nothing yet.
constexpr const char* kOldApp = "import {add, Button, F, G} from '@/lib/widgets';\n\nexport const ready = true;\n";

// Gives each test a project of its own, with the earlier src/app.jsx on disk. A change set is then
// validated against that project, so a test decides by what it writes to disk and what it puts in
// the FilesDict which lines count as changed and which callee text is found.
class ChangesValidatorTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the file reaches the disk after the manager
  // and validator exist but before a test validates.
  ChangesValidatorTest() { project.write("src/app.jsx", kOldApp); }

  // Validates with standard output (the manager's import listings) captured.
  void validate(const utils::FilesDict& new_files) {
    ::testing::internal::CaptureStdout();
    // Capturing has to end on both paths: googletest allows one stdout capture at a time, and one
    // left open would abort the next test that starts its own.
    try {
      validator.validate(new_files);
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      // Rethrowing keeps the original exception type, which misfit() and the EXPECT_THROW tests
      // depend on.
      throw;
    }
    ::testing::internal::GetCapturedStdout();
  }

  // The message of the check's misfit, "" when every call fits.
  std::string misfit(const utils::FilesDict& new_files) {
    // Turns just this error type into text. Others, such as core::FileNotFoundError, pass through
    // and fail the test, so a file that could not be loaded is not mistaken for a misfit.
    try {
      validate(new_files);
      return "";
    } catch (const ChangesValidationError& error) {
      return error.what();
    }
  }

  static utils::FilesDict changed_app(const std::string& added_lines) {
    utils::FilesDict files;
    files.set("src/app.jsx", std::string(kOldApp) + added_lines);
    return files;
  }

  TempDir project;
  // Shared with the manager, so that a test can see afterwards which files were loaded through it.
  std::shared_ptr<utils::FilesDict> reviewed = std::make_shared<utils::FilesDict>();
  std::shared_ptr<FileContextManager> manager = std::make_shared<FileContextManager>(project.str(), reviewed);
  ChangesValidator validator{manager};
};

// One row of the table: declarations becomes lib/widgets.js, added_lines is appended to
// src/app.jsx, and message is the complete error text expected.
struct MisfitCase {
  std::string name;
  std::string declarations;
  std::string added_lines;
  std::string message;  // "" when the calls fit
};
// Found by googletest through the argument's namespace; failures then show the case name instead
// of a dump of the object's bytes.
void PrintTo(const MisfitCase& c, std::ostream* os) { *os << c.name; }

class ChangesValidatorMisfits : public ChangesValidatorTest, public ::testing::WithParamInterface<MisfitCase> {};

TEST_P(ChangesValidatorMisfits, ChecksTheChangedCallsAgainstTheirDeclarations) {
  project.write("lib/widgets.js", GetParam().declarations);
  EXPECT_EQ(misfit(changed_app(GetParam().added_lines)), GetParam().message);
}

// label is required and onClick optional through its default, so <Button /> lacks just 'label' and
// <Button label='x' /> fits.
constexpr const char* kButton = "export function Button({label, onClick = noop}) { return null; }\n";

// Two ways of checking appear here. Against plain parameters the arguments are counted: add(1)
// gives 1 for 2 and fails, even where b has a default, and two JSX attributes fail against the
// single props. Once a parameter is an object pattern, arguments are matched by name, and a match
// uses the parameter up, so a second label is "not found". Button({label: 'x'}) also leaves label
// unfilled, yet the unknown argument is what gets reported.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangesValidatorMisfits,
    ::testing::Values(
        MisfitCase{"TwoArgumentsForTwoParameters", "export function add(a, b) { return a + b; }\n", "add(1, 2);\n", ""},
        MisfitCase{"OneArgumentForTwoParameters", "export function add(a, b) { return a + b; }\n", "add(1);\n",
                   "Function add called with wrong number of arguments"},
        MisfitCase{"CallsAfterAFittingOneAreExamined", "export function add(a, b) { return a + b; }\n",
                   "add(1, 2);\nadd(1);\n", "Function add called with wrong number of arguments"},
        MisfitCase{"ADefaultParameterStillCounts", "export function add(a, b = 1) { return a + b; }\n", "add(1);\n",
                   "Function add called with wrong number of arguments"},
        MisfitCase{"TwoAttributesForOnePlainParameter", "export function Button(props) { return null; }\n",
                   "const b = <Button a='1' b='2' />;\n", "Function Button called with wrong number of arguments"},
        MisfitCase{"RequiredPropertyGiven", kButton, "const b = <Button label='x' />;\n", ""},
        MisfitCase{"RequiredPropertyMissing", kButton, "const b = <Button />;\n",
                   "Function Button called with missing required arguments: 'label'"},
        MisfitCase{"UnknownProperty", kButton, "const b = <Button size='s' label='x' />;\n",
                   "Function Button called with wrong arguments. Argument 'size' not found"},
        MisfitCase{"PropertyGivenTwice", kButton, "const b = <Button label='x' label='y' />;\n",
                   "Function Button called with wrong arguments. Argument 'label' not found"},
        MisfitCase{"PositionalArgumentForDestructuredParameters", kButton, "Button({label: 'x'});\n",
                   "Function Button called with wrong arguments. Argument 'positional_arg_0' not found"},
        MisfitCase{"EveryMissingPropertyListed", "export function F({a, b, c = 1}) {}\n", "const f = <F />;\n",
                   "Function F called with missing required arguments: 'a', 'b'"},
        MisfitCase{"PlainParameterBesideAPatternIsRequired", "export function G({a}, b) {}\n",
                   "const g = <G a='1' />;\n", "Function G called with missing required arguments: 'b'"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ChangesValidatorTest, EmptyChangeSetLoadsNothing) {
  validate(utils::FilesDict());
  EXPECT_TRUE(reviewed->empty());
}

// add(1) would not fit add(a, b), but disk and change set hold the same text, so no line is
// changed and the call is left alone.
TEST_F(ChangesValidatorTest, UnchangedFileChecksNoCall) {
  project.write("lib/widgets.js", "export function add(a, b) {}\n");
  project.write("src/app.jsx", std::string(kOldApp) + "add(1);\n");
  EXPECT_EQ(misfit(changed_app("add(1);\n")), "");
}

TEST_F(ChangesValidatorTest, ChangedTextOfTheCalleePrevailsAndTheManagerIsNotAsked) {
  // The callee exists only in the change set, under exactly the import's source.
  utils::FilesDict files;
  // add(1) is a misfit for the two parameters in the change set but would fit the one-parameter
  // version on disk, so the expected message proves which text was used.
  files.set("src/app.jsx", "import {add} from './math';\nadd(1);\n");
  files.set("./math", "export function add(a, b) {}\n");
  project.write("src/app.jsx", "import {add} from './math';\n");
  project.write("math", "export function add(a) {}\n");
  EXPECT_EQ(misfit(files), "Function add called with wrong number of arguments");
  EXPECT_FALSE(reviewed->contains("./math"));
}

// Reaching the second file would raise FileNotFoundError, which misfit() does not catch; the
// expected message therefore also shows that validation stopped at the first misfit.
TEST_F(ChangesValidatorTest, MisfitInTheFirstFileLeavesTheSecondUnloaded) {
  project.write("lib/widgets.js", "export function add(a, b) {}\n");
  utils::FilesDict files = changed_app("add(1);\n");
  files.set("src/never_read.js", "add(1, 2);\n");  // no earlier version on disk
  EXPECT_EQ(misfit(files), "Function add called with wrong number of arguments");
  EXPECT_FALSE(reviewed->contains("src/never_read.js"));
}

// add is imported, but widgets.js holds it as an arrow function in a variable, which is not a
// function declaration. Both calls are skipped with a debug message rather than reported as
// misfits.
TEST_F(ChangesValidatorTest, CallsOfGlobalsAndOfUndeclaredNamesArePassedOver) {
  project.write("lib/widgets.js", "export const add = (a, b) => a + b;\n");
  rirorer::testing::LogCapture capture("rirorer.helper.function_handler.changes_validator", logging::DEBUG,
                                       rirorer::testing::Propagation::stop);
  EXPECT_EQ(misfit(changed_app("console.log(1);\nadd(1);\n")), "");
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{
                                    "Not checking console.log: the name is not imported",
                                    "Not checking add: @/lib/widgets declares no function of that name"}));
}

// The changed lines are found by comparison with the earlier version, so a file that has none on
// disk is an error, whatever it calls.
TEST_F(ChangesValidatorTest, ChangedFileWithoutAnEarlierVersionFails) {
  utils::FilesDict files;
  files.set("src/new.js", "x();\n");
  EXPECT_THROW(validate(files), core::FileNotFoundError);
}

// lib/widgets.js is not written here. A source file without the wanted declaration is passed over,
// but a missing source file throws.
TEST_F(ChangesValidatorTest, SourceThatIsNoFileFails) {
  EXPECT_THROW(validate(changed_app("add(1);\n")), core::FileNotFoundError);
}

}  // namespace
}  // namespace rirorer::helper::function_handler
