#pragma once
// Regular expressions over UTF-8 text, backed by PCRE2 (Perl syntax, Unicode
// character classes). A compiled Regex is immutable and may be used from
// several threads at once: every call brings its own match data.
//
//   static const regex::Regex pr(R"(/pull/([0-9]+))");
//   if (auto m = pr.search(url)) use(m->group(1));
//
// Subjects that are not valid UTF-8 are matched all the same; invalid bytes
// never match a character class.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::regex {

struct Flags {
  bool case_insensitive = false;
  bool multiline = false;  // ^ and $ also match at line breaks inside the subject
  bool dotall = false;     // . also matches a line break
  // The subject as bytes: \d, \s, \w, \b and caseless matching know ASCII
  // only (for ASCII patterns over logs, where a non-ASCII digit or letter
  // must not count); other bytes match only themselves, `.` or a negated class.
  bool ascii = false;
};

namespace detail {
struct Compiled;
}

// One successful match. Its groups are views into the subject that was
// searched, so the subject must outlive the Match.
class Match {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  // Number of groups, group 0 (the whole match) included.
  std::size_t size() const { return offsets_.size() / 2; }
  // Whether the group took part in the match; an unknown name or a number
  // beyond the pattern's groups raises core::KeyError.
  bool matched(std::size_t group) const;
  bool matched(std::string_view name) const;
  // The group's text; "" for a group that did not take part.
  std::string_view group(std::size_t group = 0) const;
  std::string_view group(std::string_view name) const;
  // Byte offsets in the subject; npos for a group that did not take part.
  std::size_t start(std::size_t group = 0) const;
  std::size_t end(std::size_t group = 0) const;
  std::size_t start(std::string_view name) const;
  std::size_t end(std::string_view name) const;

  std::string_view subject() const { return subject_; }

 private:
  friend class Regex;
  Match(std::shared_ptr<const detail::Compiled> compiled, std::string_view subject, std::vector<std::size_t> offsets)
      : compiled_(std::move(compiled)), subject_(subject), offsets_(std::move(offsets)) {}
  std::size_t index_of(std::string_view name) const;
  void check(std::size_t group) const;

  std::shared_ptr<const detail::Compiled> compiled_;
  std::string_view subject_;
  std::vector<std::size_t> offsets_;  // start, end per group
};

class Regex {
 public:
  // Compiles the pattern; a malformed pattern raises core::InvalidValueError
  // with PCRE2's description and the offset of the fault.
  explicit Regex(std::string_view pattern, Flags flags = {});

  const std::string& pattern() const;
  // Number of capturing groups (group 0 not counted).
  std::size_t group_count() const;

  // The first match at or after byte offset `start` (look-behinds may see
  // the text before it).
  std::optional<Match> search(std::string_view subject, std::size_t start = 0) const;
  // A match that spans the whole subject.
  std::optional<Match> full_match(std::string_view subject) const;
  // Every non-overlapping match from left to right. An empty match is never
  // taken at the position where the previous match ended if a non-empty one
  // starts there.
  std::vector<Match> find_all(std::string_view subject) const;
  // Calls `visit` for each match of find_all, in order, without collecting them.
  void for_each_match(std::string_view subject, const std::function<void(const Match&)>& visit) const;

  // The pieces of the subject between the matches of find_all, in order, an
  // empty piece included where a match touches either end (Python's re.split
  // of a pattern without groups).
  std::vector<std::string> split(std::string_view subject) const;

  // Replaces every match by `replacement`, in which $1 or ${1} insert a
  // group by number, ${name} a group by name, and $$ a dollar sign; a group
  // that did not take part inserts nothing. A reference to a group that does
  // not exist raises core::InvalidValueError.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;
  // Replaces every match by what `replacer` returns for it.
  std::string replace_all(std::string_view subject, const std::function<std::string(const Match&)>& replacer) const;

 private:
  std::shared_ptr<const detail::Compiled> compiled_;
};

}  // namespace rirorer::regex
