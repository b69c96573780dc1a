/*
 * Asks the reviewer model for its verdict as JSON and turns the answer into a checked value. The
 * schema's allowed phases and the reading of "next" both rest on the same enum table. parse tries
 * the whole text first and a fenced body second, then checks the fields one after the other, so
 * the first fault met is the one thrown.
 */
#include "workflow/node_action/agent/changes_review_parser.hpp"

#include <optional>
#include <string>

#include "support/core/errors.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::workflow::node_action {

namespace {

using ReviewJson = core::Json;

constexpr std::string_view kReviewFence = "```";

ReviewJson changes_review_schema() {
  ReviewJson next_values = ReviewJson::array();
  for (const auto& entry : core::EnumTable<PhasesAfterReview>::entries) next_values.push_back(entry.text);
  ReviewJson schema = ReviewJson::object();
  schema["title"] = "ChangesReview";
  schema["type"] = "object";
  schema["properties"]["feedback"] = {
      {"title", "Feedback"}, {"description", "The feedback for the changes"}, {"type", "string"}};
  schema["properties"]["next"] = {
      {"title", "Next"}, {"description", "Select the next phase to go"}, {"type", "string"}, {"enum", next_values}};
  schema["required"] = {"feedback", "next"};
  return schema;
}

[[noreturn]] void invalid_review(const std::string& reason) {
  throw core::InvalidValueError("Invalid ChangesReview: " + reason);
}

// The text between the first fence (after its optional "json" and the rest
// of that line) and the next one, or the end of the answer.
std::optional<std::string_view> first_fence_body(std::string_view text) {
  const std::size_t open = text.find(kReviewFence);
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(open + kReviewFence.size());
  // Only a lower-case "json" is cut. Another tag, such as "JSON", stays at the head of the body,
  // which then fails to parse.
  if (rest.starts_with("json")) rest.remove_prefix(4);
  // The first line goes only when it is blank: "```json\n{..}" loses its line break, while
  // "```{..}```" on one line keeps its text.
  const std::size_t line_end = rest.find('\n');
  if (line_end != std::string_view::npos && core::py_strip(rest.substr(0, line_end)).empty())
    rest.remove_prefix(line_end + 1);
  // Without a closing fence, find gives npos and substr takes all that is left. The view points
  // into the caller's text.
  return rest.substr(0, rest.find(kReviewFence));
}

// Arrays and bare values are refused too, since parse looks its fields up by key.
std::optional<ReviewJson> json_object_in(std::string_view text) {
  ReviewJson value = core::parse_json_or_discarded(text);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

}  // namespace

std::string ChangesReviewParser::format_instructions() const {
  return "Answer with a single JSON object, and nothing else, that conforms to this JSON schema:\n" +
         changes_review_schema().dump(2);
}

ChangesReview ChangesReviewParser::parse(std::string_view text) const {
  std::optional<ReviewJson> object = json_object_in(text);
  if (!object) {
    if (const auto body = first_fence_body(text)) object = json_object_in(*body);
  }
  if (!object) invalid_review("the answer holds no JSON object");
  const auto feedback = object->find("feedback");
  if (feedback == object->end()) invalid_review("field 'feedback' is missing");
  if (!feedback->is_string()) invalid_review("field 'feedback' is not a text");
  const auto next = object->find("next");
  if (next == object->end()) invalid_review("field 'next' is missing");
  // A "next" that is no text, such as 3 or null, becomes nullopt and ends in the same error as an
  // unknown name.
  const std::optional<PhasesAfterReview> phase =
      next->is_string() ? core::try_from_text<PhasesAfterReview>(next->get<std::string>()) : std::nullopt;
  if (!phase) {
    // These names are written by hand, not taken from the table, so a new phase has to be added
    // here as well.
    invalid_review("field 'next' must be 'REVIEW_MORE_FILES', 'GENERATE_NEW_CHANGES' or 'APPROVE', got " +
                   next->dump());
  }
  return ChangesReview{feedback->get<std::string>(), *phase};
}

}  // namespace rirorer::workflow::node_action
