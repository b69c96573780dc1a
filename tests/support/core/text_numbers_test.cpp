/*
 * Exercises a table that gives texts consecutive numbers from zero and maps both ways, through
 * growth, renumbering and reset.
 */
#include "support/core/text_numbers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rirorer::core {
namespace {

TEST(TextNumbersTest, NumbersDistinctTextsInTheOrderFirstMet) {
  TextNumbers<char32_t> numbers;
  const std::vector<std::u32string_view> lines{U"b\n", U"a\n", U"b\n", U"", U"a"};
  // A repeated text gets its first number back, and the line end counts: "a\n" is 1 but "a" is 3.
  EXPECT_EQ(numbers.numbers(lines), (std::vector<std::uint32_t>{0, 1, 0, 2, 3}));
  EXPECT_EQ(numbers.size(), 4u);
  EXPECT_EQ(numbers.text(1), U"a\n");
  EXPECT_EQ(numbers.find(U"a"), 3u);
  EXPECT_EQ(numbers.find(U"c\n"), TextNumbers<char32_t>::kNone);
}

TEST(TextNumbersTest, KeepsEveryNumberWhileTheTableGrows) {
  // Lines of every length around the hash's 16-byte steps, many more than
  // the table first has room for.
  std::vector<std::string> texts;
  // The index at the end makes each text distinct, so text i must get number i.
  for (int i = 0; i < 3000; ++i) texts.push_back(std::string(static_cast<std::size_t>(i % 40), 'x') + std::to_string(i));
  TextNumbers<char> numbers(4);
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(numbers.number(texts[i]), i);
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(numbers.find(texts[i]), i);
  // A fresh copy still gives 7, so texts are matched by content, not by address.
  EXPECT_EQ(numbers.number(std::string(texts[7])), 7u);
}

TEST(TextNumbersTest, ARenumberedTextIsFoundUnderItsNewNumber) {
  TextNumbers<char32_t> numbers;
  EXPECT_EQ(numbers.number(U"x"), 0u);
  // renumber takes the next free number even for a known text. The old number 0 still leads back
  // to "x", so size counts numbers given out, not distinct texts.
  EXPECT_EQ(numbers.renumber(U"x"), 1u);
  EXPECT_EQ(numbers.renumber(U"y"), 2u);
  EXPECT_EQ(numbers.find(U"x"), 1u);
  EXPECT_EQ(numbers.number(U"x"), 1u);
  EXPECT_EQ(numbers.text(0), U"x");
  EXPECT_EQ(numbers.size(), 3u);
}

TEST(TextNumbersTest, AResetTableNumbersFromZeroAgain) {
  TextNumbers<char32_t> numbers;
  numbers.numbers(std::vector<std::u32string_view>{U"a", U"b", U"c"});
  numbers.reset(2);
  EXPECT_EQ(numbers.size(), 0u);
  EXPECT_EQ(numbers.find(U"a"), TextNumbers<char32_t>::kNone);
  EXPECT_EQ(numbers.number(U"c"), 0u);
  EXPECT_EQ(numbers.number(U"a"), 1u);
}

}  // namespace
}  // namespace rirorer::core
