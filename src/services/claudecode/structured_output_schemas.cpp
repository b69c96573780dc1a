/*
 * Turns JSON text into typed records, or into one message about the first fault found. Each record
 * has a reader function that builds a Fields over its JSON object, which checks the key set, and
 * then pulls the members out one by one; nested arrays call the reader of their element type with
 * a longer path. A fault at any depth is thrown as a Refusal and caught in read_file_text, so the
 * readers hold no error handling of their own. Adding a key means changing the struct, the
 * reader's key list and its return list together.
 */
#include "services/claudecode/structured_output_schemas.hpp"

#include <algorithm>
#include <initializer_list>

#include "support/core/json_parse.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::services::claudecode {

namespace {

using core::Json;

// Raised inside the readers; the entry points turn it into the result text.
struct Refusal {
  // Starts with the path of the faulty key and becomes the result's error text unchanged.
  std::string text;
};

// Never returns, which lets callers use the value straight after a failed check. An empty path
// stands for the document itself.
[[noreturn]] void refuse(const std::string& path, const std::string& what) {
  throw Refusal{(path.empty() ? std::string("(top level)") : path) + ": " + what};
}

std::string got(const Json& value) { return std::string("got ") + value.type_name(); }

// Governs only a missing key; a null that is present is refused under both values.
enum class Presence { Required, Optional };

// The keys of one record: refuses a non-object and unlisted keys, then reads
// each key by its type.
class Fields {
 public:
  // Keeps a reference to the value, so the JSON document must outlive this object. The key list is
  // used only during construction.
  Fields(const Json& value, std::string path, std::initializer_list<std::string_view> keys)
      : value_(value), path_(std::move(path)) {
    // Must come first, since the key loop and the later lookups rely on an object.
    if (!value.is_object()) refuse(path_, "expected an object, " + got(value));
    // Runs before any member is read, so a misspelt key is reported as unexpected rather than as
    // the missing key it was meant to be: {"repo": "a", "why": "b"} names "why", not "reason".
    for (const auto& [key, item] : value.items())
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) refuse(path_of(key), "unexpected key");
  }

  std::string path_of(std::string_view key) const {
    // Without a parent the key stands alone, so paths have no leading dot: "planned_changes", then
    // "planned_changes[0].id".
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  }

  std::string text(std::string_view key) const { return string_of(required(key), path_of(key)); }

  // Absent and null both give nullopt, but an empty string is a value and is kept.
  std::optional<std::string> nullable_text(std::string_view key) const {
    const Json* item = find(key);
    if (!item || item->is_null()) return std::nullopt;
    return string_of(*item, path_of(key));
  }

  bool flag(std::string_view key) const {
    const Json& item = required(key);
    if (!item.is_boolean()) refuse(path_of(key), "expected a boolean, " + got(item));
    return item.get<bool>();
  }

  template <class E>
  E choice(std::string_view key) const {
    return choice_of<E>(required(key), path_of(key));
  }

  template <class E>
  E choice_or(std::string_view key, E fallback) const {
    // Only an absent key takes the fallback; null or an unknown text is refused.
    const Json* item = find(key);
    if (!item) return fallback;
    return choice_of<E>(*item, path_of(key));
  }

  std::vector<std::string> texts(std::string_view key, Presence presence) const {
    return records<std::string>(key, presence, &string_of);
  }

  std::optional<std::vector<std::string>> nullable_texts(std::string_view key) const {
    return nullable_records<std::string>(key, &string_of);
  }

  template <class T, class Read>
  std::vector<T> records(std::string_view key, Presence presence, Read read) const {
    // For a required key, required throws instead of giving null, so the test below concerns
    // optional keys only.
    const Json* item = presence == Presence::Required ? &required(key) : find(key);
    if (!item) return {};
    return array_of<T>(*item, path_of(key), read);
  }

  template <class T, class Read>
  std::optional<std::vector<T>> nullable_records(std::string_view key, Read read) const {
    // Unlike records, this keeps "not given" apart from "given but empty": [] yields an engaged
    // optional holding an empty vector.
    const Json* item = find(key);
    if (!item || item->is_null()) return std::nullopt;
    return array_of<T>(*item, path_of(key), read);
  }

