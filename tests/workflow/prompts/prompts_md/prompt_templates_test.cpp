// Loading the prompt templates by name and filling their placeholders.
#include "workflow/prompts/prompts_md/prompt_templates.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/program_location.hpp"

namespace rirorer::workflow::prompts {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using rirorer::testing::LogCapture;
using rirorer::testing::TempDir;

// Covers the two halves of template handling: filling placeholders in a string, and reading
// template files by name. The fill cases need no files and compare whole results, because the
// treatment of line breaks around empty sections is the delicate part. The loading cases run the
// same checks on three kinds of template in a temporary folder, and capture this logger to tell a
// missing file, which warns, from an empty one, which does not. The last test uses the installed
// templates instead.
constexpr const char* kPromptTemplatesLogger = "rirorer.workflow.prompts.prompts_md.prompt_templates";

// ---- filling --------------------------------------------------------------------------------

struct FillCase {
  std::string name;
  std::string tmpl;
  TemplateValues values;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the raw bytes of the struct.
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class FormatTemplate : public ::testing::TestWithParam<FillCase> {};

TEST_P(FormatTemplate, FillsAndDropsTheLinesOfEmptySections) {
  EXPECT_EQ(format_template(GetParam().tmpl, GetParam().values), GetParam().expected);
}

// An empty value first becomes the marker __SKIP__, and then a marker alone on its line is removed
// with the line break on both sides. "A\n\n__SKIP__\n\nB" loses "\n__SKIP__\n" and leaves
// "A\n\nB", while "A\n__SKIP__\nB" closes up to "AB". With two markers on adjacent lines the first
// removal uses up the break they share, so the second no longer matches and stays. A marker on the
// first or last line lacks one of the breaks and stays as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatTemplate,
    ::testing::Values(
        FillCase{"EmptyBetweenBlankLinesVanishesWithOne", "A\n\n{x}\n\nB", {{"x", ""}}, "A\n\nB"},
        FillCase{"TextBetweenBlankLinesStays", "A\n\n{x}\n\nB", {{"x", "T"}}, "A\n\nT\n\nB"},
        FillCase{"EmptyBetweenTextLinesJoinsThem", "A\n{x}\nB", {{"x", ""}}, "AB"},
        FillCase{"TwoEmptyLinesInARowKeepTheSecondMarker", "A\n{x}\n{y}\nB", {{"x", ""}, {"y", ""}}, "A__SKIP__\nB"},
        FillCase{"TwoEmptySectionsBetweenBlankLines", "A\n\n{x}\n\n{y}\n\nB", {{"x", ""}, {"y", ""}}, "A\n\nB"},
        FillCase{"FirstLineKeepsTheMarker", "{x}\nB", {{"x", ""}}, "__SKIP__\nB"},
        FillCase{"LastLineKeepsTheMarker", "A\n{x}", {{"x", ""}}, "A\n__SKIP__"},
        FillCase{"ZeroInsideALineLeavesTheMarker", "a {n} b", {{"n", 0}}, "a __SKIP__ b"},
        FillCase{"FalseIsEmpty", "A\n{x}\nB", {{"x", false}}, "AB"},
        FillCase{"NoValueIsEmpty", "A\n{x}\nB", {{"x", std::nullopt}}, "AB"},
        FillCase{"TheTextZeroIsInserted", "a {x} b", {{"x", "0"}}, "a 0 b"},
        FillCase{"NumbersInDecimalAndTrueAsText", "{n}/{t}", {{"n", 12}, {"t", true}}, "12/True"},
        FillCase{"DoubledBracesAreLiteral", "{{x}} {x}", {{"x", "v"}}, "{x} v"},
        FillCase{"ValuesAreNotScannedAgain", "{x}", {{"x", "{y} }{"}}, "{y} }{"},
        FillCase{"UnusedValuesAreIgnored", "plain", {{"x", "v"}}, "plain"},
        FillCase{"AMarkerLineInsideAValueGoesToo", "A\n{x}\nB", {{"x", "1\n__SKIP__\n2"}}, "A\n12\nB"},
        FillCase{"AMarkerLineOfTheTemplateGoesToo", "A\n__SKIP__\nB", {}, "AB"},
        FillCase{"NoValuesOnlyUndoublesBraces", "{{a}}", {}, "{a}"}));

// A valid name without a value is a key error carrying that name in quotes. An empty or numeric
// field and a lone brace are errors in the template itself and have a different type.
TEST(FormatTemplateErrors, NameTheMissingPlaceholderAndRefuseMalformedFields) {
  // The message is checked too, so the exception is caught by hand; FAIL covers the path where
  // nothing is thrown.
  try {
    format_template("x {present} {missing}", {{"present", "v"}});
    FAIL() << "no error";
  } catch (const core::KeyError& error) {
    EXPECT_EQ(std::string(error.what()), "'missing'");
  }
  for (const std::string tmpl : {"{}", "{0}", "a { b", "a } b"}) {
    EXPECT_THROW(format_template(tmpl, {{"x", "v"}}), core::InvalidValueError) << tmpl;
  }
}

// ---- loading --------------------------------------------------------------------------------

struct KindCase {
  std::string name;
  std::string folder;  // below the fixture root: "" or "fragments/"
  std::string extension;
  // Returns an empty string when the file is missing.
  std::function<std::string(const PromptTemplates&, const std::string&)> load;
  // Throws when the file is missing or empty.
  std::function<std::string(const PromptTemplates&, const std::string&)> require;
  // Followed directly by the full path of the file in the logged warning.
  std::string warning_prefix;
  // Follows the requested name in the error, so "absent" gives "Could not load absent.md template"
  // for the first kind.
  std::string error_suffix;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class TemplateKinds : public ::testing::TestWithParam<KindCase> {};

// Both CRLF and a lone CR must become LF, since dropping an empty section depends on plain line
// feeds around its marker.
TEST_P(TemplateKinds, ReadLineEndsAsLineFeedsAndWarnOrFailWhenMissing) {
  const KindCase& c = GetParam();
  TempDir root;
  // Built before any file exists, so the files must be looked up when a load is called, not when
  // the object is made.
  const PromptTemplates templates(root.path());
  root.write(c.folder + "x" + c.extension, "A\r\n\r\n{x}\r\n\r\nB\rC\r\n");
  LogCapture log(kPromptTemplatesLogger);
  EXPECT_EQ(c.require(templates, "x"), "A\n\n{x}\n\nB\nC\n");
  EXPECT_EQ(format_template(c.load(templates, "x"), {{"x", ""}}), "A\n\nB\nC\n");

  EXPECT_EQ(c.load(templates, "absent"), "");
  try {
    c.require(templates, "absent");
    FAIL() << "no error";
  } catch (const core::InvalidValueError& error) {
    EXPECT_EQ(std::string(error.what()), "Could not load absent" + c.error_suffix);
  }
  const std::string missing = (root.path() / (c.folder + "absent" + c.extension)).string();
  // One warning comes from the load and one from the failed require, which reports the missing
  // file before it throws.
  EXPECT_THAT(log.messages(logging::WARNING), ElementsAre(c.warning_prefix + missing, c.warning_prefix + missing));

  root.write(c.folder + "empty" + c.extension, "");
  // A fresh capture keeps the two earlier warnings out of the check for silence.
  LogCapture quiet(kPromptTemplatesLogger);
  EXPECT_EQ(c.load(templates, "empty"), "");
  EXPECT_THROW(c.require(templates, "empty"), core::InvalidValueError);
  EXPECT_THAT(quiet.messages(), IsEmpty()) << "an empty file is no warning";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TemplateKinds,
    ::testing::Values(
        KindCase{"PromptTemplate", "", ".md", [](const PromptTemplates& t, const std::string& n) { return t.load_prompt_template(n); },
                 [](const PromptTemplates& t, const std::string& n) { return t.require_template(n); },
                 "Prompt template not found: ", ".md template"},
        KindCase{"Fragment", "fragments/", ".md",
                 [](const PromptTemplates& t, const std::string& n) { return t.load_fragment_template(n); },
                 [](const PromptTemplates& t, const std::string& n) { return t.require_fragment_template(n); },
                 "Fragment template not found: ", ".md fragment"},
        KindCase{"XmlTemplate", "", ".xml", [](const PromptTemplates& t, const std::string& n) { return t.load_xml_template(n); },
                 [](const PromptTemplates& t, const std::string& n) { return t.require_xml_template(n); },
                 "XML template not found: ", ".xml template"}));

TEST(PromptTemplates, ReachSubfoldersAndLetReadErrorsThrough) {
  TempDir root;
  const PromptTemplates templates(root.path());
  root.write("fragments/skills/a_b.md", "usage");
  EXPECT_EQ(templates.require_fragment_template("skills/a_b"), "usage");

  // A folder with the template's name is not treated as missing: the read error reaches the caller
  // instead of a warning and an empty string.
  std::filesystem::create_directories(root.path() / "folder.md");
  EXPECT_THROW(templates.load_prompt_template("folder"), core::Error);
  root.write("bad.md", "ok \xff\xfe");
  EXPECT_THROW(templates.require_template("bad"), core::DecodeError);
}

// Needs the data folder to be in place beside the test program, because the real fragments are
// read here.
TEST(PromptTemplates, AreInstalledBesideTheProgram) {
  const PromptTemplates& installed = PromptTemplates::installed();
  EXPECT_EQ(installed.prompts_md_dir(), utils::program_data_dir() / "workflow" / "prompts" / "prompts_md");
  EXPECT_EQ(installed.fragments_dir(), installed.prompts_md_dir() / "fragments");
  for (const char* fragment : {"skills_usage_instructions", "tdd_planning_devcontainer", "tdd_planning_manual"}) {
    EXPECT_FALSE(require_fragment_template(fragment).empty()) << fragment;
  }
  // The base is filled with one value, so its braces other than the placeholder are doubled.
  EXPECT_NO_THROW(format_template(require_fragment_template("skills_usage_instructions"),
                                  {{"mandatory_skills_section", "S"}}));
}

}  // namespace
}  // namespace rirorer::workflow::prompts
