/*
 * Reads and writes the affected test case records as JSON and text, and picks the step that counts
 * as the failing one. One field table per JSON record, built on first use, serves both forms, so a
 * new member must be entered there to appear in either. Reading turns the bool into a missing-key
 * mode and settles a null before the table is applied.
 */
#include "data/affected_testcase.hpp"

#include <ostream>

#include "data/json_support.hpp"
#include "data/record_text.hpp"
#include "support/core/json_map.hpp"
#include "support/logging/logging.hpp"

namespace rirorer::data {

const core::JsonFields<Meta>& Meta::json_fields() {
  static const auto fields = core::JsonFields<Meta>("Meta").field("url", &Meta::url).field("title", &Meta::title);
  return fields;
}

const core::JsonFields<Step>& Step::json_fields() {
  // downloaded_screenshot_path is local knowledge: in the text form only.
  static const auto fields = core::JsonFields<Step>("Step")
                                 .field("stepDescription", &Step::stepDescription)
                                 .field("stepNumber", &Step::stepNumber)
                                 .field("originalScreenSourcePath", &Step::originalScreenSourcePath)
                                 .field("screenshotPath", &Step::screenshotPath)
                                 .field("meta", &Step::meta)
                                 .field("failingStep", &Step::failingStep)
                                 .text_only("downloaded_screenshot_path", &Step::downloaded_screenshot_path);
  return fields;
}

// The keys equal the member names here, so no field needs a separate name. Only name is marked
// required.
const core::JsonFields<AffectedTestCase>& AffectedTestCase::json_fields() {
  using R = AffectedTestCase;
  static const auto fields = core::JsonFields<R>("AffectedTestCase")
                                 .field("name", &R::name, {.required = true})
                                 .field("uuid", &R::uuid)
                                 .field("runUuid", &R::runUuid)
                                 .field("steps", &R::steps)
                                 .field("stepsToReproduce", &R::stepsToReproduce);
  return fields;
}

// With infer_missing left at its default of false, a null throws an InvalidValueError naming Meta;
// with true, it reads like {}.
Meta Meta::from_dict(const core::Json& data, bool infer_missing) {
  const auto missing = detail::missing_mode(infer_missing);
  return core::from_dict<Meta>(detail::object_or_empty(data, missing, "Meta"), missing);
}
core::Json Meta::to_dict() const { return core::to_dict(*this); }

Step Step::from_dict(const core::Json& data, bool infer_missing) {
  const auto missing = detail::missing_mode(infer_missing);
  return core::from_dict<Step>(detail::object_or_empty(data, missing, "Step"), missing);
}
core::Json Step::to_dict() const { return core::to_dict(*this); }

AffectedTestCase AffectedTestCase::from_dict(const core::Json& data, bool infer_missing) {
  const auto missing = detail::missing_mode(infer_missing);
  return core::from_dict<AffectedTestCase>(detail::object_or_empty(data, missing, "AffectedTestCase"), missing);
}
core::Json AffectedTestCase::to_dict() const { return core::to_dict(*this); }

std::string repr(const Meta& meta) { return Meta::json_fields().text(meta); }
std::string repr(const Step& step) { return Step::json_fields().text(step); }
std::string repr(const AffectedTestCase& test_case) { return AffectedTestCase::json_fields().text(test_case); }

// Built by hand as this record has no field table: a new member shows up in the text only once it
// is added here.
std::string repr(const ScreenshotDetail& d) {
  return ReprFields("ScreenshotDetail")
      .add("test_case_name", d.test_case_name)
      .add("failing_step_description", d.failing_step_description)
      .add("path", d.path)
      .add("page_source_dir", d.page_source_dir)
      .str();
}

std::ostream& operator<<(std::ostream& os, const Step& step) { return os << repr(step); }
std::ostream& operator<<(std::ostream& os, const AffectedTestCase& test_case) { return os << repr(test_case); }

// The result points into the test case's own vector, so it lasts only until that vector is changed
// or the test case is destroyed.
Step* find_failing_step(AffectedTestCase* test_case) {
  if (test_case == nullptr) {
    logging::get_logger("rirorer.data.affected_testcase").debug("No test case provided to find failing step.");
    return nullptr;
  }
  // Covers both a null list and an empty one; back() below relies on at least one step.
  if (!test_case->stepsToReproduce || test_case->stepsToReproduce->empty()) return nullptr;
  // Flags of false, null, true, true give the third step: null counts as false and the first true
  // ends the search.
  for (Step& step : *test_case->stepsToReproduce)
    if (step.failingStep.value_or(false)) return &step;
  // Reached when no step is flagged; a caller who must know whether the step was really flagged
  // has to look at its failingStep.
  return &test_case->stepsToReproduce->back();
}

// The cast lets both overloads share one search. The other overload must therefore go on only
// reading the test case, as the object passed here may be truly const.
const Step* find_failing_step(const AffectedTestCase* test_case) {
  return find_failing_step(const_cast<AffectedTestCase*>(test_case));
}

}  // namespace rirorer::data
