/*
 * Checks how instants become ISO 8601 text and how such text becomes instants again. Case tables
 * drive the parameterised tests, while plain tests cover the local zone, a fake clock, the
 * separate zone offset, the error message and the round trip. The parse table turns its results
 * back into text through iso_format, so a change there can fail parse cases too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <ostream>
#include <string>

#include "support/core/clock.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::core {
namespace {

using namespace std::chrono;

// 2025-01-31T22:59:59 UTC plus `extra`.
system_clock::time_point at(system_clock::duration extra = {}) {
  // The base is one second short of 23:00:00, so a fraction rounded up instead of cut would change
  // the hour and minutes too.
  return system_clock::time_point{sys_days{2025y / January / 31} + 22h + 59min + 59s} + extra;
}

// ---- isoformat ----------------------------------------------------------------------------

struct FormatCase {
  const char* name;
  system_clock::time_point when;
  IsoOptions options;
  std::string expected;
  friend std::ostream& operator<<(std::ostream& os, const FormatCase& c) { return os << c.name; }
};

class IsoFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(IsoFormatTest, MatchesPython) {
  EXPECT_EQ(iso_format(GetParam().when, GetParam().options), GetParam().expected);
}

// Fractions are cut, not rounded: 5999us shows as .005. Half a second before the epoch must print
// as second 59 of the day before plus .500000, so the whole second has to be rounded down;
// rounding toward zero would leave a negative fraction.
INSTANTIATE_TEST_SUITE_P(
    Stamps, IsoFormatTest,
    ::testing::Values(
        FormatCase{"auto_with_micros", at(123456us), {}, "2025-01-31T22:59:59.123456+00:00"},
        FormatCase{"auto_leaves_out_zero_micros", at(), {}, "2025-01-31T22:59:59+00:00"},
        FormatCase{"nanoseconds_truncated", at(123456789ns), {}, "2025-01-31T22:59:59.123456+00:00"},
        FormatCase{"milliseconds_zulu_truncated", at(5999us), {.timespec = IsoTimespec::Milliseconds, .zulu = true},
                   "2025-01-31T22:59:59.005Z"},
        FormatCase{"milliseconds_of_whole_second", at(), {.timespec = IsoTimespec::Milliseconds, .zulu = true},
                   "2025-01-31T22:59:59.000Z"},
        FormatCase{"microseconds_always_shown", at(), {.timespec = IsoTimespec::Microseconds},
                   "2025-01-31T22:59:59.000000+00:00"},
        FormatCase{"zulu_auto", at(), {.zulu = true}, "2025-01-31T22:59:59Z"},
        FormatCase{"before_the_epoch", system_clock::time_point{-500ms}, {},
                   "1969-12-31T23:59:59.500000+00:00"}));

TEST(LocalStrftimeTest, WritesTheTimeInTheLocalZone) {
  {
    // A POSIX TZ offset is what is added to local time to reach UTC, hence the minus for a zone to
    // the east. The C library takes up a changed TZ at tzset, so the inner block ends the life of
    // zone before the second call.
    rirorer::testing::ScopedEnv zone("TZ", "UTC-2");  // two hours east of UTC
    ::tzset();
    // 22:59:59.999 plus two hours is 00:59:59.999 on 1 February: the date moves and the
    // milliseconds are dropped.
    EXPECT_EQ(local_strftime(at(999ms), "%Y%m%d-%H%M%S"), "20250201-005959");
  }
  ::tzset();
}

TEST(IsoFormatTest, NowComesFromTheGivenClock) {
  rirorer::testing::FakeClock clock;  // 2024-12-31T23:59:59Z
  EXPECT_EQ(utc_now_iso(clock), "2024-12-31T23:59:59+00:00");
  // 23:59:59 plus 1.25 s crosses into the new year with .250 left over.
  clock.advance(Seconds(1.25));
  EXPECT_EQ(utc_now_iso(clock, {.timespec = IsoTimespec::Milliseconds, .zulu = true}), "2025-01-01T00:00:00.250Z");
}

// ---- fromisoformat --------------------------------------------------------------------------

struct ParseCase {
  const char* input;
  const char* utc;  // the same instant, written in UTC with microseconds
  friend std::ostream& operator<<(std::ostream& os, const ParseCase& c) { return os << c.input; }
};

class ParseIsoTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseIsoTest, GivesTheSameInstantAsPython) {
  EXPECT_EQ(iso_format(parse_iso_datetime(GetParam().input), {.timespec = IsoTimespec::Microseconds}),
            GetParam().utc);
}

// Text without a zone is read as UTC, and an offset is subtracted: 12:00:00 at +05:30:15.5 is
// 06:29:44.5. A fraction is part of a second whichever field it follows, so T12.5 is not 12:30.
// The separator is one character, not one byte, as é shows. A week without a day means its Monday,
// and 2020-W53-7 falls in 2021.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ParseIsoTest,
    ::testing::Values(
        ParseCase{"2025-01-31T22:59:59.123456+00:00", "2025-01-31T22:59:59.123456+00:00"},
        ParseCase{"2025-01-31T22:59:59Z", "2025-01-31T22:59:59.000000+00:00"},
        ParseCase{"2025-01-31", "2025-01-31T00:00:00.000000+00:00"},
        ParseCase{"20250131", "2025-01-31T00:00:00.000000+00:00"},
        ParseCase{"20250131T1230Z", "2025-01-31T12:30:00.000000+00:00"},
        ParseCase{"2025-01-31 12", "2025-01-31T12:00:00.000000+00:00"},
        ParseCase{"2025-01-31é12:30", "2025-01-31T12:30:00.000000+00:00"},
        ParseCase{"2025-01-31T12:00:00+05", "2025-01-31T07:00:00.000000+00:00"},
        ParseCase{"2025-01-31T12:00:00-0530", "2025-01-31T17:30:00.000000+00:00"},
        ParseCase{"2025-01-31T12:00:00+05:30:15.5", "2025-01-31T06:29:44.500000+00:00"},
        ParseCase{"2025-01-31T123045.25-01", "2025-01-31T13:30:45.250000+00:00"},
        ParseCase{"2025-01-31T12:00:00.1234567", "2025-01-31T12:00:00.123456+00:00"},
        ParseCase{"2025-01-31T12:00:00,5", "2025-01-31T12:00:00.500000+00:00"},
        ParseCase{"2025-01-31T12.5", "2025-01-31T12:00:00.500000+00:00"},
        ParseCase{"2025-01-01T00:30+01:00", "2024-12-31T23:30:00.000000+00:00"},
        ParseCase{"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500000+00:00"},
        ParseCase{"2025-W05-3T10", "2025-01-29T10:00:00.000000+00:00"},
        ParseCase{"2025W053T10", "2025-01-29T10:00:00.000000+00:00"},
        ParseCase{"2025-W05T10:00", "2025-01-27T10:00:00.000000+00:00"},
        ParseCase{"2025W05", "2025-01-27T00:00:00.000000+00:00"},
        ParseCase{"2026-W53", "2026-12-28T00:00:00.000000+00:00"},
        ParseCase{"2020-W53-7", "2021-01-03T00:00:00.000000+00:00"}));

class ParseIsoRejectTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ParseIsoRejectTest, IsInvalidValue) { EXPECT_THROW(parse_iso_datetime(GetParam()), InvalidValueError); }

// Some entries mirror accepted ones: 2025 has 52 ISO weeks, so its W53 fails while that of 2026
// passes, and 12:3045 mixes the colon and compact styles.
INSTANTIATE_TEST_SUITE_P(Rejected, ParseIsoRejectTest,
                         ::testing::Values("", "garbage", "2025-01", "2025-01-3", "2025-13-01", "2025-02-29",
                                           "2025-W53", "2025-W05-8", "2025-01-31T", "2025-01-31T24:00",
                                           "2025-01-31T12:60", "2025-01-31T12:3", "2025-01-31T12:30:0",
                                           "2025-01-31T12:3045", "2025-01-31T12:00:00.", "2025-01-31T12:00:00z",
                                           "2025-01-31T12:00:00 ", "2025-01-31T12:00+0", "2025-01-31T12:00+24:00",
                                           "2025-01-31T12:00Z+01",
                                           // valid for Python, but outside the system clock's range
                                           "0001-01-01", "9999-12-31T23:59:59"));

TEST(ParseIsoPartsTest, KeepsTheWrittenClockAndGivesTheZoneApart) {
  const auto written = sys_days{2024y / 5 / 1} + 10h + 15min + 42s;
  const auto with_offset = parse_iso_datetime_parts("2024-05-01T10:15:42+02:00");
  // The offset is reported but not applied, so the clock still reads 10:15:42, not 08:15:42.
  EXPECT_EQ(with_offset.written, written);
  EXPECT_EQ(with_offset.offset, std::optional<microseconds>(2h));
  // Z gives a zero offset and a missing zone gives nullopt, so callers can tell the two apart.
  EXPECT_EQ(parse_iso_datetime_parts("2024-05-01T10:15:42Z").offset, std::optional<microseconds>(0us));
  const auto naive = parse_iso_datetime_parts("2024-05-01");
  EXPECT_EQ(naive.written, sys_days{2024y / 5 / 1});
  EXPECT_EQ(naive.offset, std::nullopt);
  // Beyond the system clock's range, but a date all the same.
  EXPECT_EQ(parse_iso_datetime_parts("9999-12-31T23:59").written, sys_days{9999y / 12 / 31} + 23h + 59min);
  EXPECT_THROW(parse_iso_datetime_parts("not a date"), InvalidValueError);
}

TEST(ParseIsoTest, MessageQuotesTheText) {
  // EXPECT_THROW checks only the type, so reading the message takes a written-out handler.
  try {
    parse_iso_datetime("2025-01-31T");
    FAIL() << "no error";
  } catch (const InvalidValueError& e) {
    EXPECT_STREQ(e.what(), "Invalid isoformat string: '2025-01-31T'");
  }
}

TEST(ParseIsoTest, RoundTripsWhatIsoFormatWrites) {
  // These are whole microseconds, so both timespecs in the loop must give back the exact instant.
  for (auto when : {at(), at(1us), at(999999us), system_clock::time_point{-1s}, system_clock::time_point{}}) {
    for (bool zulu : {false, true}) {
      for (auto timespec : {IsoTimespec::Auto, IsoTimespec::Microseconds}) {
        const std::string text = iso_format(when, {.timespec = timespec, .zulu = zulu});
        EXPECT_EQ(parse_iso_datetime(text), when) << text;
      }
    }
    // Milliseconds lose digits: 59.999999 is written as 59.999, which is why the expected value is
    // floored.
    const std::string millis = iso_format(when, {.timespec = IsoTimespec::Milliseconds});
    EXPECT_EQ(parse_iso_datetime(millis), floor<milliseconds>(when)) << millis;
  }
}

}  // namespace
}  // namespace rirorer::core
