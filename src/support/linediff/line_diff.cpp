#include "support/linediff/line_diff.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "support/core/pytext.hpp"
#include "support/core/text_numbers.hpp"
#include "support/linediff/sequence_matcher.hpp"

namespace rirorer::linediff {
namespace {

bool is_blank_or_tab(const char32_t& c) { return c == U' ' || c == U'\t'; }

// The least similarity that pairs an old line with a new one in a replacement.
constexpr double kPairCutoff = 0.75;
// Pairs at or below this similarity are never candidates.
constexpr double kPairFloor = 0.74;

// Old lines [a_begin, a_end) against new lines [b_begin, b_end).
struct Stretch {
  std::size_t a_begin, a_end, b_begin, b_end;
};
// An old and a new line listed together: identical (common) or similar (removed, added).
struct Pair {
  std::size_t a, b;
  bool identical;
};

// A listed line: its tag and its position in the old lines (removed,
// common) or the new lines (added).
struct Listed {
  DiffTag tag;
  std::size_t index;
};

class LineLister {
 public:
  LineLister(std::span<const std::string_view> old_lines, std::span<const std::string_view> new_lines)
      : old_(old_lines), new_(new_lines), old_chars_(old_lines.size()), new_chars_(new_lines.size()) {
    intern();
  }

  std::vector<Listed> list() {
    SequenceMatcher<std::uint32_t> matcher{std::span(old_ids_), std::span(new_ids_)};
    for (const Opcode& op : matcher.opcodes()) {
      switch (op.tag) {
        case OpTag::equal:
          dump(DiffTag::common, op.a_begin, op.a_end);
          break;
        case OpTag::remove:
          dump(DiffTag::removed, op.a_begin, op.a_end);
          break;
        case OpTag::insert:
          dump(DiffTag::added, op.b_begin, op.b_end);
          break;
        case OpTag::replace:
          replace({op.a_begin, op.a_end, op.b_begin, op.b_end});
          break;
      }
    }
    return std::move(out_);
  }

 private:
  // Equal lines get equal numbers, so the matcher hashes and compares each
  // line's text once rather than at every level of its recursion.
  void intern() {
    core::TextNumbers<char> numbers(old_.size() + new_.size());
    old_ids_ = numbers.numbers(old_);
    new_ids_ = numbers.numbers(new_);
    out_.reserve(old_.size() + new_.size());
  }

  void dump(DiffTag tag, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) out_.push_back({tag, i});
  }

  // A replacement and the stretches its pairs split it into, in listing
  // order, on a stack of its own (a long replacement can split many times).
  void replace(const Stretch& whole) {
    std::vector<std::variant<Stretch, Pair>> work{whole};
    while (!work.empty()) {
      const std::variant<Stretch, Pair> item = work.back();
      work.pop_back();
      if (const Pair* pair = std::get_if<Pair>(&item)) {
        if (pair->identical) {
          out_.push_back({DiffTag::common, pair->a});
        } else {
          out_.push_back({DiffTag::removed, pair->a});
          out_.push_back({DiffTag::added, pair->b});
        }
        continue;
      }
      const Stretch& s = std::get<Stretch>(item);
      if (s.a_begin < s.a_end && s.b_begin < s.b_end) {
        split(s, work);
      } else {
        dump(DiffTag::removed, s.a_begin, s.a_end);
        dump(DiffTag::added, s.b_begin, s.b_end);
      }
    }
  }

  // Pushes the stretch after the best pair, the pair and the stretch before
  // it; lists the stretch plainly when it has no pair.
  void split(const Stretch& s, std::vector<std::variant<Stretch, Pair>>& work) {
    const std::optional<Pair> pair = best_pair(s);
    if (!pair) {
      // The shorter side first when the new side is the shorter one.
      if (s.b_end - s.b_begin < s.a_end - s.a_begin) {
        dump(DiffTag::added, s.b_begin, s.b_end);
        dump(DiffTag::removed, s.a_begin, s.a_end);
      } else {
        dump(DiffTag::removed, s.a_begin, s.a_end);
        dump(DiffTag::added, s.b_begin, s.b_end);
      }
      return;
    }
    work.push_back(Stretch{pair->a + 1, s.a_end, pair->b + 1, s.b_end});
    work.push_back(*pair);
    work.push_back(Stretch{s.a_begin, pair->a, s.b_begin, pair->b});
  }

  std::optional<Pair> best_pair(const Stretch& s) {
    double best_ratio = kPairFloor;
    std::optional<Pair> best;
    std::optional<Pair> first_identical;
    SequenceMatcher<char32_t>& matcher = char_matcher_;
    for (std::size_t j = s.b_begin; j < s.b_end; ++j) {
      matcher.set_second(std::span(chars(new_chars_, new_, j)));
      for (std::size_t i = s.a_begin; i < s.a_end; ++i) {
        if (old_ids_[i] == new_ids_[j]) {
          if (!first_identical) first_identical = Pair{i, j, true};
          continue;
        }
        matcher.set_first(std::span(chars(old_chars_, old_, i)));
        if (matcher.real_quick_ratio() > best_ratio && matcher.quick_ratio() > best_ratio &&
            matcher.ratio() > best_ratio) {
          best_ratio = matcher.ratio();
          best = Pair{i, j, false};
        }
      }
    }
    if (best_ratio >= kPairCutoff) return best;
    return first_identical;
  }

  static const std::u32string& chars(std::vector<std::optional<std::u32string>>& cache,
                                     std::span<const std::string_view> lines, std::size_t index) {
    if (!cache[index]) cache[index] = core::code_points(lines[index]);
    return *cache[index];
  }

  std::span<const std::string_view> old_;
  std::span<const std::string_view> new_;
  std::vector<std::uint32_t> old_ids_;
  std::vector<std::uint32_t> new_ids_;
  std::vector<std::optional<std::u32string>> old_chars_;
  std::vector<std::optional<std::u32string>> new_chars_;
  std::vector<Listed> out_;
  // One matcher of characters for every new line of every replacement, so
  // that its tables are allocated once rather than for each line.
  SequenceMatcher<char32_t> char_matcher_{std::span<const char32_t>(), std::span<const char32_t>(), is_blank_or_tab};
};

}  // namespace

std::string DiffEntry::to_text() const {
  switch (tag) {
    case DiffTag::removed: return "- " + line;
    case DiffTag::added: return "+ " + line;
    case DiffTag::common: break;
  }
  return "  " + line;
}

std::vector<DiffEntry> compare_lines(const std::vector<std::string>& old_lines,
                                     const std::vector<std::string>& new_lines) {
  const std::vector<std::string_view> a(old_lines.begin(), old_lines.end());
  const std::vector<std::string_view> b(new_lines.begin(), new_lines.end());
  std::vector<DiffEntry> entries;
  for (const Listed& listed : LineLister(a, b).list())
    entries.push_back({listed.tag, (listed.tag == DiffTag::added ? new_lines : old_lines)[listed.index]});
  return entries;
}

std::vector<DiffTag> compare_line_tags(std::span<const std::string_view> old_lines,
                                       std::span<const std::string_view> new_lines) {
  std::vector<DiffTag> tags;
  for (const Listed& listed : LineLister(old_lines, new_lines).list()) tags.push_back(listed.tag);
  return tags;
}

double line_similarity(std::string_view first, std::string_view second) {
  const std::u32string a = core::code_points(first);
  const std::u32string b = core::code_points(second);
  SequenceMatcher<char32_t> matcher{std::span(a), std::span(b), is_blank_or_tab};
  return matcher.ratio();
}

}  // namespace rirorer::linediff
