// Filling a template's artifacts block, and an XML template, with the text
// of the files they name.
#include "workflow/prompts/prompt_context_inliner.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/prompts/prompts_md/prompt_templates.hpp"

namespace rirorer::workflow::prompts {
namespace {

using rirorer::testing::TempDir;

// Pins how the text of a named file is placed inside an XML element. Each test writes files into a
// temporary folder, renders a template against it and compares the output, so spacing and escaping
// count as much as the text. The parameterised suite covers the size cap, and the later tests
// cover absent files and malformed markup, where one entry point returns its input and the other
// throws.
struct SizeCase {
  std::string name;
  std::string content;
  std::string expected_text;  // as written in the element
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class InlinedSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(InlinedSize, CutsAfterTheCapOnAWholeCharacter) {
  TempDir workdir;
  workdir.write("f.txt", GetParam().content);
  EXPECT_EQ(render_inlined_artifacts("<artifacts><f source=\"f.txt\"/></artifacts>", workdir.path()),
            "<artifacts><f source=\"f.txt\">" + GetParam().expected_text + "</f></artifacts>");
}

// The notice is element text, so its angle brackets come out escaped.
const std::string kTruncated = "\n&lt;!-- truncated: see f.txt --&gt;";

// The cap is 50000 bytes, and the notice is added on top of it. 49999 letters plus a two-byte
// character make 50001 bytes; the cut would leave half the character, so 49999 bytes remain. After
// 49998 letters the same character ends on byte 50000 and stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, InlinedSize,
    ::testing::Values(SizeCase{"ExactlyTheCapIsWhole", std::string(50000, 'a'), std::string(50000, 'a')},
                      SizeCase{"OneByteMoreIsCut", std::string(50001, 'a'), std::string(50000, 'a') + kTruncated},
                      SizeCase{"ACharacterSplitByTheCutIsDropped", std::string(49999, 'a') + "\xC3\xA9",
                               std::string(49999, 'a') + kTruncated},
                      SizeCase{"ACharacterEndingAtTheCutStays", std::string(49998, 'a') + "\xC3\xA9" + "b",
                               std::string(49998, 'a') + "\xC3\xA9" + kTruncated}));

// File text replaces the element's own text but not its child elements. An element whose file is
// missing or empty goes together with the text after it, while an empty source attribute leaves
// the element in place. Braces from the file are doubled because the result is still a template to
// be filled.
TEST(RenderInlinedArtifacts, FillsTheFirstBlockAndKeepsEverythingElse) {
  TempDir workdir;
  workdir.write(".pelverin/errors.md", "if (a < b && c > d) { return {name}; }\r\nnext line\n");
  workdir.write("empty.md", "");
  const std::string tmpl =
      "Intro {x}\n"
      "<artifacts>\n"
      "  <!-- the task's context -->\n"
      "  <errors source=\".pelverin/errors.md\" kind=\"a&amp;b\">old text<hint>keep</hint></errors>\n"
      "  <gone source=\"missing.md\"/> tail of gone\n"
      "  <empty source=\"empty.md\"></empty>\n"
      "  <plain source=\"\"></plain>\n"
      "  <note>{x}</note>\n"
      "</artifacts>\n"
      "Between\n"
      "<artifacts><second source=\".pelverin/errors.md\"/></artifacts>\n";
  const std::string rendered = render_inlined_artifacts(tmpl, workdir.path());
  EXPECT_EQ(rendered,
            "Intro {x}\n"
            "<artifacts>\n"
            "  \n"
            "  <errors source=\".pelverin/errors.md\" kind=\"a&amp;b\">if (a &lt; b &amp;&amp; c &gt; d) {{ return "
            "{{name}}; }}\nnext line\n<hint>keep</hint></errors>\n"
            "  <plain source=\"\" />\n"
            "  <note>{x}</note>\n"
            "</artifacts>\n"
            "Between\n"
            "<artifacts><second source=\".pelverin/errors.md\"/></artifacts>\n");
  // The doubled braces of the file come out of the fill as they were read.
  EXPECT_NE(format_template(rendered, {{"x", "X"}}).find("{ return {name}; }"), std::string::npos);
}

// The fourth template is well formed as a whole, yet it too must come back untouched. The last two
// fail as XML because nbsp is not a predefined entity and a bare less-than sign may not stand in
// an attribute.
TEST(RenderInlinedArtifacts, ReturnsTheTemplateUnchangedWithoutAWellFormedBlock) {
  TempDir workdir;
  workdir.write("f.txt", "text");
  for (const std::string& tmpl : {
           std::string("no block at all"),
           std::string("<artifacts><f source=\"f.txt\"/> never closed"),
           std::string("<artifacts><f source=\"f.txt\"/>a & b</artifacts>"),
           std::string("<artifacts><artifacts><f source=\"f.txt\"/></artifacts></artifacts>"),
           std::string("<artifacts><f source=\"f.txt\">&nbsp;</f></artifacts>"),
           std::string("<artifacts><f source=\"f.txt\" x=\"a<b\"/></artifacts>"),
       }) {
    EXPECT_EQ(render_inlined_artifacts(tmpl, workdir.path()), tmpl);
  }
}

TEST(RenderInlinedArtifacts, FailsOnAFileThatIsNotUtf8) {
  TempDir workdir;
  workdir.write("bad.txt", "ok \xff");
  EXPECT_THROW(render_inlined_artifacts("<artifacts><f source=\"bad.txt\"/></artifacts>", workdir.path()),
               core::DecodeError);
}

// A root cannot be removed like a child, so it only loses its text. Braces stay single by default
// here, unlike in the artifacts block.
TEST(PopulateArtifactsXmlTemplate, EmptiesARootNamingAMissingFileAndFillsItsChildren) {
  TempDir workdir;
  workdir.write("toolchain.md", "run {tests} & \"lint\"\n");
  const std::string filled = populate_artifacts_xml_template(
      "\n  <context source=\"absent.xml\">stale<step name='a\"b&#10;c' source=\"toolchain.md\" /><?pi x?></context>\n",
      workdir.path());
  EXPECT_EQ(filled,
            "<context source=\"absent.xml\"><step name=\"a&quot;b&#10;c\" source=\"toolchain.md\">run {tests} &amp; "
            "\"lint\"\n</step></context>");
  // Three bytes of the file are "run", so the brace option has nothing to double here.
  EXPECT_EQ(populate_artifacts_xml_template("<a source=\"toolchain.md\"/>", workdir.path(),
                                            InlineOptions{.max_bytes = 3, .escape_format_braces = true}),
            "<a source=\"toolchain.md\">run\n&lt;!-- truncated: see toolchain.md --&gt;</a>");
  EXPECT_THROW(populate_artifacts_xml_template("<a>x & y</a>", workdir.path()), XmlSyntaxError);
  EXPECT_THROW(populate_artifacts_xml_template("<a/><b/>", workdir.path()), XmlSyntaxError);
}

}  // namespace
}  // namespace rirorer::workflow::prompts
