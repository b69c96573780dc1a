/*
 * Wraps PCRE2 so that compiling, matching, splitting and replacing work on string views and report
 * failures as core exceptions. A Regex and the matches it returns share one compiled pattern,
 * which is freed with the last of them. Each call creates its own match data, runs the engine
 * through run_match or pcre2_substitute, and copies the offsets out before the match data goes
 * away. Finding all matches, splitting and replacing through a callback all rest on the loop in
 * for_each_match, so a change to its handling of empty matches changes all three.
 */
#include "support/regex/regex.hpp"

// Must come before the include: it makes the unsuffixed PCRE2 names stand for the 8-bit library,
// so lengths and offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <new>

#include <fmt/format.h>

#include "support/core/errors.hpp"

namespace rirorer::regex {

namespace detail {

// Owns the compiled code, hence no copies: two owners would free it twice. A code that is still
// null, as after a failed compile, is accepted by pcre2_code_free.
struct Compiled {
  pcre2_code* code = nullptr;
  std::string pattern;
  std::size_t capture_count = 0;

  Compiled() = default;
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() { pcre2_code_free(code); }
};

}  // namespace detail

namespace {

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

PCRE2_SPTR sptr(std::string_view text) { return reinterpret_cast<PCRE2_SPTR>(text.data()); }

// Sized from the pattern, so there is room for the offsets of every group, and a match never has
// to drop some for lack of space.
struct MatchData {
  pcre2_match_data* data;
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (!data) throw std::bad_alloc();
  }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  ~MatchData() { pcre2_match_data_free(data); }
};

// Runs one match; false when there is none. Failures other than "no match"
// (such as an exhausted backtracking limit) raise.
bool run_match(const detail::Compiled& compiled, std::string_view subject, std::size_t offset, std::uint32_t options,
               MatchData& md) {
  int rc = pcre2_match(compiled.code, sptr(subject), subject.size(), offset, options, md.data, nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0)
    throw core::RuntimeError(fmt::format("Regular expression '{}' failed to match: {}", compiled.pattern, error_text(rc)));
  return true;
}

// The offset just after the character that starts at `offset` (UTF-8 aware,
// tolerant of invalid bytes).
std::size_t next_character(std::string_view subject, std::size_t offset) {
  // The first byte is stepped over whatever it is, so the offset always advances. In the bytes C3
  // A9 41, offset 0 goes to 2, as A9 is a continuation byte.
  ++offset;
  while (offset < subject.size() && (static_cast<unsigned char>(subject[offset]) & 0xC0) == 0x80) ++offset;
  return offset;
}

// Start and end of every group of the last match; npos for unset groups.
std::vector<std::size_t> offsets_of(const MatchData& md) {
  std::uint32_t pairs = pcre2_get_ovector_count(md.data);
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(md.data);
  // Pairs that stay npos are groups that took no part. For (a)|(b) on "b" the result is 0,1 for
  // the whole match, npos,npos for group 1 and 0,1 for group 2.
  std::vector<std::size_t> offsets(2 * static_cast<std::size_t>(pairs), Match::npos);
  for (std::uint32_t i = 0; i < pairs; ++i) {
    if (ovector[2 * i] == PCRE2_UNSET) continue;
    offsets[2 * i] = ovector[2 * i];
    offsets[2 * i + 1] = ovector[2 * i + 1];
  }
  return offsets;
}

}  // namespace

// ---- Match -------------------------------------------------------------------

void Match::check(std::size_t group) const {
  if (group >= size())
    throw core::KeyError(fmt::format("No group {} in regular expression '{}'", group, compiled_->pattern));
}

std::size_t Match::index_of(std::string_view name) const {
  // PCRE2 reads the name up to a terminating zero, which a string_view need not have.
  std::string key(name);
  int number = pcre2_substring_number_from_name(compiled_->code, sptr(key));
  if (number < 0)
    throw core::KeyError(fmt::format("No group named '{}' in regular expression '{}'", name, compiled_->pattern));
  return static_cast<std::size_t>(number);
}

bool Match::matched(std::size_t group) const {
  check(group);
  return offsets_[2 * group] != npos;
}

std::string_view Match::group(std::size_t group) const {
  if (!matched(group)) return {};
  return subject_.substr(offsets_[2 * group], offsets_[2 * group + 1] - offsets_[2 * group]);
}

std::size_t Match::start(std::size_t group) const {
  check(group);
  return offsets_[2 * group];
}

std::size_t Match::end(std::size_t group) const {
  check(group);
  return offsets_[2 * group + 1];
}

bool Match::matched(std::string_view name) const { return matched(index_of(name)); }
std::string_view Match::group(std::string_view name) const { return group(index_of(name)); }
std::size_t Match::start(std::string_view name) const { return start(index_of(name)); }
std::size_t Match::end(std::string_view name) const { return end(index_of(name)); }

// ---- Regex -------------------------------------------------------------------

Regex::Regex(std::string_view pattern, Flags flags) {
  // Without ascii the pattern and subject are UTF-8, and PCRE2_MATCH_INVALID_UTF keeps a subject
  // with broken bytes from being refused with an error. With ascii no UTF option is set, so each
  // byte is one character.
  std::uint32_t options = flags.ascii ? 0u : PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (flags.case_insensitive) options |= PCRE2_CASELESS;
  if (flags.multiline) options |= PCRE2_MULTILINE;
  if (flags.dotall) options |= PCRE2_DOTALL;
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Held by the shared pointer from the start, so that a throw below releases it.
  auto compiled = std::make_shared<detail::Compiled>();
  compiled->pattern = std::string(pattern);
  compiled->code = pcre2_compile(sptr(pattern), pattern.size(), options, &error, &offset, nullptr);
  if (!compiled->code)
    throw core::InvalidValueError(
        fmt::format("Invalid regular expression '{}': {} at offset {}", pattern, error_text(error), offset));
  // JIT compilation only speeds matching up; without it the interpreter runs.
  (void)pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);
  std::uint32_t count = 0;
  pcre2_pattern_info(compiled->code, PCRE2_INFO_CAPTURECOUNT, &count);
  compiled->capture_count = count;
  compiled_ = std::move(compiled);
}

