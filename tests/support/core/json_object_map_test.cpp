// core::Json's objects: equal only member for member in order, and found by
// key after any change.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <future>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>

#include "support/core/json_object_map.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/keyed_string_hash.hpp"
#include "testing/get_within.hpp"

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

// Range erases, then lookups, writes and erases by key of every key the
// object had, each step compared with the same step on a plain vector of
// pairs: the members in order, each found where it is listed, the erased
// ones not at all.
//
// tsl's own range erase walks its buckets from the first, emptying those of
// the erased members and moving the later members' indexes down; emptying a
// bucket shifts the run of buckets after it back by one. Where that run
// wraps from the table's last bucket to its first, a member already visited
// in the first bucket is shifted into the last one and visited again: its
// index moves down twice, or it is taken for an erased member. Since the key
// hash differs from one process to the next, each row names its keys by
// their hash in this process so that every run meets that layout: the first
// erased member and the last member start at the last bucket, every other
// member in the table's first half, whose runs cannot reach the last bucket.
// The last member comes after the table's last growth, finds the last bucket
// taken and wraps to the first.
using Model = std::vector<std::pair<std::string, int>>;

struct RangeEraseCase {
  std::string name;
  int members;
  int from;  // the erased members' positions: [from, to)
  int to;
  bool through_the_map;  // JsonObjectMap::erase itself, else basic_json::erase
};

void PrintTo(const RangeEraseCase& c, std::ostream* os) { *os << c.name; }

// The buckets of the object's index once it holds that many members: tsl's
// growth depends on the count of members alone.
std::size_t bucket_count_for(int members) {
  tsl::ordered_map<int, int> table;
  for (int member = 0; member < members; ++member) table.emplace(member, member);
  return table.bucket_count();
}

// The members' keys in the layout above: "k<member>_<n>", n the first that
// puts the key's first bucket (its hash's low bits) where the layout wants it.
std::vector<std::string> wrapping_keys(const RangeEraseCase& c) {
  const std::size_t last_bucket = bucket_count_for(c.members) - 1;
  std::vector<std::string> keys;
  for (int member = 0; member < c.members; ++member) {
    const bool at_the_end = member == c.from || member == c.members - 1;
    for (int n = 0;; ++n) {
      std::string key = "k" + std::to_string(member) + "_" + std::to_string(n);
      const std::size_t bucket = keyed_string_hash(key) & last_bucket;
      if (at_the_end ? bucket == last_bucket : bucket <= last_bucket / 2) {
        keys.push_back(std::move(key));
        break;
      }
    }
  }
  return keys;
}

Model::iterator model_find(Model& model, const std::string& key) {
  return std::find_if(model.begin(), model.end(), [&](const auto& member) { return member.first == key; });
}

// The first way the object differs from the model, or nothing.
std::string difference(const Json& object, Model& model, const std::vector<std::string>& keys) {
  Model listed;
  for (const auto& [key, value] : object.items()) listed.emplace_back(key, value.get<int>());
  if (listed != model) return "listed members differ";
  for (const std::string& key : keys) {
    const auto expected = model_find(model, key);
    const auto found = object.find(key);
    if (expected == model.end()) {
      if (found != object.end() || object.contains(key)) return key + " is found, though erased";
    } else if (found == object.end()) {
      return key + " is listed but not found";
    } else if (std::distance(object.begin(), found) != expected - model.begin() || *found != expected->second) {
      return key + " is found elsewhere";
    }
  }
  return "";
}

// An index corrupted by an erase can make a later erase loop for ever; the
// thread running it cannot be stopped, so a row past the guard fails and
// ends the program.
template <class Steps>
void within_guard(const std::string& row, Steps steps) {
  auto done = std::async(std::launch::async, steps);
  rirorer::testing::get_within(done, std::chrono::seconds(30), row);
}

class JsonObjectRangeErase : public ::testing::TestWithParam<RangeEraseCase> {};

TEST_P(JsonObjectRangeErase, LeavesEveryKeyFoundOrGoneAsInAVectorOfPairs) {
  const RangeEraseCase& c = GetParam();
  const std::vector<std::string> keys = wrapping_keys(c);
  within_guard(c.name, [&] {
    Json object = Json::object();
    Model model;
    for (int member = 0; member < c.members; ++member) {
      object[keys[member]] = member;
      model.emplace_back(keys[member], member);
    }
    std::ptrdiff_t next_at = 0;
    if (c.through_the_map) {
      auto& map = object.get_ref<Json::object_t&>();
      next_at = map.erase(map.begin() + c.from, map.begin() + c.to) - map.begin();
    } else {
      next_at = std::distance(object.begin(),
                              object.erase(std::next(object.begin(), c.from), std::next(object.begin(), c.to)));
    }
    model.erase(model.begin() + c.from, model.begin() + c.to);
    EXPECT_EQ(next_at, c.from) << "the member after the erased ones";
    EXPECT_EQ(difference(object, model, keys), "") << "after the range erase";

    // An absent key erases nothing.
    for (int member = c.from; member < c.to; ++member) EXPECT_EQ(object.erase(keys[member]), 0u) << keys[member];
    EXPECT_EQ(difference(object, model, keys), "") << "after erasing the erased keys";

    // A remaining key is written in its place, an erased one at the end.
    for (int member = 0; member < c.members; ++member) {
      const std::string& key = keys[member];
      object[key] = 1000 + member;
      const auto at = model_find(model, key);
      if (at == model.end()) {
        model.emplace_back(key, 1000 + member);
      } else {
        at->second = 1000 + member;
      }
    }
    EXPECT_EQ(difference(object, model, keys), "") << "after writing every key";

    for (int member = 0; member < c.members; ++member) {
      const std::string& key = keys[member];
      EXPECT_EQ(object.erase(key), 1u) << key;
      model.erase(model_find(model, key));
      EXPECT_EQ(difference(object, model, keys), "") << "after erasing " << key;
    }
    EXPECT_TRUE(object.empty());
  });
}

std::vector<RangeEraseCase> range_erase_cases() {
  std::vector<RangeEraseCase> cases;
  for (const int members : {2, 10, 100}) {
    struct Range {
      const char* name;
      int from;
      int to;
    };
    std::vector<Range> ranges = {{"first", 0, 1}, {"last", members - 1, members}, {"all", 0, members},
                                 {"empty", members / 2, members / 2}};
    if (members > 2) ranges.push_back({"middle", members / 4, members - members / 4});
    for (const Range& range : ranges) {
      for (const bool through_the_map : {false, true}) {
        cases.push_back({std::string(range.name) + "_of_" + std::to_string(members) +
                             (through_the_map ? "_through_the_map" : "_through_json"),
                         members, range.from, range.to, through_the_map});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, JsonObjectRangeErase, ::testing::ValuesIn(range_erase_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::core
