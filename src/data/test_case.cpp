/*
 * Converts test cases to and from JSON and renders a list of them as an indented listing. Reading,
 * writing and the text form share one private field table, and reading adds a fallback key on top
 * of it. The record may lack a description or steps; the listing insists on both.
 */
#include "data/test_case.hpp"

#include <ostream>

#include "support/core/json_map.hpp"

namespace rirorer::data {
namespace {

const core::JsonFields<TestCase>& fields() {
  static const auto table = core::JsonFields<TestCase>("TestCase")
                                .field("description", &TestCase::description, {.required = true})
                                .field("steps", &TestCase::customSteps, {.name = "customSteps"})
                                .field("labels", &TestCase::labels);
  return table;
}

}  // namespace

core::Json TestCase::to_dict() const { return fields().write(*this); }

TestCase TestCase::from_dict(const core::Json& data) {
  if (!data.is_object()) throw core::InvalidValueError(std::string("Cannot read TestCase from a JSON ") + data.type_name());
  TestCase test_case;
  fields().read_into(test_case, data, core::Missing::Strict);
  // The field's own name is accepted as a second key for the steps; "steps"
  // wins when both are present.
  if (!data.contains("steps")) {
    // A null "steps" counts as present, so "customSteps" is then ignored.
    if (auto it = data.find("customSteps"); it != data.end())
      test_case.customSteps = core::decode_json<std::optional<std::string>>(*it);
  }
  return test_case;
}

std::string repr(const TestCase& test_case) { return fields().text(test_case); }

std::ostream& operator<<(std::ostream& os, const TestCase& test_case) { return os << repr(test_case); }

std::string generated_tests_text(const std::vector<TestCase>& test_cases) {
  std::string text = "Generated test cases:\n";
  for (const auto& test_case : test_cases) {
    // One incomplete test case fails the whole listing. An empty string is not incomplete: empty
    // steps give a line of two tabs.
    if (!test_case.description || !test_case.customSteps)
      throw core::InvalidValueError("A generated test case needs a description and steps: " + repr(test_case));
    text += "\t- " + *test_case.description + "\n";
    const std::string& steps = *test_case.customSteps;
    std::size_t start = 0;
    // Text after the last line feed is written too, even when empty. For "open\n", end is 4 and
    // start becomes 5, the size of the text, which substr accepts; the result is a line for "open"
    // and a line of two tabs.
    while (true) {
      const std::size_t end = steps.find('\n', start);
      text += "\t\t" + steps.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return text;
}

}  // namespace rirorer::data
