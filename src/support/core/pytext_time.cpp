// ISO 8601 time stamps as Python's datetime writes and reads them.
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <optional>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "support/core/clock.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::core {
namespace {

using namespace std::chrono;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `count` decimal digits at `pos`; advances past them.
std::optional<int> read_digits(std::string_view text, std::size_t& pos, std::size_t count) {
  // Relies on pos never being past the end, since the unsigned subtraction would wrap otherwise.
  // On failure pos is left where it was.
  if (text.size() - pos < count) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_digit(text[pos + i])) return std::nullopt;
    value = value * 10 + (text[pos + i] - '0');
  }
  pos += count;
  return value;
}

// Where the date part of a date-time ends. The date forms differ in length
// (YYYY-MM-DD, YYYYMMDD, YYYY-Www, YYYYWww, YYYY-Www-D, YYYYWwwD) and the
// separator after them may be any character, so characters 4, 5, 8 and 10
// decide; an ambiguous YYYY-Www-## is read as a week without a day.
std::optional<std::size_t> date_length(std::string_view text) {
  // Needs at least seven characters, because positions 4 and 5 are read unchecked;
  // parse_iso_datetime_parts tests this first. The result may exceed the text's length, which that
  // caller caps.
  const std::size_t len = text.size();
  if (len == 7) return 7;
  if (text[4] == '-') {
    if (text[5] != 'W') return 10;
    if (len < 8) return std::nullopt;
    if (len > 8 && text[8] == '-') {
      if (len == 9) return std::nullopt;
      // In "2025-W05-12:30" character 10 is a digit, so the date is "2025-W05" and the second dash
      // is the separator. In "2025-W05-1T12" it is "T", so the date runs through the weekday, ten
      // characters.
      if (len > 10 && is_digit(text[10])) return 8;
      return 10;
    }
    return 8;
  }
  if (text[4] == 'W') {
    std::size_t idx = 7;
    while (idx < len && is_digit(text[idx])) ++idx;
    // The run of digits stopped before a ninth character, so it holds either no weekday
    // ("2025W05T12" gives 7) or one ("2025W051T12" gives 8).
    if (idx < 9) return idx;
    // Here the separator is itself a digit, and parity settles the split, as a compact time has an
    // even number of digits. "2025W0501230" stops at 12, which is 7 + 1 + 4, so there is no
    // weekday; one more digit makes 13, which is 8 + 1 + 4.
    return idx % 2 == 0 ? 7 : 8;
  }
  return 8;
}

std::optional<sys_days> iso_week_date(int y, int week, int weekday_number) {
  if (weekday_number < 1 || weekday_number > 7 || week < 1 || week > 53) return std::nullopt;
  const year iso_year{y};
  if (week == 53) {
    // Only years that start on a Thursday, or leap years that start on a
    // Wednesday, have a 53rd week.
    const weekday first{sys_days{iso_year / January / 1}};
    if (!(first == Thursday || (first == Wednesday && iso_year.is_leap()))) return std::nullopt;
  }
  // January 4 always lies in ISO week 1, so stepping back to its Monday gives the start of the ISO
  // year. For 2025 it is a Saturday, five days after Monday 2024-12-30, so 2025-W01-1 falls in the
  // previous calendar year.
  const sys_days jan4{iso_year / January / 4};
  const sys_days week1_monday = jan4 - days{weekday{jan4}.iso_encoding() - 1};
  return week1_monday + days{(week - 1) * 7 + (weekday_number - 1)};
}

std::optional<sys_days> parse_date(std::string_view text) {
  std::size_t pos = 0;
  const auto y = read_digits(text, pos, 4);
  if (!y || *y < 1) return std::nullopt;
  // The character after the year fixes the style: with a dash here, the later parts must be dashed
  // too, and without one they must not be.
  const bool dashes = pos < text.size() && text[pos] == '-';
  if (dashes) ++pos;
  if (pos < text.size() && text[pos] == 'W') {
    ++pos;
    const auto week = read_digits(text, pos, 2);
    if (!week) return std::nullopt;
    // A week without a day means its Monday.
    int weekday_number = 1;
    if (pos < text.size()) {
      if (dashes && text[pos++] != '-') return std::nullopt;
      const auto d = read_digits(text, pos, 1);
      if (!d) return std::nullopt;
      weekday_number = *d;
    }
    if (pos != text.size()) return std::nullopt;
    return iso_week_date(*y, *week, weekday_number);
  }
  const auto m = read_digits(text, pos, 2);
  if (!m) return std::nullopt;
  if (dashes && (pos >= text.size() || text[pos++] != '-')) return std::nullopt;
  const auto d = read_digits(text, pos, 2);
  if (!d || pos != text.size()) return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}};
  // Two digits allow 0 to 99, so this check is what rejects month 13 or February 30.
  if (!date.ok()) return std::nullopt;
  return sys_days{date};
}

