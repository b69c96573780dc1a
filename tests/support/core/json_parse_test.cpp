// Reading JSON from outside with the nesting bound.
#include <gtest/gtest.h>

#include <string>

#include "support/core/json_parse.hpp"

namespace rirorer::core {
namespace {

// Opens and closes the same number of levels with no scalar inside, so the argument is the nesting
// depth itself: arrays(2) is "[[]]".
std::string arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

struct NestingCase {
  const char* name;
  std::string text;
  bool refused;
};

class JsonParseNesting : public ::testing::TestWithParam<NestingCase> {};

TEST_P(JsonParseNesting, RefusesPastTheBoundInBothForms) {
  const NestingCase& c = GetParam();
  if (c.refused) {
    // EXPECT_THROW would not let the message be compared, so the call sits in a try block; FAIL()
    // is reached only when nothing was thrown.
    try {
      parse_json(c.text);
      FAIL() << "no error";
    } catch (const JsonNestingError& error) {
      EXPECT_STREQ(error.what(), "JSON nested deeper than 512 levels");
    }
    EXPECT_TRUE(parse_json_or_discarded(c.text).is_discarded());
  } else {
    // Text within the bound must give the same value as the library's own parser.
    EXPECT_EQ(parse_json(c.text), Json::parse(c.text));
    EXPECT_EQ(parse_json_or_discarded(c.text), Json::parse(c.text));
  }
}

// Objects and arrays count towards one depth: the mixed row opens 300 arrays, an object and 300
// more arrays, 601 levels, though neither run of arrays passes 512 alone. Scalars add no level: 1
// + 511 brackets around them make exactly 512.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonParseNesting,
    ::testing::Values(NestingCase{"ArraysAtTheBound", arrays(512), false},
                      NestingCase{"ArraysOnePast", arrays(513), true},
                      NestingCase{"ObjectsAndArraysMixedPast",
                                  std::string(300, '[') + R"({"a":)" + arrays(300) + "}" + std::string(300, ']'), true},
                      NestingCase{"ScalarsInsideTheDeepestLevel", "[" + std::string(511, '[') + "1, \"x\", null" +
                                                                      std::string(512, ']'),
                                  false},
                      // The parser stops at the bound: an unclosed document
                      // deeper still is refused for its nesting, not read to its end.
                      NestingCase{"UnclosedHundredThousandLevels", std::string(100000, '['), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonParse, MalformedTextIsTheLibrarysParseErrorOrDiscarded) {
  EXPECT_THROW(parse_json(R"({"a": )"), Json::parse_error);
  EXPECT_TRUE(parse_json_or_discarded(R"({"a": )").is_discarded());
  EXPECT_TRUE(parse_json_or_discarded("").is_discarded());
}

// The handler names the library's base class, so the test holds only while the nesting error
// derives from it.
TEST(JsonParse, TheNestingErrorIsCaughtWithTheLibrarysExceptions) {
  try {
    parse_json(arrays(600));
    FAIL() << "no error";
  } catch (const Json::exception& error) {
    EXPECT_STREQ(error.what(), "JSON nested deeper than 512 levels");
  }
}

// Three levels pass a bound of 3 and four do not; the error carries the caller's bound, not 512.
TEST(JsonParse, ACallerMayNameAnotherBound) {
  EXPECT_NO_THROW(parse_json(arrays(3), 3));
  try {
    parse_json(arrays(4), 3);
    FAIL() << "no error";
  } catch (const JsonNestingError& error) {
    EXPECT_EQ(error.max_nesting(), 3);
    EXPECT_STREQ(error.what(), "JSON nested deeper than 3 levels");
  }
}

TEST(JsonParse, KeepsTheOrderOfKeys) {
  EXPECT_EQ(parse_json(R"({"b": 1, "a": {"d": 2, "c": 3}})").dump(), R"({"b":1,"a":{"d":2,"c":3}})");
}

TEST(JsonParse, ARepeatedKeyKeepsItsFirstPlaceAndItsLastValue) {
  const std::string text = R"({"b": 1, "a": {"d": 2, "c": 3, "d": 4}, "b": 5})";
  // Both the outer "b" and the inner "d" repeat, so the rule is checked at each depth, and the
  // library's own parser has to agree.
  for (const Json& read : {parse_json(text), parse_json_or_discarded(text), Json::parse(text)}) {
    EXPECT_EQ(read.dump(), R"({"b":5,"a":{"d":4,"c":3}})");
  }
}

}  // namespace
}  // namespace rirorer::core
