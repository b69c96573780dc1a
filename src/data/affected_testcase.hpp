#pragma once
// A test case that an error affected, the steps its run executed with the
// failing one flagged, and the page each step ran on.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "support/core/json_fwd.hpp"

namespace rirorer::data {

// The page a step ran on.
struct Meta {
  std::optional<std::string> url;
  std::optional<std::string> title;

  static Meta from_dict(const core::Json& data, bool infer_missing = false);
  core::Json to_dict() const;
  static const core::JsonFields<Meta>& json_fields();
  bool operator==(const Meta&) const = default;
};

// One executed step of an affected test case.
struct Step {
  std::optional<std::string> stepDescription = std::string();
  std::optional<std::int64_t> stepNumber = 0;
  // Address of a ZIP of the page source captured at the step.
  std::optional<std::string> originalScreenSourcePath = std::string();
  std::optional<std::string> screenshotPath;
  std::optional<Meta> meta;
  std::optional<bool> failingStep = false;  // null counts as not flagged
  // Local copy of the screenshot, set by the screenshots collector. Never
  // part of the JSON form.
  std::optional<std::string> downloaded_screenshot_path;

  static Step from_dict(const core::Json& data, bool infer_missing = false);
  core::Json to_dict() const;
  static const core::JsonFields<Step>& json_fields();
  bool operator==(const Step&) const = default;
};

struct AffectedTestCase {
  std::optional<std::string> name;  // required
  std::optional<std::string> uuid;  // errors are matched to the task's test cases by it
  std::optional<std::string> runUuid;
  std::optional<std::string> steps;  // the test case's own steps as one text
  std::optional<std::vector<Step>> stepsToReproduce = std::vector<Step>();

  static AffectedTestCase from_dict(const core::Json& data, bool infer_missing = false);
  core::Json to_dict() const;
  static const core::JsonFields<AffectedTestCase>& json_fields();
  bool operator==(const AffectedTestCase&) const = default;
};

// The screenshot and page source downloaded for a test case's failing step,
// for the prompts. No JSON form.
struct ScreenshotDetail {
  std::string test_case_name;
  std::string failing_step_description;
  std::optional<std::string> path;             // the downloaded image
  std::optional<std::string> page_source_dir;  // where the page-source archive was extracted

  bool operator==(const ScreenshotDetail&) const = default;
};

std::string repr(const Meta& meta);
std::string repr(const Step& step);
std::string repr(const AffectedTestCase& test_case);
std::string repr(const ScreenshotDetail& detail);
std::ostream& operator<<(std::ostream& os, const Step& step);
std::ostream& operator<<(std::ostream& os, const AffectedTestCase& test_case);

// The first step flagged failingStep; else the last step; else none (also for
// a null test case, which is logged at debug).
const Step* find_failing_step(const AffectedTestCase* test_case);
Step* find_failing_step(AffectedTestCase* test_case);

}  // namespace rirorer::data