// HH, HH:MM, HH:MM:SS or HHMM, HHMMSS, optionally followed by a fraction of
// a second; all of `text` must be used. Like Python 3.11, a fraction after
// HH or HH:MM is still a fraction of a second ("12.5" is 12:00:00.5).
std::optional<microseconds> parse_time(std::string_view text) {
  std::size_t pos = 0;
  int fields[3] = {0, 0, 0};
  bool colons = false;
  for (int k = 0; k < 3; ++k) {
    const auto value = read_digits(text, pos, 2);
    if (!value) return std::nullopt;
    fields[k] = *value;
    if (pos == text.size() || k == 2 || text[pos] == '.' || text[pos] == ',') break;
    // The character after the hours decides between the colon and compact forms for the rest, so
    // "12:3045" and "1230:45" are both refused.
    if (k == 0) colons = text[pos] == ':';
    if (colons) {
      if (text[pos] != ':') return std::nullopt;
      ++pos;
    } else if (!is_digit(text[pos])) {
      return std::nullopt;
    }
  }
  std::int64_t micros = 0;
  if (pos < text.size()) {
    if (text[pos] != '.' && text[pos] != ',') return std::nullopt;
    ++pos;
    int digits = 0;
    for (; pos < text.size() && is_digit(text[pos]); ++pos, ++digits)
      if (digits < 6) micros = micros * 10 + (text[pos] - '0');
    if (digits == 0 || pos != text.size()) return std::nullopt;
    // Scales a short fraction up to microseconds: ".5" leaves micros at 5 with one digit read, and
    // five more steps make it 500000.
    for (; digits < 6; ++digits) micros *= 10;
  }
  // Offsets pass through here as well, so they stay below 24 hours. 24:00 and a leap second of 60
  // are refused.
  if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return std::nullopt;
  return hours{fields[0]} + minutes{fields[1]} + seconds{fields[2]} + microseconds{micros};
}

// Being noreturn, it lets callers dereference an optional right after the check that calls it.
[[noreturn]] void invalid_iso(std::string_view text) {
  throw InvalidValueError("Invalid isoformat string: " + py_repr(text));
}

}  // namespace

std::string iso_format(system_clock::time_point when, IsoOptions options) {
  // Both floors round towards the past, which keeps the time of day between 0 and 24 hours before
  // 1970 too: one microsecond before the epoch is 1969-12-31T23:59:59.999999.
  const auto micros = floor<microseconds>(when);
  const auto date_days = floor<days>(micros);
  const year_month_day date{date_days};
  const hh_mm_ss<microseconds> time{micros - date_days};
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                time.hours().count(), time.minutes().count(), time.seconds().count());
  const auto fraction = time.subseconds().count();
  switch (options.timespec) {
    case IsoTimespec::Auto:
      if (fraction != 0) out += fmt::format(".{:06d}", fraction);
      break;
    case IsoTimespec::Milliseconds: out += fmt::format(".{:03d}", fraction / 1000); break;
    case IsoTimespec::Microseconds: out += fmt::format(".{:06d}", fraction); break;
  }
  out += options.zulu ? "Z" : "+00:00";
  return out;
}

std::string utc_now_iso(const Clock& clock, IsoOptions options) { return iso_format(clock.now(), options); }

IsoDateTimeParts parse_iso_datetime_parts(std::string_view text) {
  if (text.size() < 7) invalid_iso(text);
  // Turns "no date form fits" into 0, which is rejected next. "2025-1-1" yields 10, is capped to
  // its 8 characters, and then fails in parse_date.
  const std::size_t date_end = std::min(date_length(text).value_or(0), text.size());
  if (date_end == 0) invalid_iso(text);
  const auto date = parse_date(text.substr(0, date_end));
  if (!date) invalid_iso(text);

  IsoDateTimeParts parts{sys_time<microseconds>{*date}, std::nullopt};
  if (date_end < text.size()) {
    // Any one character separates the date from the time.
    std::size_t time_start = date_end;
    // Steps over a whole code point, so a multi-byte separator leaves no stray bytes in the time.
    // Skipping it before the zone search also keeps a "-" separator from being taken for an offset
    // sign.
    U8_FWD_1(reinterpret_cast<const std::uint8_t*>(text.data()), time_start, text.size());
    const std::string_view rest = text.substr(time_start);
    const std::size_t zone = rest.find_first_of("Z+-");
    // Without a designator zone is npos, and substr then takes all the rest. An empty rest fails
    // in parse_time, so a date followed by a bare "T" is invalid.
    const auto parsed_time = parse_time(rest.substr(0, zone));
    if (!parsed_time) invalid_iso(text);
    parts.written += *parsed_time;
    if (zone != std::string_view::npos) {
      if (rest[zone] == 'Z') {
        if (zone + 1 != rest.size()) invalid_iso(text);
        parts.offset = microseconds{0};
      } else {
        const auto parsed_offset = parse_time(rest.substr(zone + 1));
        if (!parsed_offset) invalid_iso(text);
        parts.offset = rest[zone] == '-' ? -*parsed_offset : *parsed_offset;
      }
    }
  }
  return parts;
}

system_clock::time_point parse_iso_datetime(std::string_view text) {
  const IsoDateTimeParts parts = parse_iso_datetime_parts(text);
  // Local time minus offset gives UTC: 10:00+02:00 becomes 08:00.
  const sys_time<microseconds> utc = parts.written - parts.offset.value_or(microseconds{0});
  // Must come before the cast below, which could overflow where the clock's unit is finer than a
  // microsecond. The limits are rounded inwards so that every accepted value fits.
  if (utc < ceil<microseconds>(system_clock::time_point::min()) ||
      utc > floor<microseconds>(system_clock::time_point::max()))
    throw InvalidValueError("Time out of range: " + py_repr(text));
  return time_point_cast<system_clock::duration>(utc);
}

std::string local_strftime(std::chrono::system_clock::time_point when, const char* format) {
  const std::time_t seconds = system_clock::to_time_t(when);
  std::tm parts{};
  if (::localtime_r(&seconds, &parts) == nullptr) throw_os_error(errno, "Cannot convert the time to local time");
  char buffer[256];
  // strftime returns 0 when the result and its terminator do not fit in the buffer, so such a
  // format gives an empty text.
  return std::string(buffer, std::strftime(buffer, sizeof buffer, format, &parts));
}

}  // namespace rirorer::core
