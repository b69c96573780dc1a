/*
 * Checks how a compose service's dependencies are read from JSON and then queried, and which
 * defaults the service and build records start with. parse_depends_on turns either form of the
 * member into an ordered list of name and condition pairs; waits_on_healthy_service looks through
 * such a list for one exact condition. The two are tested apart, each with its own table, so the
 * second gets its pairs written out by hand.
 */
#include "utils/compose_model.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "utils/docker_compose_utils_detail.hpp"

namespace rirorer::utils {
namespace {

using Pairs = std::vector<ComposeDependency>;

struct DependsOnCase {
  const char* name;
  const char* raw;  // the member's JSON; "" for a missing member
  Pairs expected;
};
void PrintTo(const DependsOnCase& c, std::ostream* os) { *os << c.name; }

class ParseDependsOnTest : public ::testing::TestWithParam<DependsOnCase> {};

// Input of the wrong shape gives an empty list here and not an error.
TEST_P(ParseDependsOnTest, ReadsBothFormsAndNothingElse) {
  const std::string raw = GetParam().raw;
  // Parsing an empty string would throw, so a missing member is stood for by a default Json, which
  // is null. It therefore takes the same path as a written null.
  const core::Json value = raw.empty() ? core::Json() : core::Json::parse(raw);
  EXPECT_EQ(detail::parse_depends_on(value), GetParam().expected);
}

// A map gives its keys in document order and, from a value that is itself a map, the condition;
// restart is ignored. In every other case the condition is "", so {"db": "service_healthy"} yields
// db with no condition. List members become names: 7 gives "7", null gives "" and an object its
// compact JSON. Repeated names are not merged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDependsOnTest,
    ::testing::Values(
        DependsOnCase{"long_form_in_document_order",
                      R"({"db": {"condition": "service_healthy", "restart": true}, "cache": {}})",
                      {{"db", "service_healthy"}, {"cache", ""}}},
        DependsOnCase{"condition_read_only_from_a_map", R"({"db": "service_healthy", "cache": null, "queue": [1]})",
                      {{"db", ""}, {"cache", ""}, {"queue", ""}}},
        DependsOnCase{"short_form_in_list_order", R"(["db", "cache"])", {{"db", ""}, {"cache", ""}}},
        DependsOnCase{"a_name_twice_stays_twice", R"(["db", "db"])", {{"db", ""}, {"db", ""}}},
        DependsOnCase{"missing_member", "", {}}, DependsOnCase{"null", "null", {}},
        DependsOnCase{"text", R"("db")", {}}, DependsOnCase{"number", "3", {}},
        DependsOnCase{"empty_map", "{}", {}}, DependsOnCase{"empty_list", "[]", {}},
        DependsOnCase{"values_that_are_no_text_held_as_their_text", R"([7, null, {"a": 1}])",
                      {{"7", ""}, {"", ""}, {R"({"a":1})", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct HealthyCase {
  const char* name;
  Pairs depends_on;
  bool expected;
};
void PrintTo(const HealthyCase& c, std::ostream* os) { *os << c.name; }

class WaitsOnHealthyServiceTest : public ::testing::TestWithParam<HealthyCase> {};

TEST_P(WaitsOnHealthyServiceTest, TrueOnlyForTheExactCondition) {
  const ComposeService service{.name = "web", .depends_on = GetParam().depends_on};
  EXPECT_EQ(service.waits_on_healthy_service(), GetParam().expected);
}

// The comparison is exact, so another case or a trailing blank does not count. One matching
// dependency is enough, wherever it stands in the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitsOnHealthyServiceTest,
    ::testing::Values(HealthyCase{"no_dependencies", {}, false},
                      HealthyCase{"other_case", {{"db", "Service_Healthy"}}, false},
                      HealthyCase{"trailing_blank", {{"db", "service_healthy "}}, false},
                      HealthyCase{"started_only", {{"db", "service_started"}, {"cache", ""}}, false},
                      HealthyCase{"one_of_several_last", {{"db", ""}, {"cache", "service_healthy"}}, true},
                      HealthyCase{"one_of_several_first", {{"db", "service_healthy"}, {"cache", ""}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A service named alone has no build, image, folder or user, and no dependencies, so callers can
// set just the fields they need.
TEST(ComposeModelTest, RecordsBuiltByNameKeepTheirDefaults) {
  const ComposeService service{.name = "web"};
  EXPECT_EQ(service.build, std::nullopt);
  EXPECT_EQ(service.image, std::nullopt);
  EXPECT_EQ(service.working_dir, std::nullopt);
  EXPECT_EQ(service.user, std::nullopt);
  EXPECT_TRUE(service.depends_on.empty());

  ComposeBuild first;
  EXPECT_EQ(first.context, "");
  EXPECT_EQ(first.dockerfile, "Dockerfile");
  EXPECT_EQ(first.target, std::nullopt);
  EXPECT_EQ(first.image, std::nullopt);
  const ComposeBuild second;
  // Filling the arguments of one record must not show up in another, so each build needs a map of
  // its own. This entry is also the one thing that makes the two records unequal below.
  first.args["A"] = "1";
  EXPECT_TRUE(second.args.empty());
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace rirorer::utils
