#pragma once
// The review of a generated diff: the reviewer model's feedback and its
// choice of the phase to go to next. The graph state carries it under
// "changes_review"; the files reviewer reads its feedback, nothing reads
// `next`. The reviewer's answer is read into it by changes_review_parser.hpp.
#include <string>

#include "support/core/enum_text.hpp"

namespace rirorer::workflow::node_action {

enum class PhasesAfterReview { REVIEW_MORE_FILES, GENERATE_NEW_CHANGES, APPROVE };

struct ChangesReview {
  std::string feedback;
  PhasesAfterReview next;

  bool operator==(const ChangesReview&) const = default;
};

}  // namespace rirorer::workflow::node_action

// Members carry their own names as values, read case-sensitively.
template <>
struct rirorer::core::EnumTable<rirorer::workflow::node_action::PhasesAfterReview> {
  using E = rirorer::workflow::node_action::PhasesAfterReview;
  static constexpr std::string_view type_name = "PhasesAfterReview";
  static constexpr EnumEntry<E> entries[] = {
      {E::REVIEW_MORE_FILES, "REVIEW_MORE_FILES", "REVIEW_MORE_FILES"},
      {E::GENERATE_NEW_CHANGES, "GENERATE_NEW_CHANGES", "GENERATE_NEW_CHANGES"},
      {E::APPROVE, "APPROVE", "APPROVE"},
  };
};
