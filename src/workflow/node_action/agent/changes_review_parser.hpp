#pragma once
// Reads the reviewer model's answer into a ChangesReview, and tells the model
// how to write one.
//
//   format_instructions()  one sentence asking for a single JSON object, then
//                          the JSON schema of ChangesReview: its title, the
//                          fields "feedback" and "next" with their
//                          descriptions, the three values of "next" in order,
//                          both fields required
//   parse(text)            the whole answer, or else the body of its first
//                          ``` fence (with or without "json"), read as one
//                          JSON object: "feedback" a text, "next" exactly one
//                          of REVIEW_MORE_FILES, GENERATE_NEW_CHANGES, APPROVE
//                          (letter case counts); other keys are ignored
//     throws               core::InvalidValueError naming what is wrong for
//                          anything else; nothing is repaired and no field
//                          has a default
//
// One parser serves every call; it holds nothing.
#include <string>
#include <string_view>

#include "workflow/node_action/agent/changes_review.hpp"

namespace rirorer::workflow::node_action {

class ChangesReviewParser {
 public:
  std::string format_instructions() const;
  ChangesReview parse(std::string_view text) const;
};

inline constexpr ChangesReviewParser changes_review_parser{};

}  // namespace rirorer::workflow::node_action
