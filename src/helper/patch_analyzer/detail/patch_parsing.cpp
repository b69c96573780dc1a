// Parsing a patch text: changed files, changed lines, hunks, mail headers,
// the cleaned body, and the character similarity of two texts.
#include <algorithm>
#include <iterator>
#include <limits>
#include <span>

#include "helper/patch_analyzer/detail/patch_parsing.hpp"
#include "support/core/pytext.hpp"
#include "support/linediff/sequence_matcher.hpp"
#include "support/regex/regex.hpp"

namespace rirorer::helper::patch_analyzer {
namespace {

// Whether the one character is a decimal digit of any script.
bool is_unicode_digit(char32_t c) {
  // Compiled on the first call only. The anchors \A and \z make the digit the whole of the text.
  static const regex::Regex digit(R"(\A\d\z)");
  std::string text;
  core::append_utf8(text, c);
  return digit.search(text).has_value();
}

// The value of a decimal digit of any script. Each script's digits are
// encoded as one run from 0 to 9, and runs that touch each other are whole,
// so the value is the distance from the start of the unbroken stretch of
// digits, modulo 10.
unsigned digit_value(char32_t c) {
  // ASCII digits skip the regex searches of the backward scan below.
  if (c >= U'0' && c <= U'9') return static_cast<unsigned>(c - U'0');
  char32_t start = c;
  while (start > 0 && is_unicode_digit(start - 1)) --start;
  // U+0663 scans back to U+0660, since U+065F is no digit, and gives 3. U+1D7D9 lies in a stretch
  // of several runs that starts at U+1D7CE: the distance is 11 and the value 1.
  return static_cast<unsigned>((c - start) % 10);
}

// The number of a run of digits, the largest value when it does not fit.
std::uint64_t digits_value(std::string_view digits) {
  constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char32_t c : core::code_points(digits)) {
    const unsigned digit = digit_value(c);
    // Tested before multiplying, because the unsigned product would wrap silently. For
    // 18446744073709551615 the last step has value 1844674407370955161 and digit 5, which equals
    // the limit and passes; a last digit of 6 lowers the limit by one and returns `largest`.
    if (value > (largest - digit) / 10) return largest;
    value = value * 10 + digit;
  }
  return value;
}

// A hunk head may omit a count of one, which leaves the group empty. A written 0 stays 0, as in
// the old side of a new file.
std::uint64_t count_or_one(std::string_view digits) { return digits.empty() ? 1 : digits_value(digits); }

}  // namespace

std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t end = text.find(separator); end != std::string_view::npos; end = text.find(separator, start)) {
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // The rest after the last separator is added even when empty, so the result has at least one
  // piece.
  pieces.push_back(text.substr(start));
  return pieces;
}

std::set<std::string> set_difference_of(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  // The algorithm needs both inputs sorted, which std::set guarantees. Output comes in ascending
  // order too, so the hint at the end fits each insertion.
  std::ranges::set_difference(a, b, std::inserter(out, out.end()));
  return out;
}

std::set<std::string> _extract_files_changed(const std::string& content) {
  static const regex::Regex git_pattern(R"(^diff --git a/(.+?) b/(.+?)$)");
  static const regex::Regex traditional_pattern(R"(^--- a/(.+?)$)");
  std::set<std::string> files;
  for (const std::string_view line : split_at(content, '\n')) {
    // Group 1 is the old name: "diff --git a/x.js b/y.js" records x.js and not y.js. The "---
    // a/x.js" line that usually follows adds the same name, which the set keeps once.
    if (auto match = git_pattern.search(line)) files.emplace(match->group(1));
    if (auto match = traditional_pattern.search(line)) files.emplace(match->group(1));
  }
  return files;
}

FileChanges _extract_changes(const std::string& content) {
  FileChanges changes;
  for (const std::string_view line : split_at(content, '\n')) {
    if (line.starts_with("+") && !line.starts_with("+++")) {
      // Only the marker is cut off; indentation stays, and a lone "+" is stored as an empty added
      // line.
      changes.added.emplace_back(line.substr(1));
    } else if (line.starts_with("-") && !line.starts_with("---")) {
      changes.removed.emplace_back(line.substr(1));
    }
  }
  return changes;
}

std::vector<Hunk> _extract_hunks(const std::string& content) {
  // Nothing is required after the second "@@", so a section heading there is ignored. "@@ -10,7
  // +12 @@ main()" gives 10, 7, 12 and 1.
  static const regex::Regex hunk_pattern(R"(^@@ -(\d+),?(\d*) \+(\d+),?(\d*) @@)");
  std::vector<Hunk> hunks;
  for (const std::string_view line : split_at(content, '\n')) {
    if (auto match = hunk_pattern.search(line)) {
      hunks.push_back({digits_value(match->group(1)), count_or_one(match->group(2)), digits_value(match->group(3)),
                       count_or_one(match->group(4))});
    }
  }
  return hunks;
}

PatchMetadata _extract_metadata(const std::string& content) {
  PatchMetadata metadata;
  for (const std::string_view line : split_at(content, '\n')) {
    // The space sets the mail separator "From " apart from the "From: " header, so the order of
    // these tests doesn't matter. Lines of the message body are tested as well, and when a header
    // appears again the last value wins.
    if (line.starts_with("From ")) {
      metadata.has_git_headers = true;
    } else if (line.starts_with("From: ")) {
      metadata.has_author = true;
      metadata.author = std::string(line.substr(6));
    } else if (line.starts_with("Date: ")) {
      metadata.has_date = true;
      metadata.date = std::string(line.substr(6));
    } else if (line.starts_with("Subject: ")) {
      metadata.has_subject = true;
      metadata.subject = std::string(line.substr(9));
    }
  }
  return metadata;
}

std::string _clean_content(const std::string& content) {
  std::string cleaned;
  bool in_diff = false;
  bool first = true;
  for (const std::string_view line : split_at(content, '\n')) {
    // Set before the test below, so the "diff --git" line itself is kept. The flag is never
    // cleared: everything after the first file's head counts as diff.
    if (line.starts_with("diff --git")) in_diff = true;
    if (!in_diff) continue;
    if (line.starts_with("index ") || line.starts_with("From ") || line.starts_with("Date: ") ||
        line.starts_with("Subject: ")) {
      continue;
    }
    // Separators go between kept lines only. A text that ends in "\n" has an empty last piece,
    // which puts that "\n" back at the end.
    if (!first) cleaned += '\n';
    cleaned += line;
    first = false;
  }
  return cleaned;
}

double _calculate_content_similarity(const std::string& text1, const std::string& text2) {
  // Decoded first so that a character of several bytes counts once. The matcher gets spans over
  // these two strings, which therefore have to outlive it.
  const std::u32string a = core::code_points(text1);
  const std::u32string b = core::code_points(text2);
  linediff::SequenceMatcher<char32_t> matcher{std::span<const char32_t>(a), std::span<const char32_t>(b)};
  // "abcd" and "bcde" share the block "bcd": 2 * 3 / 8 gives 0.75.
  return matcher.ratio();
}

}  // namespace rirorer::helper::patch_analyzer
