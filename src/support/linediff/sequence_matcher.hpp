#pragma once
// Longest-matching-blocks matching of two sequences (Ratcliff/Obershelp), for
// any item type that can be hashed: the lines of two texts, the characters
// of two lines.
//
// The longest run of equal items is matched first, then the parts before
// and after it, recursively. Of equally long runs the one that begins first
// in the first sequence wins, then the one that begins first in the second.
// Two rules keep noise out of the anchors:
//   - junk: items of the second sequence for which the predicate holds never
//     anchor a run; a run found without them then grows at each end, first
//     over equal items that are not junk, then over equal junk items;
//   - popularity: when the second sequence has 200 items or more, an item
//     occurring there more than (size / 100 + 1) times anchors nothing
//     either (a run still grows over it).
//
//   matching_blocks()   the matched runs in order, then a last empty block at
//                       (size of first, size of second)
//   opcodes()           equal / replace / delete / insert ranges covering both
//   ratio()             2 * matched items / total items (1.0 when both are empty)
//   quick_ratio(), real_quick_ratio()   cheap upper bounds of ratio()
//
// The matcher reads the sequences in place: they must outlive it.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rirorer::linediff {

struct MatchingBlock {
  std::size_t a = 0;  // start in the first sequence
  std::size_t b = 0;  // start in the second sequence
  std::size_t size = 0;
  bool operator==(const MatchingBlock&) const = default;
};

enum class OpTag { equal, replace, remove, insert };

struct Opcode {
  OpTag tag;
  std::size_t a_begin, a_end, b_begin, b_end;
  bool operator==(const Opcode&) const = default;
};

template <class Item, class Hash = std::hash<Item>>
class SequenceMatcher {
 public:
  using JunkPredicate = std::function<bool(const Item&)>;

  SequenceMatcher(std::span<const Item> a, std::span<const Item> b, JunkPredicate is_junk = {})
      : a_(a), b_(b), is_junk_(std::move(is_junk)) {
    index_second();
  }

  // Compares another first sequence with the same second one, whose index is kept.
  void set_first(std::span<const Item> a) {
    a_ = a;
    blocks_.clear();
    blocks_ready_ = false;
  }

  // The longest matching run within a[alo, ahi) and b[blo, bhi), grown over
  // equal items at its ends as described above; size 0 when there is none.
  MatchingBlock find_longest_match(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) const {
    MatchingBlock best{alo, blo, 0};
    // run_ending[j + 1]: length of the run of anchoring items ending at b[j]
    // and at the previous item of a; reset row by row.
    std::vector<std::size_t> previous(b_.size() + 1, 0), current(b_.size() + 1, 0);
    std::vector<std::size_t> previous_set, current_set;
    for (std::size_t i = alo; i < ahi; ++i) {
      auto found = positions_.find(a_[i]);
      if (found != positions_.end()) {
        for (std::size_t j : found->second) {
          if (j < blo) continue;
          if (j >= bhi) break;
          const std::size_t k = previous[j] + 1;
          current[j + 1] = k;
          current_set.push_back(j + 1);
          if (k > best.size) best = {i + 1 - k, j + 1 - k, k};
        }
      }
      for (std::size_t j : previous_set) previous[j] = 0;
      previous_set.clear();
      std::swap(previous, current);
      std::swap(previous_set, current_set);
    }
    grow(best, alo, ahi, blo, bhi, false);
    grow(best, alo, ahi, blo, bhi, true);
    return best;
  }

  const std::vector<MatchingBlock>& matching_blocks() {
    if (!blocks_ready_) compute_blocks();
    return blocks_;
  }

  std::vector<Opcode> opcodes() {
    std::vector<Opcode> result;
    std::size_t i = 0, j = 0;
    for (const MatchingBlock& block : matching_blocks()) {
      if (i < block.a && j < block.b) {
        result.push_back({OpTag::replace, i, block.a, j, block.b});
      } else if (i < block.a) {
        result.push_back({OpTag::remove, i, block.a, j, block.b});
      } else if (j < block.b) {
        result.push_back({OpTag::insert, i, block.a, j, block.b});
      }
      i = block.a + block.size;
      j = block.b + block.size;
      if (block.size > 0) result.push_back({OpTag::equal, block.a, i, block.b, j});
    }
    return result;
  }

