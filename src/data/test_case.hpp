#pragma once
// A test case in the platform's plain-language form: a one-line description,
// the steps one per line, and optional labels.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "support/core/json_fwd.hpp"

namespace rirorer::data {

struct TestCase {
  std::optional<std::string> description;  // required when read
  std::optional<std::string> customSteps;  // JSON key "steps"
  std::optional<std::vector<std::string>> labels;

  // "description", "steps", "labels", always all three, null as null.
  core::Json to_dict() const;
  // "description" must be present (an InvalidValueError otherwise); the steps
  // come from "steps", or from "customSteps" when "steps" is absent; values
  // as they come, null as null, other keys ignored.
  static TestCase from_dict(const core::Json& data);
  bool operator==(const TestCase&) const = default;
};

std::string repr(const TestCase& test_case);
std::ostream& operator<<(std::ostream& os, const TestCase& test_case);

// The listing of generated test cases under a heading line: per test case
// its description as a list item behind one tab, then each line of its
// steps (split at line feeds only) behind two tabs; every line ends with a
// line feed.
// Throws InvalidValueError for a test case without description or steps.
std::string generated_tests_text(const std::vector<TestCase>& test_cases);

}  // namespace rirorer::data
