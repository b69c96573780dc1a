#pragma once
// The two plan files the coding agent writes into the agent work folder in
// the debug-and-plan step, and their strict readers:
//   debug_analysis.json        DebugAnalysis
//   implementation_plan.json   ImplementationPlan
//
// A file is read whole or refused whole. Refused: text that is not JSON, a
// top level that is no object, a missing required key, null where the key's
// type has none, a value of the wrong JSON type (a number or boolean where a
// string belongs, a string where an array belongs), an enumeration text
// outside its values (case counts), and any key a record does not list, at
// any depth. Nothing else is checked: empty strings and arrays, timestamps
// and ids of any form are accepted. The refusal is one text that names the
// key's path (keys joined by dots, [i] after an array's key) and the fault.
//
// Absent and null give the same empty optional; a key with an empty-array
// default comes out empty, not absent.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/core/enum_text.hpp"

namespace rirorer::services::claudecode {

enum class SideEffect { TEST_EXECUTION, PERSISTENCE, PROMPT_RENDERING, NETWORK_CALL, NONE };
enum class RuntimeSemantics { FULL_RUNTIME, CONTEXT_ONLY };
enum class ChangeSubjectKind { TYPE, FUNCTION, METHOD, CONSTANT, ENUM_VALUE, ROUTE, CONFIG_KEY, CLI_FLAG, FIELD, OTHER };
enum class ChangeIntent { MANDATORY_PROPAGATION, OPTIONAL_PROPAGATION, SILENT_RISK };
enum class FixClassification { WRONG_VALUE, WRONG_STRUCTURE, MISSING_FEATURE };
enum class TestStrategy { TDD, MANUAL, NOT_APPLICABLE };
enum class PlannedChangeCategory { FIX, FEATURE, TEST, TEST_SETUP, REFACTOR };
enum class PlannedChangeStatus { PENDING, DONE };
enum class TestType { UNIT, INTEGRATION, REGRESSION };

// The side effects that satisfy "full-runtime": every value but "none", in order.
inline constexpr SideEffect TERMINAL_SIDE_EFFECT_VALUES[] = {SideEffect::TEST_EXECUTION, SideEffect::PERSISTENCE,
                                                             SideEffect::PROMPT_RENDERING, SideEffect::NETWORK_CALL};
inline constexpr RuntimeSemantics RUNTIME_SEMANTICS_VALUES[] = {RuntimeSemantics::FULL_RUNTIME,
                                                                RuntimeSemantics::CONTEXT_ONLY};
inline constexpr ChangeIntent CHANGE_INTENT_VALUES[] = {ChangeIntent::MANDATORY_PROPAGATION,
                                                        ChangeIntent::OPTIONAL_PROPAGATION, ChangeIntent::SILENT_RISK};
inline constexpr ChangeSubjectKind CHANGE_SUBJECT_KIND_VALUES[] = {
    ChangeSubjectKind::TYPE,     ChangeSubjectKind::FUNCTION,   ChangeSubjectKind::METHOD,
    ChangeSubjectKind::CONSTANT, ChangeSubjectKind::ENUM_VALUE, ChangeSubjectKind::ROUTE,
    ChangeSubjectKind::CONFIG_KEY, ChangeSubjectKind::CLI_FLAG, ChangeSubjectKind::FIELD,
    ChangeSubjectKind::OTHER};

// A symbol in a consumer repository that touches the change subject.
struct ConsumerSymbol {
  std::string file;
  std::string symbol;
  std::string behavior;
  SideEffect side_effect = SideEffect::NONE;
  bool needs_change = false;
  std::optional<std::string> verified_by;  // plan lint asks for it when needs_change is false
};

// One consumer repository of a change subject.
struct CrossRepoConsumerEntry {
  std::string repo;
  RuntimeSemantics runtime_semantics = RuntimeSemantics::FULL_RUNTIME;
  std::string verified_by;  // required, never null
  std::vector<ConsumerSymbol> consumer_symbols;
};

// An in-scope repository left out of the plan for one change subject.
struct ExcludedRepo {
  std::string repo;
  std::string reason;
};

// A symbol, type or contract whose change crosses repository boundaries.
struct CrossRepoConsumer {
  std::string change_subject;
  ChangeSubjectKind change_subject_kind = ChangeSubjectKind::OTHER;
  ChangeIntent change_intent = ChangeIntent::MANDATORY_PROPAGATION;
  std::vector<std::string> found_in;
  std::vector<std::string> carrier_types;
  std::vector<CrossRepoConsumerEntry> missing_in;
  std::vector<ExcludedRepo> excluded_repos;
};

// One link from the failure's evidence to the code; `line` is text.
struct EvidenceTraceEntry {
  std::string file;
  std::string line;
  std::string evidence;
};

struct DebugAnalysis {
  std::string created_at;
  FixClassification fix_classification = FixClassification::WRONG_VALUE;
  std::string root_cause;
  std::vector<EvidenceTraceEntry> evidence_to_code_trace;
  std::vector<std::string> preservation_boundary;
  std::vector<CrossRepoConsumer> cross_repo_consumers;
  std::string details_markdown;
};

struct TestSpec {
  std::string file;
  TestType type = TestType::UNIT;
  std::vector<std::string> cases;
  std::string command;
};

struct PlannedChange {
  std::string id;
  PlannedChangeCategory category = PlannedChangeCategory::FIX;
  std::vector<std::string> files;
  std::string modification;
  std::string rationale;
  std::optional<std::vector<TestSpec>> tests;
  std::optional<std::vector<std::string>> paired_with;
  PlannedChangeStatus status = PlannedChangeStatus::PENDING;
};

struct ManualTestSuggestion {
  std::string file;
  std::string framework;
  std::string assertion;
};

struct ImplementationPlan {
  std::string created_at;
  std::string summary;
  TestStrategy test_strategy = TestStrategy::NOT_APPLICABLE;
  std::vector<PlannedChange> planned_changes;
  std::optional<std::string> user_context_summary;
  std::optional<std::string> iteration_request;
  std::optional<std::vector<ManualTestSuggestion>> manual_test_suggestions;
  std::optional<std::vector<std::string>> risks;
};

// The record, or the one text that says why the file was refused.
template <class Record>
struct SchemaReadResult {
  std::optional<Record> record;
  std::string error;  // empty when read
};

// `json_text` is the file's whole text, decoded as UTF-8.
SchemaReadResult<DebugAnalysis> read_debug_analysis(std::string_view json_text);
SchemaReadResult<ImplementationPlan> read_implementation_plan(std::string_view json_text);

}  // namespace rirorer::services::claudecode