  double ratio() {
    std::size_t matches = 0;
    for (const MatchingBlock& block : matching_blocks()) matches += block.size;
    return ratio_of(matches);
  }

  // The items the two sequences share as multisets, order aside.
  double quick_ratio() const {
    if (!second_counts_ready_) {
      for (const Item& item : b_) ++second_counts_[item];
      second_counts_ready_ = true;
    }
    std::unordered_map<Item, std::size_t, Hash> available = second_counts_;
    std::size_t matches = 0;
    for (const Item& item : a_) {
      auto found = available.find(item);
      if (found != available.end() && found->second > 0) {
        --found->second;
        ++matches;
      }
    }
    return ratio_of(matches);
  }

  double real_quick_ratio() const { return ratio_of(std::min(a_.size(), b_.size())); }

 private:
  double ratio_of(std::size_t matches) const {
    const std::size_t total = a_.size() + b_.size();
    return total == 0 ? 1.0 : 2.0 * static_cast<double>(matches) / static_cast<double>(total);
  }

  bool junk(const Item& item) const { return is_junk_ && is_junk_(item); }

  // Where each anchoring item of the second sequence stands, ascending.
  void index_second() {
    for (std::size_t j = 0; j < b_.size(); ++j) {
      if (!junk(b_[j])) positions_[b_[j]].push_back(j);
    }
    const std::size_t n = b_.size();
    if (n < 200) return;
    const std::size_t most = n / 100 + 1;
    std::erase_if(positions_, [&](const auto& entry) { return entry.second.size() > most; });
  }

  // Grows the run over equal items at both ends: junk items or the others.
  void grow(MatchingBlock& block, std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi,
            bool over_junk) const {
    while (block.a > alo && block.b > blo && junk(b_[block.b - 1]) == over_junk &&
           a_[block.a - 1] == b_[block.b - 1]) {
      --block.a;
      --block.b;
      ++block.size;
    }
    while (block.a + block.size < ahi && block.b + block.size < bhi &&
           junk(b_[block.b + block.size]) == over_junk && a_[block.a + block.size] == b_[block.b + block.size]) {
      ++block.size;
    }
  }

  void compute_blocks() {
    std::vector<MatchingBlock> found;
    // Ranges still to match; the order of work does not matter, the blocks are sorted.
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::pair<std::size_t, std::size_t>>> pending{
        {{0, a_.size()}, {0, b_.size()}}};
    while (!pending.empty()) {
      const auto [a_range, b_range] = pending.back();
      pending.pop_back();
      const auto [alo, ahi] = a_range;
      const auto [blo, bhi] = b_range;
      const MatchingBlock block = find_longest_match(alo, ahi, blo, bhi);
      if (block.size == 0) continue;
      found.push_back(block);
      if (alo < block.a && blo < block.b) pending.push_back({{alo, block.a}, {blo, block.b}});
      if (block.a + block.size < ahi && block.b + block.size < bhi) {
        pending.push_back({{block.a + block.size, ahi}, {block.b + block.size, bhi}});
      }
    }
    std::sort(found.begin(), found.end(),
              [](const MatchingBlock& x, const MatchingBlock& y) { return std::tie(x.a, x.b) < std::tie(y.a, y.b); });
    blocks_.clear();
    for (const MatchingBlock& block : found) {
      // Adjacent blocks become one.
      if (!blocks_.empty() && blocks_.back().a + blocks_.back().size == block.a &&
          blocks_.back().b + blocks_.back().size == block.b) {
        blocks_.back().size += block.size;
      } else {
        blocks_.push_back(block);
      }
    }
    blocks_.push_back({a_.size(), b_.size(), 0});
    blocks_ready_ = true;
  }

  std::span<const Item> a_;
  std::span<const Item> b_;
  JunkPredicate is_junk_;
  std::unordered_map<Item, std::vector<std::size_t>, Hash> positions_;
  std::vector<MatchingBlock> blocks_;
  bool blocks_ready_ = false;
  // How often each item occurs in the second sequence, for quick_ratio().
  mutable std::unordered_map<Item, std::size_t, Hash> second_counts_;
  mutable bool second_counts_ready_ = false;
};

}  // namespace rirorer::linediff
