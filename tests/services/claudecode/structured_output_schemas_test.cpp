#include "services/claudecode/structured_output_schemas.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/core/json_value.hpp"

namespace rirorer::services::claudecode {
namespace {

using core::Json;

Json with(Json doc, const std::string& key, Json value) {
  doc[key] = std::move(value);
  return doc;
}

Json without(Json doc, const std::string& key) {
  doc.erase(key);
  return doc;
}

Json minimal_analysis() {
  return {{"created_at", "yesterday"}, {"fix_classification", "wrong_value"}, {"root_cause", ""},
          {"details_markdown", "# x"}};
}

Json symbol() {
  return {{"file", "a.py"}, {"symbol", "f"}, {"behavior", "b"}, {"side_effect", "none"}, {"needs_change", false}};
}

Json consumer(Json entry) {
  return {{"change_subject", "Evt"},
          {"change_subject_kind", "type"},
          {"change_intent", "silent_risk"},
          {"missing_in", Json::array({std::move(entry)})}};
}

Json entry(Json symbol_value) {
  return {{"repo", "org/api"},
          {"runtime_semantics", "full-runtime"},
          {"verified_by", "a.py:3"},
          {"consumer_symbols", Json::array({std::move(symbol_value)})}};
}


Json change() {
  return {{"id", "x"}, {"category", "test-setup"}, {"files", Json::array()}, {"modification", "m"}, {"rationale", "r"}};
}

Json plan_with_change(Json change_value) {
  return {{"created_at", "t"},
          {"summary", "s"},
          {"test_strategy", "tdd"},
          {"planned_changes", Json::array({std::move(change_value)})}};
}


struct SchemaCase {
  std::string name;
  bool plan;             // implementation_plan.json, else debug_analysis.json
  std::string text;      // the file's text
  std::string refusal;   // empty: valid
};
void PrintTo(const SchemaCase& c, std::ostream* os) { *os << c.name; }

SchemaCase analysis(std::string name, const Json& doc, std::string refusal = "") {
  return {std::move(name), false, doc.dump(), std::move(refusal)};
}
SchemaCase plan(std::string name, const Json& doc, std::string refusal = "") {
  return {std::move(name), true, doc.dump(), std::move(refusal)};
}

class SchemaTest : public ::testing::TestWithParam<SchemaCase> {};

TEST_P(SchemaTest, ReadsOrRefusesNamingTheKey) {
  const SchemaCase& c = GetParam();
  const std::string error =
      c.plan ? read_implementation_plan(c.text).error : read_debug_analysis(c.text).error;
  if (c.refusal.empty())
    EXPECT_EQ(error, "");
  else
    EXPECT_THAT(error, ::testing::StartsWith(c.refusal));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SchemaTest,
    ::testing::Values(
        analysis("empty_object", Json::object(), "created_at: required key missing"),
        analysis("four_required_keys", minimal_analysis()),
        SchemaCase{"not_json", false, "{\"created_at\": ", "not valid JSON: "},
        SchemaCase{"top_level_array", false, "[]", "(top level): expected an object, got array"},
        analysis("extra_key_three_levels_down",
                 with(minimal_analysis(), "cross_repo_consumers", Json::array({consumer(entry(with(symbol(), "note", "x")))})),
                 "cross_repo_consumers[0].missing_in[0].consumer_symbols[0].note: unexpected key"),
        analysis("symbol_without_verified_by_while_unchanged",
                 with(minimal_analysis(), "cross_repo_consumers", Json::array({consumer(entry(symbol()))}))),
        analysis("entry_without_verified_by",
                 with(minimal_analysis(), "cross_repo_consumers",
                               Json::array({consumer(without(entry(symbol()), "verified_by"))})),
                 "cross_repo_consumers[0].missing_in[0].verified_by: required key missing"),
        analysis("entry_verified_by_null",
                 with(minimal_analysis(), "cross_repo_consumers",
                               Json::array({consumer(with(entry(symbol()), "verified_by", nullptr))})),
                 "cross_repo_consumers[0].missing_in[0].verified_by: expected a string, got null"),
        analysis("runtime_semantics_with_underscore",
                 with(minimal_analysis(), "cross_repo_consumers",
                               Json::array({consumer(with(entry(symbol()), "runtime_semantics", "full_runtime"))})),
                 "cross_repo_consumers[0].missing_in[0].runtime_semantics: 'full_runtime' is not one of "
                 "'full-runtime', 'context-only'"),
        analysis("line_as_number",
                 with(minimal_analysis(), "evidence_to_code_trace",
                               Json::array({Json{{"file", "a"}, {"line", 12}, {"evidence", "e"}}})),
                 "evidence_to_code_trace[0].line: expected a string, got number"),
        analysis("line_as_text",
                 with(minimal_analysis(), "evidence_to_code_trace",
                               Json::array({Json{{"file", "a"}, {"line", "12"}, {"evidence", "e"}}}))),
        analysis("string_array_item_a_number", with(minimal_analysis(), "preservation_boundary", Json::array({1})),
                 "preservation_boundary[0]: expected a string, got number"),
        analysis("default_array_null", with(minimal_analysis(), "cross_repo_consumers", nullptr),
                 "cross_repo_consumers: expected an array, got null"),
        analysis("classification_capitalised", with(minimal_analysis(), "fix_classification", "Wrong_value"),
                 "fix_classification: 'Wrong_value' is not one of"),
        analysis("needs_change_as_text",
                 with(minimal_analysis(), "cross_repo_consumers",
                               Json::array({consumer(entry(with(symbol(), "needs_change", "false")))})),
                 "cross_repo_consumers[0].missing_in[0].consumer_symbols[0].needs_change: expected a boolean"),
        plan("no_planned_changes",
             Json{{"created_at", "t"}, {"summary", "s"}, {"test_strategy", "manual"}},
             "planned_changes: required key missing"),
        plan("empty_planned_changes",
             Json{{"created_at", "t"}, {"summary", "s"}, {"test_strategy", "manual"}, {"planned_changes", Json::array()}}),
        plan("status_null", plan_with_change(with(change(), "status", nullptr)),
             "planned_changes[0].status: expected a string, got null"),
        plan("status_capitalised", plan_with_change(with(change(), "status", "Done")),
             "planned_changes[0].status: 'Done' is not one of 'pending', 'done'"),
        plan("tests_null", plan_with_change(with(change(), "tests", nullptr))),
        plan("tests_empty", plan_with_change(with(change(), "tests", Json::array()))),
        plan("test_without_command",
             plan_with_change(with(change(), "tests", Json::array({Json{{"file", "t"}, {"type", "unit"}, {"cases", Json::array()}}}))),
             "planned_changes[0].tests[0].command: required key missing"),
        plan("files_a_single_string", plan_with_change(with(change(), "files", "a.py")),
             "planned_changes[0].files: expected an array, got string"),
        plan("risks_null_and_summary_null_fails",
             Json{{"created_at", "t"}, {"summary", nullptr}, {"test_strategy", "tdd"}, {"planned_changes", Json::array()}},
             "summary: expected a string, got null"),
        plan("extra_top_level_key",
             Json{{"created_at", "t"}, {"summary", "s"}, {"test_strategy", "tdd"}, {"planned_changes", Json::array()},
                  {"notes", "x"}},
             "notes: unexpected key")),
    [](const auto& info) { return info.param.name; });

TEST(Schemas, DefaultsAndNullsComeOutAsTheirRecordsSay) {
  auto read = read_debug_analysis(minimal_analysis().dump());
  ASSERT_TRUE(read.record) << read.error;
  EXPECT_TRUE(read.record->evidence_to_code_trace.empty());
  EXPECT_TRUE(read.record->preservation_boundary.empty());
  EXPECT_TRUE(read.record->cross_repo_consumers.empty());

  Json with_tests = with(change(), "tests", Json::array());
  Json doc = plan_with_change(change());
  doc["planned_changes"].push_back(with_tests);
  doc["risks"] = nullptr;
  auto plan = read_implementation_plan(doc.dump());
  ASSERT_TRUE(plan.record) << plan.error;
  const auto& changes = plan.record->planned_changes;
  EXPECT_EQ(changes[0].status, PlannedChangeStatus::PENDING);
  EXPECT_EQ(changes[0].category, PlannedChangeCategory::TEST_SETUP);
  EXPECT_FALSE(changes[0].tests.has_value());
  ASSERT_TRUE(changes[1].tests.has_value());
  EXPECT_TRUE(changes[1].tests->empty());
  EXPECT_FALSE(plan.record->risks.has_value());
}

TEST(Schemas, TerminalSideEffectsAreEveryValueButNone) {
  EXPECT_THAT(TERMINAL_SIDE_EFFECT_VALUES,
              ::testing::ElementsAre(SideEffect::TEST_EXECUTION, SideEffect::PERSISTENCE, SideEffect::PROMPT_RENDERING,
                                     SideEffect::NETWORK_CALL));
  auto read = read_debug_analysis(
      with(minimal_analysis(), "cross_repo_consumers", Json::array({consumer(entry(symbol()))})).dump());
  ASSERT_TRUE(read.record) << read.error;
  EXPECT_EQ(read.record->cross_repo_consumers[0].missing_in[0].consumer_symbols[0].side_effect, SideEffect::NONE);
}

}  // namespace
}  // namespace rirorer::services::claudecode
