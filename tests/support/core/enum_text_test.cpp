/*
 * Checks the conversion between enum members, their names and their texts, which is driven by one
 * EnumTable specialization per enum. The try_ lookups answer an unknown input with nullopt, while
 * from_text and to_text throw InvalidValueError. Strategy has a type name plus comparison and
 * stream operators; Shade has bare entries and so shows the defaults. The specializations must
 * come before the first lookup that uses them, because the compiler picks the table when it
 * instantiates the lookup.
 */
#include "support/core/enum_text.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace enum_text_test {

enum class Strategy { AMEND, CREATE_NEW };
enum class Shade { LIGHT, DARK };  // no type_name in its table

}  // namespace enum_text_test

// Written at global scope because a specialization cannot be placed in enum_text_test, which does
// not enclose rirorer::core. Each entry holds the member, its name and its text; the two strings
// differ completely, so a lookup in the wrong column fails the tests.
template <>
struct rirorer::core::EnumTable<enum_text_test::Strategy> {
  static constexpr std::string_view type_name = "Strategy";
  static constexpr EnumEntry<enum_text_test::Strategy> entries[] = {
      {enum_text_test::Strategy::AMEND, "AMEND", "ALL_CHANGES_IN_ONE_COMMIT"},
      {enum_text_test::Strategy::CREATE_NEW, "CREATE_NEW", "NEW_COMMIT_ON_EVERY_CHANGE_REQUEST"}};
};

template <>
struct rirorer::core::EnumTable<enum_text_test::Shade> {
  static constexpr EnumEntry<enum_text_test::Shade> entries[] = {{enum_text_test::Shade::LIGHT, "LIGHT", "light"},
                                                                 {enum_text_test::Shade::DARK, "DARK", "dark"}};
};

namespace enum_text_test {
// Expanded in the namespace of the enum, where argument-dependent lookup finds the operators from
// the tests in rirorer::core.
RIRORER_ENUM_EQUALS_TEXT(Strategy);
RIRORER_ENUM_OSTREAM(Strategy);
}  // namespace enum_text_test

namespace rirorer::core {
namespace {

using enum_text_test::Shade;
using enum_text_test::Strategy;

// Breaks the build rather than a test run if to_text or the table stops being usable in constant
// expressions.
static_assert(to_text(Strategy::AMEND) == "ALL_CHANGES_IN_ONE_COMMIT", "lookups work at compile time");

TEST(EnumTextTest, NamesAndTextsAreSeparate) {
  EXPECT_EQ(enum_name(Strategy::CREATE_NEW), "CREATE_NEW");
  EXPECT_EQ(to_text(Strategy::CREATE_NEW), "NEW_COMMIT_ON_EVERY_CHANGE_REQUEST");
  EXPECT_EQ(try_from_text<Strategy>("NEW_COMMIT_ON_EVERY_CHANGE_REQUEST"), Strategy::CREATE_NEW);
  EXPECT_EQ(try_from_name<Strategy>("CREATE_NEW"), Strategy::CREATE_NEW);
  // A name is not a text and the other way round.
  EXPECT_EQ(try_from_text<Strategy>("CREATE_NEW"), std::nullopt);
  EXPECT_EQ(try_from_name<Strategy>("NEW_COMMIT_ON_EVERY_CHANGE_REQUEST"), std::nullopt);
}

// Case and surrounding blanks count, and an empty text matches no entry.
TEST(EnumTextTest, TryFromTextIsExact) {
  EXPECT_EQ(try_from_text<Shade>("dark"), Shade::DARK);
  EXPECT_EQ(try_from_text<Shade>("Dark"), std::nullopt);
  EXPECT_EQ(try_from_text<Shade>(" dark"), std::nullopt);
  EXPECT_EQ(try_from_text<Shade>(""), std::nullopt);
}

struct StrictCase {
  std::string text;
  std::string message;
  friend std::ostream& operator<<(std::ostream& os, const StrictCase& c) { return os << c.text; }
};

class StrictFromTextTest : public ::testing::TestWithParam<StrictCase> {};

TEST_P(StrictFromTextTest, ThrowsWithPythonMessage) {
  try {
    from_text<Strategy>(GetParam().text);
    // Without this, a from_text that returned normally would let the test pass.
    FAIL() << "no error";
  } catch (const InvalidValueError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// "AMEND" is refused because it is a name, not a text. The message quotes the input as Python's
// repr does: single quotes, but double quotes once the text holds an apostrophe.
INSTANTIATE_TEST_SUITE_P(
    Unknown, StrictFromTextTest,
    ::testing::Values(StrictCase{"AMEND", "'AMEND' is not a valid Strategy"},
                      StrictCase{"all_changes_in_one_commit", "'all_changes_in_one_commit' is not a valid Strategy"},
                      StrictCase{"", "'' is not a valid Strategy"},
                      StrictCase{"it's", "\"it's\" is not a valid Strategy"}));

TEST(EnumTextTest, StrictFromTextAcceptsTheText) {
  EXPECT_EQ(from_text<Strategy>("ALL_CHANGES_IN_ONE_COMMIT"), Strategy::AMEND);
}

TEST(EnumTextTest, TypeNameDefaultsToEnum) {
  EXPECT_EQ(enum_type_name<Shade>(), "enum");
  EXPECT_THROW(from_text<Shade>("grey"), InvalidValueError);
}

TEST(EnumTextTest, MembersInTableOrder) {
  EXPECT_EQ(enum_members<Strategy>(), (std::vector<Strategy>{Strategy::AMEND, Strategy::CREATE_NEW}));
}

TEST(EnumTextTest, MemberOutsideTheTableIsInvalid) {
  // The cast is well defined, since a scoped enum has int as its underlying type, so a value
  // without an entry can reach to_text.
  EXPECT_THROW(to_text(static_cast<Shade>(42)), InvalidValueError);
}

TEST(EnumTextTest, EqualsTextBothWays) {
  EXPECT_TRUE(Strategy::AMEND == "ALL_CHANGES_IN_ONE_COMMIT");
  EXPECT_TRUE("ALL_CHANGES_IN_ONE_COMMIT" == Strategy::AMEND);
  EXPECT_TRUE(Strategy::AMEND != std::string("AMEND"));
  // Comparing two members has to stay unambiguous beside the overloads that take text.
  EXPECT_TRUE(Strategy::AMEND == Strategy::AMEND);
}

TEST(EnumTextTest, StreamsAsText) {
  std::ostringstream out;
  out << Strategy::CREATE_NEW;
  EXPECT_EQ(out.str(), "NEW_COMMIT_ON_EVERY_CHANGE_REQUEST");
}

}  // namespace
}  // namespace rirorer::core
