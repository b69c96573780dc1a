/*
 * Runs ExpectChild over short bash scripts and checks which entry of a list each expect call
 * reports, what it raises when no entry fits, and what reaches the log. Calls on one child share
 * its output, so their order matters: a later call sees just what the earlier ones left over. Two
 * limits are in play, one given to each expect call and one for the whole run given to the
 * constructor.
 */
#include "helper/code_generator/expect_child.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/core/errors.hpp"

namespace rirorer::helper::code_generator {
namespace {

using namespace std::chrono_literals;

regex::Regex expect_pattern(const char* text) { return regex::Regex(text, {.dotall = true}); }

TEST(ExpectChildTest, TheEarliestMatchWinsAndPassesOverTheOutputUpToItsEnd) {
  std::ostringstream log;
  ExpectChild child({"bash", "-c", "printf 'first\\nsecond\\n'; read -r answer; printf 'got %s\\n' \"$answer\""}, log,
                    30s);
  // "second" is the earlier entry, "first" the earlier text.
  EXPECT_EQ(child.expect({expect_pattern("second"), expect_pattern("first"), EndOfOutputMarker{}}, 10s), 1u);
  // The call before consumed the output up to the end of "first", so entry 0 has nothing left to
  // match and "second" answers with index 1.
  EXPECT_EQ(child.expect({expect_pattern("first"), expect_pattern("second"), EndOfOutputMarker{}}, 10s), 1u);
  child.sendline("yes");
  EXPECT_EQ(child.expect({expect_pattern("got yes\n"), EndOfOutputMarker{}}, 10s), 0u);
  // The script is over after its last printf, so the wait ends at the end of output, well before
  // the 10 s, and its marker answers.
  EXPECT_EQ(child.expect({expect_pattern("anything"), EndOfOutputMarker{}}, 10s), 1u);
  child.close();
  // The sent "yes" stands in the log once, between the output before and after it: a terminal echo
  // would show it twice.
  EXPECT_EQ(log.str(), "first\nsecond\nyes\ngot yes\n");
}

struct ExpectMissCase {
  const char* name;
  std::string script;
  std::vector<ExpectEntry> entries;
  std::optional<std::size_t> index;  // none: raises
  bool raises_timeout;
  // Short only where it has to end a child that sleeps on; a child that
  // ends by itself gets all the time it needs on a loaded machine.
  std::chrono::milliseconds timeout;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const ExpectMissCase& c, std::ostream* os) { *os << c.name; }

class ExpectChildMissTest : public ::testing::TestWithParam<ExpectMissCase> {};

TEST_P(ExpectChildMissTest, MarkersAnswerWhatThePatternsMiss) {
  const ExpectMissCase& c = GetParam();
  std::ostringstream log;
  ExpectChild child({"bash", "-c", c.script}, log, 30s);
  if (c.index) {
    EXPECT_EQ(child.expect(c.entries, c.timeout), *c.index);
  } else if (c.raises_timeout) {
    EXPECT_THROW(child.expect(c.entries, c.timeout), core::TimeoutError);
  } else {
    EXPECT_THROW(child.expect(c.entries, c.timeout), core::RuntimeError);
  }
}

// A silent "sleep 30" reaches the 200 ms limit and reports the time-out marker, index 1. "printf
// done" ends at once and reports the end marker, index 2, although the time-out marker stands
// before it: the event decides, not the place in the list.
INSTANTIATE_TEST_SUITE_P(
    Table, ExpectChildMissTest,
    ::testing::Values(ExpectMissCase{"TimeOutMarker", "sleep 30", {expect_pattern("x"), TimeoutMarker{}, EndOfOutputMarker{}}, 1,
                               false, 200ms},
                      ExpectMissCase{"NoTimeOutMarker", "sleep 30", {expect_pattern("x"), EndOfOutputMarker{}}, std::nullopt,
                               true, 200ms},
                      ExpectMissCase{"EndMarker", "printf done", {expect_pattern("x"), TimeoutMarker{}, EndOfOutputMarker{}}, 2,
                               false, 20s},
                      ExpectMissCase{"NoEndMarker", "printf done", {expect_pattern("x"), TimeoutMarker{}}, std::nullopt,
                               false, 20s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExpectChildTest, TheRunBoundEndsAWaitWithoutLimitAndTheTree) {
  std::ostringstream log;
  ExpectChild child({"bash", "-c", "sleep 30 & wait"}, log, 300ms);
  const auto start = std::chrono::steady_clock::now();
  // The call itself has no limit, so the 300 ms of the constructor end the wait. That bound raises
  // even though a TimeoutMarker is in the list; the marker answers for the limit of a call.
  EXPECT_THROW(child.expect({expect_pattern("x"), TimeoutMarker{}, EndOfOutputMarker{}}, std::nullopt),
               core::TimeoutError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
}  // namespace rirorer::helper::code_generator
