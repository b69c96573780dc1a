/*
 * Turns the opcodes that match two lists of lines into unified diff text. Lines are compared as
 * string views, the opcodes are cut into hunks with shortened equal runs, and each hunk becomes a
 * header and its prefixed lines. Positions stay 0-based and end-exclusive throughout; only the
 * header text counts from 1.
 */
#include "support/linediff/unified_diff.hpp"

#include <algorithm>
#include <span>
#include <string_view>

#include "support/linediff/sequence_matcher.hpp"

namespace rirorer::linediff {
namespace {

using Hunk = std::vector<Opcode>;

// The opcodes cut into hunks: equal runs at both ends are trimmed to
// `context` lines, and an equal run longer than twice `context` ends one
// hunk and starts the next, each keeping `context` of its lines.
std::vector<Hunk> group_opcodes(std::vector<Opcode> codes, std::size_t context) {
  // front() and back() below need at least one element. The equal run added here is dropped by the
  // check after the loop, so its range never reaches a line index.
  if (codes.empty()) codes.push_back({OpTag::equal, 0, 1, 0, 1});
  Opcode& first = codes.front();
  if (first.tag == OpTag::equal) {
    first.a_begin = std::max(first.a_begin, first.a_end - std::min(first.a_end, context));
    first.b_begin = std::max(first.b_begin, first.b_end - std::min(first.b_end, context));
  }
  Opcode& last = codes.back();
  if (last.tag == OpTag::equal) {
    last.a_end = std::min(last.a_end, last.a_begin + context);
    last.b_end = std::min(last.b_end, last.b_begin + context);
  }
  std::vector<Hunk> hunks;
  Hunk hunk;
  for (Opcode code : codes) {
    // With `context` 3, an equal run 10..20 leaves 10..13 in this hunk and opens the next one with
    // 17..20. A run of exactly 6 stays whole, as cutting it would leave no line out.
    if (code.tag == OpTag::equal && code.a_end - code.a_begin > 2 * context) {
      hunk.push_back({OpTag::equal, code.a_begin, std::min(code.a_end, code.a_begin + context), code.b_begin,
                      std::min(code.b_end, code.b_begin + context)});
      hunks.push_back(std::move(hunk));
      hunk.clear();
      code.a_begin = std::max(code.a_begin, code.a_end - context);
      code.b_begin = std::max(code.b_begin, code.b_end - context);
    }
    hunk.push_back(code);
  }
  if (!hunk.empty() && !(hunk.size() == 1 && hunk.front().tag == OpTag::equal)) hunks.push_back(std::move(hunk));
  return hunks;
}

// For example, 4..7 gives "5,3", 4..5 gives "5" and 4..4 gives "4,0".
std::string range_text(std::size_t begin, std::size_t end) {
  const std::size_t length = end - begin;
  std::size_t first_line = begin + 1;
  if (length == 1) return std::to_string(first_line);
  if (length == 0) --first_line;
  return std::to_string(first_line) + "," + std::to_string(length);
}

void append_prefixed(std::vector<std::string>& out, char prefix, const std::vector<std::string>& lines,
                     std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) out.push_back(prefix + lines[i]);
}

}  // namespace

std::vector<std::string> unified_diff(const std::vector<std::string>& old_lines,
                                      const std::vector<std::string>& new_lines, std::size_t context) {
  // The views point into the caller's strings and the matcher gets spans over both vectors, so
  // these are declared first and outlive it.
  const std::vector<std::string_view> a(old_lines.begin(), old_lines.end());
  const std::vector<std::string_view> b(new_lines.begin(), new_lines.end());
  SequenceMatcher<std::string_view> matcher{std::span(a), std::span(b)};
  std::vector<std::string> out;
  for (const Hunk& hunk : group_opcodes(matcher.opcodes(), context)) {
    if (out.empty()) {
      out.emplace_back("--- ");
      out.emplace_back("+++ ");
    }
    out.push_back("@@ -" + range_text(hunk.front().a_begin, hunk.back().a_end) + " +" +
                  range_text(hunk.front().b_begin, hunk.back().b_end) + " @@");
    for (const Opcode& code : hunk) {
      if (code.tag == OpTag::equal) {
        append_prefixed(out, ' ', old_lines, code.a_begin, code.a_end);
        continue;
      }
      // A replacement passes both tests, a removal only the first and an insertion only the
      // second.
      if (code.tag != OpTag::insert) append_prefixed(out, '-', old_lines, code.a_begin, code.a_end);
      if (code.tag != OpTag::remove) append_prefixed(out, '+', new_lines, code.b_begin, code.b_end);
    }
  }
  return out;
}

}  // namespace rirorer::linediff