 private:
  const Json* find(std::string_view key) const {
    // The pointer refers into the document and stays valid only as long as that does.
    auto it = value_.find(std::string(key));
    return it == value_.end() ? nullptr : &*it;
  }

  const Json& required(std::string_view key) const {
    const Json* item = find(key);
    if (!item) refuse(path_of(key), "required key missing");
    return *item;
  }

  static std::string string_of(const Json& item, const std::string& path) {
    if (!item.is_string()) refuse(path, "expected a string, " + got(item));
    return item.get<std::string>();
  }

  template <class E>
  static E choice_of(const Json& item, const std::string& path) {
    // Checking for a string first gives a number or null the type message instead of the list of
    // values.
    const std::string text = string_of(item, path);
    if (auto member = core::try_from_text<E>(text)) return *member;
    std::string values;
    // Lists the accepted texts in table order, so a wrong test_strategy ends with: is not one of
    // 'tdd', 'manual', 'not_applicable'.
    for (const auto& entry : core::EnumTable<E>::entries)
      values += (values.empty() ? "'" : ", '") + std::string(entry.text) + "'";
    refuse(path, "'" + text + "' is not one of " + values);
  }

  template <class T, class Read>
  static std::vector<T> array_of(const Json& item, const std::string& path, Read read) {
    if (!item.is_array()) refuse(path, "expected an array, " + got(item));
    std::vector<T> out;
    // The index goes into the path, so a bad second element is reported under "[1]". The first bad
    // element ends the whole read.
    for (std::size_t i = 0; i < item.size(); ++i) out.push_back(read(item[i], path + "[" + std::to_string(i) + "]"));
    return out;
  }

  const Json& value_;
  std::string path_;
};

// Like the readers below, fills the struct by position: the order here must match the member order
// in the header, and swapping two text members would still compile. Braced lists evaluate left to
// right, so when several keys are faulty the earliest one listed is reported.
ConsumerSymbol read_consumer_symbol(const Json& value, const std::string& path) {
  Fields f(value, path, {"file", "symbol", "behavior", "side_effect", "needs_change", "verified_by"});
  return {f.text("file"), f.text("symbol"), f.text("behavior"), f.choice<SideEffect>("side_effect"),
          f.flag("needs_change"), f.nullable_text("verified_by")};
}

CrossRepoConsumerEntry read_consumer_entry(const Json& value, const std::string& path) {
  Fields f(value, path, {"repo", "runtime_semantics", "verified_by", "consumer_symbols"});
  // verified_by must be a string here, while in a consumer symbol it may be null or absent.
  return {f.text("repo"), f.choice<RuntimeSemantics>("runtime_semantics"), f.text("verified_by"),
          f.records<ConsumerSymbol>("consumer_symbols", Presence::Optional, &read_consumer_symbol)};
}

ExcludedRepo read_excluded_repo(const Json& value, const std::string& path) {
  Fields f(value, path, {"repo", "reason"});
  return {f.text("repo"), f.text("reason")};
}

CrossRepoConsumer read_cross_repo_consumer(const Json& value, const std::string& path) {
  Fields f(value, path,
           {"change_subject", "change_subject_kind", "change_intent", "found_in", "carrier_types", "missing_in",
            "excluded_repos"});
  // The three leading keys are required; each list may be left out and is then empty, but null in
  // its place is refused.
  return {f.text("change_subject"),
          f.choice<ChangeSubjectKind>("change_subject_kind"),
          f.choice<ChangeIntent>("change_intent"),
          f.texts("found_in", Presence::Optional),
          f.texts("carrier_types", Presence::Optional),
          f.records<CrossRepoConsumerEntry>("missing_in", Presence::Optional, &read_consumer_entry),
          f.records<ExcludedRepo>("excluded_repos", Presence::Optional, &read_excluded_repo)};
}

EvidenceTraceEntry read_trace_entry(const Json& value, const std::string& path) {
  Fields f(value, path, {"file", "line", "evidence"});
  // The line must be JSON text: "42" is accepted, the number 42 is refused.
  return {f.text("file"), f.text("line"), f.text("evidence")};
}

