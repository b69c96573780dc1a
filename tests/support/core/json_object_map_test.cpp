// core::Json's objects: equal only member for member in order, and found by
// key after any change.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/core/json_parse.hpp"

namespace rirorer::core {
namespace {

struct EqualityCase {
  const char* name;
  Json left;
  Json right;
  bool equal;
};

class JsonObjectEquality : public ::testing::TestWithParam<EqualityCase> {};

TEST_P(JsonObjectEquality, HoldsOnlyForTheSameMembersInTheSameOrder) {
  const EqualityCase& c = GetParam();
  EXPECT_EQ(c.left == c.right, c.equal);
  EXPECT_EQ(c.left != c.right, !c.equal);
  EXPECT_EQ(c.right == c.left, c.equal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonObjectEquality,
    ::testing::Values(
        EqualityCase{"SameMembersSameOrder", parse_json(R"({"a":1,"b":2})"), Json{{"a", 1}, {"b", 2}}, true},
        EqualityCase{"SameMembersOtherOrder", parse_json(R"({"a":1,"b":2})"), parse_json(R"({"b":2,"a":1})"), false},
        EqualityCase{"NestedInOtherOrder", parse_json(R"({"x":{"a":1,"b":2}})"), parse_json(R"({"x":{"b":2,"a":1}})"),
                     false},
        EqualityCase{"AMemberMore", parse_json(R"({"a":1})"), parse_json(R"({"a":1,"b":2})"), false},
        EqualityCase{"OtherValue", parse_json(R"({"a":1})"), parse_json(R"({"a":"1"})"), false},
        EqualityCase{"RepeatedKeyReadAsItsLastValue", parse_json(R"({"a":1,"b":2,"a":3})"),
                     parse_json(R"({"a":3,"b":2})"), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Erasing moves the later members up; each is still found by its key, and a
// value written through iteration is the one a lookup sees.
TEST(JsonObject, MembersAreFoundInOrderAfterErasesAndWrites) {
  Json object = Json::object();
  for (int member = 0; member < 1000; ++member) object["k" + std::to_string(member)] = member;
  object.erase(object.begin());
  object.erase("k500");
  object.erase(std::string_view("k999"));
  for (auto member = object.begin(); member != object.end(); ++member) *member = member->get<int>() * 2;
  object["k0"] = "again";

  std::vector<std::string> expected;
  for (int member = 1; member < 999; ++member) {
    if (member != 500) expected.push_back("k" + std::to_string(member));
  }
  expected.push_back("k0");
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  EXPECT_EQ(keys, expected);
  for (int member = 1; member < 999; ++member) {
    const std::string key = "k" + std::to_string(member);
    EXPECT_EQ(object.contains(key), member != 500) << key;
    if (member != 500) {
      EXPECT_EQ(object.at(key), member * 2) << key;
    }
  }
  EXPECT_EQ(object.find("k0"), std::prev(object.end()));
  EXPECT_FALSE(object.contains("k999"));
}

}  // namespace
}  // namespace rirorer::core
