// Reading the reviewer model's answer into a ChangesReview, and the format
// instructions that ask for it.
#include "workflow/node_action/agent/changes_review_parser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/core/errors.hpp"

namespace rirorer::workflow::node_action {
namespace {

// Gives model answers to changes_review_parser.parse and checks either the ChangesReview that
// comes back or the exact text of the refusal. One parameterized body serves both outcomes: a case
// that carries a review must parse to an equal one, and a case without a review must make parse
// throw core::InvalidValueError. A separate test looks at format_instructions(), the text that
// shows the model which JSON to write.
struct ReviewAnswerCase {
  std::string name;
  std::string answer;
  std::optional<ChangesReview> review;  // absent: refused
  std::string reason = {};              // the refusal's reason
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is shown by its name
// instead of a dump of its bytes.
void PrintTo(const ReviewAnswerCase& c, std::ostream* out) { *out << c.name; }

class ChangesReviewParseTest : public ::testing::TestWithParam<ReviewAnswerCase> {};

TEST_P(ChangesReviewParseTest, ReadsOrRefuses) {
  const auto& c = GetParam();
  if (c.review) {
    EXPECT_EQ(changes_review_parser.parse(c.answer), *c.review);
    return;
  }
  try {
    changes_review_parser.parse(c.answer);
    // Reached only if parse returned. The recorded failure is not an InvalidValueError, so it
    // cannot be mistaken for the expected refusal below.
    ADD_FAILURE() << "read without error";
  } catch (const core::InvalidValueError& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid ChangesReview: " + c.reason);
  }
}

// Text around a fenced object is ignored, and the fence needs neither a language nor a line break
// before its end. The phase name is case sensitive, and a list is refused even when it holds a
// valid object. Names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, ChangesReviewParseTest,
    ::testing::Values(
        ReviewAnswerCase{"approve_with_feedback", R"({"feedback": "Looks right", "next": "APPROVE"})",
                         ChangesReview{"Looks right", PhasesAfterReview::APPROVE}},
        ReviewAnswerCase{"fenced_json_object",
                         "Here is my review:\n```json\n{\"feedback\": \"Read db.js\", \"next\": "
                         "\"REVIEW_MORE_FILES\"}\n```\nThanks",
                         ChangesReview{"Read db.js", PhasesAfterReview::REVIEW_MORE_FILES}},
        ReviewAnswerCase{"fence_without_language", "```\n{\"feedback\": \"\", \"next\": \"GENERATE_NEW_CHANGES\"}```",
                         ChangesReview{"", PhasesAfterReview::GENERATE_NEW_CHANGES}},
        ReviewAnswerCase{"lower_case_next", R"({"feedback": "ok", "next": "approve"})", std::nullopt,
                         "field 'next' must be 'REVIEW_MORE_FILES', 'GENERATE_NEW_CHANGES' or 'APPROVE', got "
                         "\"approve\""},
        ReviewAnswerCase{"missing_feedback", R"({"next": "APPROVE"})", std::nullopt, "field 'feedback' is missing"},
        ReviewAnswerCase{"feedback_not_text", R"({"feedback": 3, "next": "APPROVE"})", std::nullopt,
                         "field 'feedback' is not a text"},
        ReviewAnswerCase{"missing_next", R"({"feedback": "ok"})", std::nullopt, "field 'next' is missing"},
        ReviewAnswerCase{"prose_without_json", "I approve these changes.\nAPPROVE", std::nullopt,
                         "the answer holds no JSON object"},
        ReviewAnswerCase{"json_list", R"([{"feedback": "ok", "next": "APPROVE"}])", std::nullopt,
                         "the answer holds no JSON object"}),
    [](const auto& info) { return info.param.name; });

TEST(ChangesReviewParserTest, FormatInstructionsShowTheSchema) {
  const std::string instructions = changes_review_parser.format_instructions();
  for (const char* part : {"\"feedback\"", "\"next\"", "The feedback for the changes", "Select the next phase to go",
                           "\"ChangesReview\"", "\"required\""}) {
    EXPECT_THAT(instructions, ::testing::HasSubstr(part));
  }
  // Checks that the three phases stand in this order; \s* accepts them on one line or on separate
  // lines.
  EXPECT_THAT(instructions, ::testing::ContainsRegex(
                                R"("REVIEW_MORE_FILES",\s*"GENERATE_NEW_CHANGES",\s*"APPROVE")"));
}

}  // namespace
}  // namespace rirorer::workflow::node_action
