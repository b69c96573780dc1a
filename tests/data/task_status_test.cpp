// Task statuses and types, and the two questions the task loop asks.
#include <gtest/gtest.h>

#include "data/rirorer_task.hpp"
#include "data/rirorer_task_status.hpp"
#include "data/rirorer_task_type.hpp"

namespace rirorer::data {
namespace {

// Tables of statuses and type texts drive should_keep_polling, is_processable and
// task_type_from_string, one row per input with the expected answers. The stream operators give
// gtest a readable text for a row when a case fails. The two status questions are independent: a
// row may answer no to both, but no row answers yes to both. A plain test then ties the status
// sets to the enum members that the table spells out as text.
struct PollCase {
  bool has_task;
  std::optional<std::string> status;
  bool keep_polling;
  bool processable;
  friend std::ostream& operator<<(std::ostream& os, const PollCase& c) {
    if (!c.has_task) return os << "no task";
    return os << (c.status ? *c.status : "null status");
  }
};

class PollingPredicatesTest : public ::testing::TestWithParam<PollCase> {};

TEST_P(PollingPredicatesTest, AnswersForEveryStatus) {
  const auto& c = GetParam();
  std::optional<RirorerTask> task;
  // No task and a task with a null status are different inputs with opposite answers: no task
  // keeps polling, a null status is processable.
  if (c.has_task) task = RirorerTask{.status = c.status};
  EXPECT_EQ(should_keep_polling(task), c.keep_polling);
  EXPECT_EQ(is_processable(task), c.processable);
  // The pointer overloads must agree with the optional ones, with nullptr standing for the empty
  // optional.
  EXPECT_EQ(should_keep_polling(task ? &*task : nullptr), c.keep_polling);
  EXPECT_EQ(is_processable(task ? &*task : nullptr), c.processable);
}

// TECHNICAL_FAILURE, AI_FAILURE and TERMINATED answer no to both questions. Matching is exact and
// unlisted texts count as processable, so "success" and "PAUSED" get the same answers as "NEW".
INSTANTIATE_TEST_SUITE_P(
    Statuses, PollingPredicatesTest,
    ::testing::Values(PollCase{false, std::nullopt, true, false}, PollCase{true, "NEW", false, true},
                      PollCase{true, "IN_PROGRESS", false, true}, PollCase{true, "SUCCESS", true, false},
                      PollCase{true, "FAILURE", true, false}, PollCase{true, "BUILDING_CODE", false, true},
                      PollCase{true, "USER_INTERRUPTED", true, false}, PollCase{true, "TECHNICAL_FAILURE", false, false},
                      PollCase{true, "AI_FAILURE", false, false}, PollCase{true, "TERMINATED", false, false},
                      PollCase{true, "UPDATES_REQUESTED", false, true}, PollCase{true, std::nullopt, false, true},
                      PollCase{true, "success", false, true}, PollCase{true, "PAUSED", false, true}));

TEST(RirorerTaskStatus, MembersEqualTheirTextsAndSetsHoldTheirMembers) {
  EXPECT_TRUE(RirorerTaskStatus::IN_PROGRESS == "IN_PROGRESS");
  EXPECT_FALSE(RirorerTaskStatus::IN_PROGRESS == "in_progress");
  // A status set from a member's text behaves as the member would.
  const RirorerTask task{.status = std::string(core::to_text(RirorerTaskStatus::USER_INTERRUPTED))};
  EXPECT_TRUE(should_keep_polling(&task));
  EXPECT_EQ(KEEP_POLLING_STATUSES.size(), 3u);
  // Each status that keeps the loop polling must also be non-processable; otherwise one task would
  // get yes from both questions.
  for (RirorerTaskStatus member : KEEP_POLLING_STATUSES)
    EXPECT_TRUE(status_in(std::string(core::to_text(member)), NON_PROCESSABLE_STATUSES)) << member;
  // The table above has a row for each of these ten members, so a new member breaks this count and
  // needs a row of its own.
  EXPECT_EQ(core::enum_members<RirorerTaskStatus>().size(), 10u);
}

struct TypeCase {
  std::optional<std::string> text;
  RirorerTaskType expected;
  friend std::ostream& operator<<(std::ostream& os, const TypeCase& c) { return os << (c.text ? *c.text : "null"); }
};

class TaskTypeFromStringTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TaskTypeFromStringTest, ExactValueOrUnknown) {
  const auto& text = GetParam().text;
  // The string_view borrows the text held by the test parameter, which outlives the call. Naming
  // the optional type lets both branches of the conditional agree.
  EXPECT_EQ(task_type_from_string(text ? std::optional<std::string_view>(*text) : std::nullopt), GetParam().expected);
}

// Nothing is folded, trimmed or searched for: "fix", " FIX" and "BUGFIX" all give UNKNOWN, as do
// null and the empty text.
INSTANTIATE_TEST_SUITE_P(
    Texts, TaskTypeFromStringTest,
    ::testing::Values(TypeCase{"PULL_REQUEST", RirorerTaskType::PULL_REQUEST}, TypeCase{"FEATURE", RirorerTaskType::FEATURE},
                      TypeCase{"FIX", RirorerTaskType::FIX}, TypeCase{"UNKNOWN", RirorerTaskType::UNKNOWN},
                      TypeCase{"DOCUMENTATION", RirorerTaskType::DOCUMENTATION},
                      TypeCase{std::nullopt, RirorerTaskType::UNKNOWN}, TypeCase{"", RirorerTaskType::UNKNOWN},
                      TypeCase{"fix", RirorerTaskType::UNKNOWN}, TypeCase{" FIX", RirorerTaskType::UNKNOWN},
                      TypeCase{"BUGFIX", RirorerTaskType::UNKNOWN}));

}  // namespace
}  // namespace rirorer::data
