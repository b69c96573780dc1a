// The context files of the pre-build validation prompts.
#include "workflow/prompts/pre_build_validation_artifacts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/prompts/pre_build_validation_artifacts_detail.hpp"

namespace rirorer::workflow::prompts {
namespace {

using ::testing::HasSubstr;
using rirorer::testing::TempDir;

// The baseline that the tests alter one field at a time. It does not set output_file_missing,
// which the worked example below shows as "false".
data::StepFailureContext prebuild_build_failure() {
  return {.step = "build",
          .repo_name = "api",
          .command = "make build",
          .exit_code = 2,
          .output_tail = "error: x",
          .output_file = "/tmp/build.log",
          .failure_class = data::FailureClass::CODE_ERROR};
}

// The text between the opening and closing tag of `element`.
std::string prebuild_element_text(const std::string& xml, const std::string& element) {
  // Left without a closing bracket so that tags with attributes match too, such as output_file
  // with its missing attribute. The match is therefore by prefix: the first tag that begins with
  // the name wins, so "failure" would find the failure element before failure_class.
  const std::string open = "<" + element;
  // Moves past the end of the opening tag, attributes included, to the first character of the
  // content.
  const std::size_t start = xml.find('>', xml.find(open)) + 1;
  return xml.substr(start, xml.find("</" + element + ">") - start);
}

// Goes through the real file, so callers check the bytes on disk. Anything the context should pick
// up, such as the toolchain or the progress entries, must be in the work folder before the call.
std::string prebuild_step_context(const TempDir& work, const data::StepFailureContext& failure) {
  write_pre_build_validation_step_context_file(work.str(), failure);
  return work.read(".pelverin/pre_build_validation_step_context.xml");
}

TEST(PreBuildValidationContextPaths, AreTheSameRelativeTextForEveryWorkDirectory) {
  // The work directory has no influence on the text, not even when it is empty or uses
  // backslashes, because the prompts quote the path relative to that directory.
  for (const char* workdir : {"/w", "", "relative/dir", "C:\\work"}) {
    EXPECT_EQ(get_pre_build_validation_context_file_path(workdir), ".pelverin/pre_build_validation_artifacts.xml");
    EXPECT_EQ(get_pre_build_validation_step_context_file_path(workdir),
              ".pelverin/pre_build_validation_step_context.xml");
  }
}

TEST(PreBuildValidationStepContext, WritesTheWorkedExampleByteForByte) {
  TempDir work;
  const std::filesystem::path written = write_pre_build_validation_step_context_file(work.str(), prebuild_build_failure());
  // Unlike the getters above, the writer returns the path joined to the work directory.
  EXPECT_EQ(written, work.path() / ".pelverin" / "pre_build_validation_step_context.xml");
  // The work folder starts out without a toolchain file or progress entries, and their elements
  // are then written empty instead of being left out.
  EXPECT_EQ(work.read(".pelverin/pre_build_validation_step_context.xml"),
            "<pre_build_validation_step_context>\n"
            "  <failure>\n"
            "    <step>build</step>\n"
            "    <repo_name>api</repo_name>\n"
            "    <command>make build</command>\n"
            "    <exit_code>2</exit_code>\n"
            "    <failure_class>code_error</failure_class>\n"
            "    <output_file missing=\"false\">/tmp/build.log</output_file>\n"
            "    <output_tail>error: x</output_tail>\n"
            "  </failure>\n"
            "  <toolchain></toolchain>\n"
            "  <recent_progress></recent_progress>\n"
            "</pre_build_validation_step_context>\n");
}

TEST(PreBuildValidationStepContext, WritesTheFailuresFieldsEscaped) {
  struct Case {
    const char* name;
    data::StepFailureContext failure;
    // The element whose text is compared; its attributes are not part of the comparison.
    const char* element;
    std::string expected;
  };
  // Applies a change to a fresh copy of the baseline, so no case sees the edits of another.
  auto with = [](auto change) {
    data::StepFailureContext failure = prebuild_build_failure();
    change(failure);
    return failure;
  };
  // Command and tail are treated differently: both are escaped, but only the tail loses characters
  // that are control codes or not allowed in XML. Its input is built with an explicit length of 15
  // because it holds a NUL byte, and only a, b, c and d remain. The literals are split so that a
  // following letter is not read as part of the hexadecimal escape.
  const Case cases[] = {
      {"exit code 0", with([](auto& f) { f.exit_code = 0; }), "exit_code", "0"},
      {"negative exit code", with([](auto& f) { f.exit_code = -9; }), "exit_code", "-9"},
      {"missing output file", with([](auto& f) { f.output_file_missing = true; }), "output_file", "/tmp/build.log"},
      {"command markup", with([](auto& f) { f.command = "a && b > \"c\" 'd'"; }), "command",
       "a &amp;&amp; b &gt; &quot;c&quot; &#x27;d&#x27;"},
      {"control characters in the command stay", with([](auto& f) { f.command = "a\x01\x1b" "b"; }), "command",
       "a\x01\x1b" "b"},
      {"tail loses illegal characters",
       with([](auto& f) { f.output_tail = std::string("a\0b\x1b" "c\x7f\xc2\x85\xed\xa0\x80" "d\xef\xbf\xbe", 15); }),
       "output_tail", "abcd"},
      {"tail keeps tab, line feed, carriage return, escapes <",
       with([](auto& f) { f.output_tail = "x\ty\nz\r<w> & \xc3\xa9"; }), "output_tail",
       "x\ty\nz\r&lt;w&gt; &amp; \xc3\xa9"},
      {"class as its value", with([](auto& f) { f.failure_class = data::FailureClass::ENV_BLOCKED; }), "failure_class",
       "env_blocked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the files of the previous one out of the result.
    TempDir work;
    EXPECT_EQ(prebuild_element_text(prebuild_step_context(work, c.failure), c.element), c.expected);
  }
  // The missing flag shows up as an attribute, which prebuild_element_text skips, so it is looked
  // up in the full XML.
  TempDir work;
  EXPECT_THAT(prebuild_step_context(work, with([](auto& f) { f.output_file_missing = true; })),
              HasSubstr("<output_file missing=\"true\">/tmp/build.log</output_file>"));
}

TEST(PreBuildValidationStepContext, TakesTheRepositorysToolchainSection) {
  struct Case {
    const char* name;
    std::string toolchain;
    std::string expected;
  };
  // A section runs from its "## api" line to the next heading of the same level, so "### notes"
  // stays inside it. A section that is found loses its final line break and has CR LF turned into
  // LF, while the fallback to the whole text keeps its last newline. The name is matched with its
  // letter case, and trailing blanks after it are tolerated.
  const Case cases[] = {
      {"section up to the next heading", "## web\n- Build: w\n## api\n- Build: a\n### notes\nx\n## db\n- Build: d\n",
       "## api\n- Build: a\n### notes\nx"},
      {"section to the end, CR LF lines", "## web\r\n- Build: w\r\n## api\r\n- Build: a\r\n",
       "## api\n- Build: a"},
      {"heading with trailing blanks", "## api   \n- Test: t\n", "## api   \n- Test: t"},
      {"first section of the name only", "## api\n- Build: 1\n## api\n- Build: 2\n", "## api\n- Build: 1"},
      {"other letter case: whole text", "## API\n- Build: a\n", "## API\n- Build: a\n"},
      {"no heading: whole text", "# Toolchains\nnone yet\n", "# Toolchains\nnone yet\n"},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::_repo_toolchain_section(c.toolchain, "api"), c.expected);
  }

  TempDir work;
  // The same selection, now through the file: the web section is dropped first and the rest is
  // escaped for XML.
  work.write(".pelverin/toolchain.md", "## web\n- Build: w\n## api\n- Build: make \"all\" && echo '<ok>'\n");
  EXPECT_EQ(prebuild_element_text(prebuild_step_context(work, prebuild_build_failure()), "toolchain"),
            "## api\n- Build: make &quot;all&quot; &amp;&amp; echo &#x27;&lt;ok&gt;&#x27;");
  // The byte 0xff is never valid in UTF-8. It is replaced by U+FFFD, the three bytes ef bf bd,
  // instead of making the write fail.
  work.write(".pelverin/toolchain.md", std::string("## api\n- Build: \xff\n"));
  EXPECT_EQ(prebuild_element_text(prebuild_step_context(work, prebuild_build_failure()), "toolchain"), "## api\n- Build: \xef\xbf\xbd");
}

TEST(PreBuildValidationStepContext, ShowsTheLastFiveEntriesOfThePhaseOldestFirst) {
  TempDir work;
  const std::filesystem::path pelverin = work.path() / ".pelverin";
  // An entry of another phase at the very start, which must not be shown.
  context::append_progress_entry(pelverin, {{"phase", "implement"}, {"n", 0}});
  // The phases alternate, so the limit has to be applied after filtering. Taking the last five
  // entries of the whole log first would leave fewer than five of this phase.
  for (int n = 1; n <= 7; ++n) {
    context::append_progress_entry(pelverin, {{"phase", "pre_build_validation"}, {"n", n}});
    context::append_progress_entry(pelverin, {{"phase", "self_review"}, {"n", n}});
  }
  // The eighth entry of the phase, without a number, carries the values that are hard to print:
  // null, booleans, a quote, a line break and nested containers.
  context::append_progress_entry(pelverin, {{"failure", nullptr},
                                            {"ok", true},
                                            {"outcome", "it's\nnext"},
                                            {"per_repo", {{"api", {{"cached_steps", {"build"}}, {"skip", false}}}}},
                                            {"phase", "pre_build_validation"}});
  // Eight entries match and five are kept: 4, 5, 6, 7 and the last one. Each is one line in
  // Python's notation with sorted keys, so "n" comes before "phase" although it was added second.
  // The string with an apostrophe is put in double quotes and its line break becomes a backslash
  // and an n, which keeps the entry on one line. XML escaping comes last.
  EXPECT_EQ(prebuild_element_text(prebuild_step_context(work, prebuild_build_failure()), "recent_progress"),
            "{&#x27;n&#x27;: 4, &#x27;phase&#x27;: &#x27;pre_build_validation&#x27;}\n"
            "{&#x27;n&#x27;: 5, &#x27;phase&#x27;: &#x27;pre_build_validation&#x27;}\n"
            "{&#x27;n&#x27;: 6, &#x27;phase&#x27;: &#x27;pre_build_validation&#x27;}\n"
            "{&#x27;n&#x27;: 7, &#x27;phase&#x27;: &#x27;pre_build_validation&#x27;}\n"
            "{&#x27;failure&#x27;: None, &#x27;ok&#x27;: True, &#x27;outcome&#x27;: &quot;it&#x27;s\\nnext&quot;, "
            "&#x27;per_repo&#x27;: {&#x27;api&#x27;: {&#x27;cached_steps&#x27;: "
            "[&#x27;build&#x27;], &#x27;skip&#x27;: False}}, &#x27;phase&#x27;: &#x27;pre_build_validation&#x27;}");

  // The third argument is the number of entries to show; with 1, the element opens directly with
  // the newest.
  write_pre_build_validation_step_context_file(work.str(), prebuild_build_failure(), 1);
  EXPECT_THAT(work.read(".pelverin/pre_build_validation_step_context.xml"),
              HasSubstr("<recent_progress>{&#x27;failure&#x27;: None"));
}

TEST(PreBuildValidationStepContext, EachWriteReplacesTheWholeFile) {
  TempDir work;
  data::StepFailureContext long_tail = prebuild_build_failure();
  // Much longer than the second tail, so a write that failed to truncate the file would leave a
  // run of x behind.
  long_tail.output_tail = std::string(5000, 'x');
  prebuild_step_context(work, long_tail);
  data::StepFailureContext lint = prebuild_build_failure();
  lint.step = "lint";
  lint.output_tail = "short";
  const std::string second = prebuild_step_context(work, lint);
  EXPECT_THAT(second, HasSubstr("<step>lint</step>"));
  // Looks for eleven x in a row, a run that none of the other text contains.
  EXPECT_EQ(second.find('x' + std::string(10, 'x')), std::string::npos);
  EXPECT_EQ(second.back(), '\n');
}

TEST(PreBuildValidationContextFile, FillsTheXmlTemplateFromTheWorkFolder) {
  TempDir templates_dir;
  // Each element names the file to inline in its source attribute. The one pointing to none.md has
  // no file behind it.
  templates_dir.write("pre_build_validation_artifacts.xml",
                      "\n<artifacts>\n  <toolchain source=\".pelverin/toolchain.md\" />\n"
                      "  <absent source=\".pelverin/none.md\" />\n  <big source=\".pelverin/big.md\" />\n</artifacts>\n");
  const PromptTemplates templates(templates_dir.path());
  TempDir work;
  // Braces and an ampersand, to go with the length limit: the cut comes after four characters.
  work.write(".pelverin/toolchain.md", "## api {x} & y");
  work.write(".pelverin/big.md", "0123456789");
  // The limit of 4 applies to each source separately: "## api {x} & y" becomes "## a" and
  // "0123456789" becomes "0123".
  const std::filesystem::path written = write_pre_build_validation_context_file(work.str(), 4, templates);
  EXPECT_EQ(written, work.path() / ".pelverin" / "pre_build_validation_artifacts.xml");
  const std::string xml = work.read(".pelverin/pre_build_validation_artifacts.xml");
  // The truncation note names its source file, so the reader can open the full text. It arrives
  // escaped, as visible text and not as an XML comment.
  EXPECT_THAT(xml, HasSubstr("## a\n&lt;!-- truncated: see .pelverin/toolchain.md --&gt;"));
  EXPECT_THAT(xml, HasSubstr("0123\n&lt;!-- truncated: see .pelverin/big.md --&gt;"));
  // An element whose source does not exist is removed, tag included.
  EXPECT_EQ(xml.find("absent"), std::string::npos);

  // Below the limit the content is copied whole, and braces in it are not taken for placeholders.
  work.write(".pelverin/big.md", "{braces}");
  write_pre_build_validation_context_file(work.str(), 50000, templates);
  EXPECT_THAT(work.read(".pelverin/pre_build_validation_artifacts.xml"), HasSubstr(">{braces}<"));
}

TEST(PreBuildValidationContextFile, AMissingOrBrokenTemplateWritesNothing) {
  TempDir templates_dir;
  // Made while the folder is still empty. The same object is used again after the template is
  // added, so a failed load must not be remembered.
  const PromptTemplates templates(templates_dir.path());
  TempDir work;
  try {
    write_pre_build_validation_context_file(work.str(), 50000, templates);
    // FAIL returns from the test and does not throw, so the handler below cannot swallow it.
    FAIL() << "no template, yet written";
  } catch (const core::InvalidValueError& error) {
    EXPECT_STREQ(error.what(), "Could not load pre_build_validation_artifacts.xml template");
  }
  // The template is loaded before anything is created, so not even the folder is left behind.
  EXPECT_FALSE(std::filesystem::exists(work.path() / ".pelverin"));

  // The open element is never closed, so the template is found but cannot be parsed, and a
  // different exception results.
  templates_dir.write("pre_build_validation_artifacts.xml", "<artifacts><open></artifacts>");
  EXPECT_THROW(write_pre_build_validation_context_file(work.str(), 50000, templates), XmlSyntaxError);
  EXPECT_FALSE(std::filesystem::exists(work.path() / ".pelverin" / "pre_build_validation_artifacts.xml"));
}

}  // namespace
}  // namespace rirorer::workflow::prompts
