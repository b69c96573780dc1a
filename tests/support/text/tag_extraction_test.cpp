// One element's text from the agent's free-form answer, with HTML character
// references decoded.
#include "support/text/tag_extraction.hpp"

#include <gtest/gtest.h>

namespace rirorer::text {
namespace {

// `expected` keeps two outcomes apart: nullopt when no complete element is found, and an empty
// string when the element is there but holds nothing or only white space.
struct TagCase {
  const char* name;
  std::string text;
  std::optional<std::string> expected;
};

class ExtractTagContent : public ::testing::TestWithParam<TagCase> {};

TEST_P(ExtractTagContent, Finds) { EXPECT_EQ(extract_tag_content(GetParam().text, "name"), GetParam().expected); }

// Trimming comes before decoding: the space written as "&#32;" is not yet white space when the
// ends are cut, so two spaces remain after "<b>". The content ends at the first closing tag,
// without counting nested openings, hence "a<name>b".
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractTagContent,
    ::testing::Values(TagCase{"absent", "no tag here", std::nullopt},
                      TagCase{"opening_only", "<name>dangling", std::nullopt},
                      TagCase{"upper_case", "<NAME>x</NAME>", std::nullopt},
                      TagCase{"with_attribute", "<name id=\"1\">x</name>", std::nullopt},
                      TagCase{"empty", "<name></name>", ""},
                      TagCase{"white_space_only", "<name> \n\t\n </name>", ""},
                      TagCase{"trimmed_then_decoded", "<name>\n  a &amp; &lt;b&gt; &#32;</name>", "a & <b>  "},
                      TagCase{"first_of_two", "<name>1</name><name>2</name>", "1"},
                      TagCase{"nested_in_itself", "<name>a<name>b</name>c</name>", "a<name>b"},
                      TagCase{"multi_line", "x<name>\nline 1\n\nline 2\n</name>y", "line 1\n\nline 2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::text
