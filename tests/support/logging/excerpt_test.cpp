#include "support/logging/excerpt.hpp"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace rirorer::logging {
namespace {

//   row                         text (bound 8)           excerpt
//   short                       "answer"                 whole
//   at the bound                "12345678"               whole
//   one byte past               "123456789"              8 bytes, 1 left out
//   a character across it       "1234567é" (é: 2 bytes)  7 bytes, é left out whole
//   a 4-byte character at it    "123456😀x"              6 bytes, 5 left out
//   a character ending at it    "123456éx"               8 bytes, é kept whole
//   empty                       ""                       whole
struct ExcerptCase {
  std::string name;
  std::string text;
  std::string expected;
};
void PrintTo(const ExcerptCase& c, std::ostream* os) { *os << c.name; }

class Excerpt : public ::testing::TestWithParam<ExcerptCase> {};

TEST_P(Excerpt, KeepsTheFirstBytesUpToTheBoundWhereACharacterEnds) {
  EXPECT_EQ(excerpt(GetParam().text, 8), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Excerpt,
    ::testing::Values(ExcerptCase{"short", "answer", "answer"}, ExcerptCase{"at_the_bound", "12345678", "12345678"},
                      ExcerptCase{"one_byte_past", "123456789", "12345678 [... 1 more bytes left out]"},
                      ExcerptCase{"a_character_across_the_bound", "1234567\xC3\xA9",
                                  "1234567 [... 2 more bytes left out]"},
                      ExcerptCase{"a_four_byte_character_at_the_bound", "123456\xF0\x9F\x98\x80x",
                                  "123456 [... 5 more bytes left out]"},
                      ExcerptCase{"a_character_ending_at_the_bound", "123456\xC3\xA9x",
                                  "123456\xC3\xA9 [... 1 more bytes left out]"},
                      ExcerptCase{"empty", "", ""}),
    [](const ::testing::TestParamInfo<ExcerptCase>& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::logging