const std::string& Regex::pattern() const { return compiled_->pattern; }

std::size_t Regex::group_count() const { return compiled_->capture_count; }

std::optional<Match> Regex::search(std::string_view subject, std::size_t start) const {
  // PCRE2 reports an offset past the end as an error, which run_match would raise. An offset equal
  // to the size is allowed, since an empty match can still be found there.
  if (start > subject.size()) return std::nullopt;
  MatchData md(compiled_->code);
  if (!run_match(*compiled_, subject, start, 0, md)) return std::nullopt;
  return Match(compiled_, subject, offsets_of(md));
}

std::optional<Match> Regex::full_match(std::string_view subject) const {
  MatchData md(compiled_->code);
  // Both anchors are given to the engine instead of checking the length of a found match
  // afterwards: a|ab on "ab" first tries "a", fails at the end anchor and goes on to "ab".
  if (!run_match(*compiled_, subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, md)) return std::nullopt;
  return Match(compiled_, subject, offsets_of(md));
}

// After an empty match the same offset is tried again for a non-empty match that starts right
// there; if there is none, the search moves on by one character. For a* on "baac" the matches are
// 0-0, 1-3, 3-3 and 4-4. Without the second try the loop would find the same empty match forever.
void Regex::for_each_match(std::string_view subject, const std::function<void(const Match&)>& visit) const {
  MatchData md(compiled_->code);
  std::size_t offset = 0;
  std::uint32_t options = 0;
  while (offset <= subject.size()) {
    if (!run_match(*compiled_, subject, offset, options, md)) {
      // An unrestricted search has looked through the whole rest of the subject, so no match is
      // left.
      if (options == 0) break;
      // No non-empty match where the last empty one was: step over one character.
      options = 0;
      offset = next_character(subject, offset);
      continue;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(md.data);
    std::size_t begin = ovector[0], end = ovector[1];
    if (end < begin)  // only possible with \K inside a look-around
      throw core::InvalidValueError(
          fmt::format("Regular expression '{}' made a match that ends before it starts", compiled_->pattern));
    // The offsets are copied into the Match, so the match data can be reused for the next round
    // and the visitor may keep a copy.
    visit(Match(compiled_, subject, offsets_of(md)));
    if (begin == end) {
      if (end == subject.size()) break;
      options = PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED;
    } else {
      options = 0;
    }
    offset = end;
  }
}

std::vector<Match> Regex::find_all(std::string_view subject) const {
  std::vector<Match> matches;
  for_each_match(subject, [&](const Match& m) { matches.push_back(m); });
  return matches;
}

// There is one piece more than there are matches: "," on "a,,b" gives "a", "" and "b". A subject
// without a match, also an empty one, comes back as a single piece.
std::vector<std::string> Regex::split(std::string_view subject) const {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for_each_match(subject, [&](const Match& m) {
    pieces.emplace_back(subject.substr(start, m.start() - start));
    start = m.end();
  });
  pieces.emplace_back(subject.substr(start));
  return pieces;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  MatchData md(compiled_->code);
  // The overflow option makes a buffer that is too small report the length needed, which the
  // second round relies on. The unset option lets a group that took no part insert nothing instead
  // of failing.
  const std::uint32_t options =
      PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY;
  // A first guess with room for some growth, 189 bytes for a subject of 100, so that many calls
  // need one round.
  std::string out(subject.size() + subject.size() / 4 + 64, '\0');
  for (int round = 0; round < 2; ++round) {
    // Goes in as the capacity and comes back as the length of the result, so it is set anew in
    // each round.
    PCRE2_SIZE length = out.size();
    int rc = pcre2_substitute(compiled_->code, sptr(subject), subject.size(), 0, options, md.data, nullptr,
                              sptr(replacement), replacement.size(),
                              reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc == PCRE2_ERROR_NOMEMORY && round == 0) {
      out.resize(length);  // the length needed, terminating zero included
      continue;
    }
    // Exhausted limits are failures of the matching; the other negative codes are put down to the
    // replacement text below.
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
        rc == PCRE2_ERROR_NOMEMORY)
      throw core::RuntimeError(
          fmt::format("Regular expression '{}' failed to match: {}", compiled_->pattern, error_text(rc)));
    if (rc < 0)
      throw core::InvalidValueError(fmt::format("Invalid replacement '{}' for regular expression '{}': {}",
                                                replacement, compiled_->pattern, error_text(rc)));
    // On success the length leaves out the terminating zero, so this cuts the buffer to the text
    // itself.
    out.resize(length);
    return out;
  }
  throw core::RuntimeError("Regular expression replacement did not fit its buffer");
}

std::string Regex::replace_all(std::string_view subject,
                               const std::function<std::string(const Match&)>& replacer) const {
  std::string out;
  out.reserve(subject.size());
  std::size_t copied = 0;
  for_each_match(subject, [&](const Match& m) {
    // Copies the text between the previous match and this one. The replacer's result is appended
    // as it is, so a $1 in it stays plain text.
    out.append(subject.substr(copied, m.start() - copied));
    out += replacer(m);
    copied = m.end();
  });
  out.append(subject.substr(copied));
  return out;
}

}  // namespace rirorer::regex