DebugAnalysis read_debug_analysis_record(const Json& value) {
  // The empty path marks the top level, so nested paths begin with the key name.
  Fields f(value, "",
           {"created_at", "fix_classification", "root_cause", "evidence_to_code_trace", "preservation_boundary",
            "cross_repo_consumers", "details_markdown"});
  return {f.text("created_at"),
          f.choice<FixClassification>("fix_classification"),
          f.text("root_cause"),
          f.records<EvidenceTraceEntry>("evidence_to_code_trace", Presence::Optional, &read_trace_entry),
          f.texts("preservation_boundary", Presence::Optional),
          f.records<CrossRepoConsumer>("cross_repo_consumers", Presence::Optional, &read_cross_repo_consumer),
          f.text("details_markdown")};
}

TestSpec read_test_spec(const Json& value, const std::string& path) {
  Fields f(value, path, {"file", "type", "cases", "command"});
  // The cases key must be present, though an empty array satisfies it.
  return {f.text("file"), f.choice<TestType>("type"), f.texts("cases", Presence::Required), f.text("command")};
}

PlannedChange read_planned_change(const Json& value, const std::string& path) {
  Fields f(value, path, {"id", "category", "files", "modification", "rationale", "tests", "paired_with", "status"});
  // A change without a status is read as pending. Tests and paired_with stay empty optionals when
  // absent or null, so test for a value before using them.
  return {f.text("id"),
          f.choice<PlannedChangeCategory>("category"),
          f.texts("files", Presence::Required),
          f.text("modification"),
          f.text("rationale"),
          f.nullable_records<TestSpec>("tests", &read_test_spec),
          f.nullable_texts("paired_with"),
          f.choice_or<PlannedChangeStatus>("status", PlannedChangeStatus::PENDING)};
}

ManualTestSuggestion read_manual_test(const Json& value, const std::string& path) {
  Fields f(value, path, {"file", "framework", "assertion"});
  return {f.text("file"), f.text("framework"), f.text("assertion")};
}

ImplementationPlan read_implementation_plan_record(const Json& value) {
  Fields f(value, "",
           {"created_at", "summary", "test_strategy", "planned_changes", "user_context_summary",
            "iteration_request", "manual_test_suggestions", "risks"});
  // A plan must carry planned_changes, but [] is accepted; code using the plan cannot count on a
  // first element.
  return {f.text("created_at"),
          f.text("summary"),
          f.choice<TestStrategy>("test_strategy"),
          f.records<PlannedChange>("planned_changes", Presence::Required, &read_planned_change),
          f.nullable_text("user_context_summary"),
          f.nullable_text("iteration_request"),
          f.nullable_records<ManualTestSuggestion>("manual_test_suggestions", &read_manual_test),
          f.nullable_texts("risks")};
}

// Exactly one outcome is set on return: the record with an empty error, or an error with no
// record. Other exception types, such as running out of memory, pass through to the caller.
template <class Record, class Read>
SchemaReadResult<Record> read_file_text(std::string_view json_text, Read read) {
  SchemaReadResult<Record> result;
  Json document;
  try {
    document = core::parse_json(json_text);
  } catch (const Json::exception& e) {
    result.error = std::string("not valid JSON: ") + e.what();
    return result;
  }
  try {
    // Assigned only after the reader has finished, so a refusal halfway leaves no partly filled
    // record.
    result.record = read(document);
  } catch (const Refusal& refusal) {
    result.error = refusal.text;
  }
  return result;
}

}  // namespace

SchemaReadResult<DebugAnalysis> read_debug_analysis(std::string_view json_text) {
  // The explicit type fixes the record kind; the reader passed along must return that same type.
  return read_file_text<DebugAnalysis>(json_text, &read_debug_analysis_record);
}

SchemaReadResult<ImplementationPlan> read_implementation_plan(std::string_view json_text) {
  return read_file_text<ImplementationPlan>(json_text, &read_implementation_plan_record);
}

}  // namespace rirorer::services::claudecode