#define RIRORER_SCHEMA_ENUM(Enum, ...)                                                    \
  template <>                                                                            \
  struct rirorer::core::EnumTable<rirorer::services::claudecode::Enum> {                  \
    using E = rirorer::services::claudecode::Enum;                                       \
    static constexpr std::string_view type_name = #Enum;                                 \
    static constexpr EnumEntry<E> entries[] = {__VA_ARGS__};                             \
  }

RIRORER_SCHEMA_ENUM(SideEffect, {E::TEST_EXECUTION, "TEST_EXECUTION", "test_execution"},
                    {E::PERSISTENCE, "PERSISTENCE", "persistence"},
                    {E::PROMPT_RENDERING, "PROMPT_RENDERING", "prompt_rendering"},
                    {E::NETWORK_CALL, "NETWORK_CALL", "network_call"}, {E::NONE, "NONE", "none"});
RIRORER_SCHEMA_ENUM(RuntimeSemantics, {E::FULL_RUNTIME, "FULL_RUNTIME", "full-runtime"},
                    {E::CONTEXT_ONLY, "CONTEXT_ONLY", "context-only"});
RIRORER_SCHEMA_ENUM(ChangeSubjectKind, {E::TYPE, "TYPE", "type"}, {E::FUNCTION, "FUNCTION", "function"},
                    {E::METHOD, "METHOD", "method"}, {E::CONSTANT, "CONSTANT", "constant"},
                    {E::ENUM_VALUE, "ENUM_VALUE", "enum_value"}, {E::ROUTE, "ROUTE", "route"},
                    {E::CONFIG_KEY, "CONFIG_KEY", "config_key"}, {E::CLI_FLAG, "CLI_FLAG", "cli_flag"},
                    {E::FIELD, "FIELD", "field"}, {E::OTHER, "OTHER", "other"});
RIRORER_SCHEMA_ENUM(ChangeIntent, {E::MANDATORY_PROPAGATION, "MANDATORY_PROPAGATION", "mandatory_propagation"},
                    {E::OPTIONAL_PROPAGATION, "OPTIONAL_PROPAGATION", "optional_propagation"},
                    {E::SILENT_RISK, "SILENT_RISK", "silent_risk"});
RIRORER_SCHEMA_ENUM(FixClassification, {E::WRONG_VALUE, "WRONG_VALUE", "wrong_value"},
                    {E::WRONG_STRUCTURE, "WRONG_STRUCTURE", "wrong_structure"},
                    {E::MISSING_FEATURE, "MISSING_FEATURE", "missing_feature"});
RIRORER_SCHEMA_ENUM(TestStrategy, {E::TDD, "TDD", "tdd"}, {E::MANUAL, "MANUAL", "manual"},
                    {E::NOT_APPLICABLE, "NOT_APPLICABLE", "not_applicable"});
RIRORER_SCHEMA_ENUM(PlannedChangeCategory, {E::FIX, "FIX", "fix"}, {E::FEATURE, "FEATURE", "feature"},
                    {E::TEST, "TEST", "test"}, {E::TEST_SETUP, "TEST_SETUP", "test-setup"},
                    {E::REFACTOR, "REFACTOR", "refactor"});
RIRORER_SCHEMA_ENUM(PlannedChangeStatus, {E::PENDING, "PENDING", "pending"}, {E::DONE, "DONE", "done"});
RIRORER_SCHEMA_ENUM(TestType, {E::UNIT, "UNIT", "unit"}, {E::INTEGRATION, "INTEGRATION", "integration"},
                    {E::REGRESSION, "REGRESSION", "regression"});

#undef RIRORER_SCHEMA_ENUM
