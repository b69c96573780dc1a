// HTML character references decoded as an HTML parser decodes them in text
// content, and the table of named references behind them.
#include "support/text/html_references.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/text/html_references_detail.hpp"

namespace rirorer::text {
namespace {

// One row of the table. `name` becomes the suffix of the test's own name, so gtest needs it unique
// among the rows and made of letters, digits and underscores.
struct ReferenceCase {
  const char* name;
  std::string text;
  std::string expected;
};

class HtmlReferences : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(HtmlReferences, DecodeAsInTextContent) {
  EXPECT_EQ(decode_html_references(GetParam().text), GetParam().expected);
}

// In "&notit;" the longest name that matches is "not", which is valid without its semicolon, so
// "it;" stays as text. Numeric references may also end without one: "&#X43&#68" gives C and D.
// 0x80 to 0x9F read as windows-1252, so 128 becomes U+20AC, while 0x81 has no character there and
// stays U+0081. The twenty-digit number exceeds 64 bits, so a wrapped value would miss U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlReferences,
    ::testing::Values(ReferenceCase{"named_with_semicolon", "&amp;&lt;&gt;&quot;&apos;&nbsp;", "&<>\"'\u00a0"},
                      ReferenceCase{"legacy_name_without_semicolon", "&copy 2025 &ampx", "\u00a9 2025 &x"},
                      ReferenceCase{"longest_name_wins", "&notin; &notit;", "\u2209 \u00acit;"},
                      ReferenceCase{"name_needing_its_semicolon_stays", "&hellip &hellip;", "&hellip \u2026"},
                      ReferenceCase{"unknown_name_stays", "&nosuch; & &;", "&nosuch; & &;"},
                      ReferenceCase{"two_code_point_reference", "&NotEqualTilde;", "\u2242\u0338"},
                      ReferenceCase{"decimal_and_hex", "&#65;&#x42;&#X43&#68", "ABCD"},
                      ReferenceCase{"no_digits_stay", "&# &#x; &#xg", "&# &#x; &#xg"},
                      ReferenceCase{"zero_surrogate_and_too_large", "&#0;&#xD800;&#x110000;&#99999999999999999999;",
                                    "\ufffd\ufffd\ufffd\ufffd"},
                      ReferenceCase{"windows_1252_range", "&#128;&#x93;&#x81;", "\u20ac\u201c\u0081"},
                      ReferenceCase{"astral", "&#x1F600;", "\U0001F600"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HtmlNamedReferences, TableIsTheWholeSortedStandardTable) {
  const auto table = detail::named_references();
  // The standard's count takes "amp" and "amp;" as two entries.
  EXPECT_EQ(table.size(), 2231u);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));
  // The first is the standard's longest name.
  EXPECT_EQ(decode_html_references("&CounterClockwiseContourIntegral;&zwnj;"), "\u2233\u200c");
}

}  // namespace
}  // namespace rirorer::text
