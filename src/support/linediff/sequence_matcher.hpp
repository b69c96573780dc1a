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
// The matcher reads the sequences in place: they must outlive it. It keeps
// scratch space between calls, so one matcher serves one thread at a time;
// set_sequences(), set_first() and set_second() put a kept matcher to work on
// new sequences without allocating its tables anew.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <tuple>
#include <type_traits>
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

// Numbers the distinct items of a sequence 0, 1, ...: by value through a
// table for small integral items (interned lines, most characters), through a
// hash map otherwise.
template <class Item, class Hash>
class ItemSlots {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Numbers the items afresh; the table's room is kept for the next sequence.
  void build(std::span<const Item> items) {
    count_ = 0;
    tabled_ = false;
    by_hash_.clear();
    if constexpr (std::is_integral_v<Item>) {
      std::size_t bound = 0;
      for (const Item& item : items) bound = std::max(bound, value(item) + 1);
      if (bound <= std::max<std::size_t>(4096, 8 * items.size())) {
        by_value_.assign(bound, kNone);
        for (const Item& item : items) {
          std::size_t& slot = by_value_[value(item)];
          if (slot == kNone) slot = count_++;
        }
        tabled_ = true;
        return;
      }
    }
    for (const Item& item : items) {
      if (by_hash_.try_emplace(item, count_).second) ++count_;
    }
  }

  // The item's number, or kNone for an item the sequence does not hold.
  std::size_t find(const Item& item) const {
    if constexpr (std::is_integral_v<Item>) {
      if (tabled_) {
        if constexpr (std::is_signed_v<Item>) {
          if (item < 0) return kNone;
        }
        const std::size_t v = value(item);
        return v < by_value_.size() ? by_value_[v] : kNone;
      }
    }
    auto found = by_hash_.find(item);
    return found == by_hash_.end() ? kNone : found->second;
  }

  std::size_t size() const { return count_; }

 private:
  static std::size_t value(const Item& item) {
    if constexpr (std::is_integral_v<Item>) {
      if constexpr (std::is_signed_v<Item>) {
        if (item < 0) return static_cast<std::size_t>(-1) / 2;  // never tabled
      }
      return static_cast<std::size_t>(item);
    } else {
      return 0;
    }
  }

  std::size_t count_ = 0;
  bool tabled_ = false;
  std::vector<std::size_t> by_value_;
  std::unordered_map<Item, std::size_t, Hash> by_hash_;
};

template <class Item, class Hash = std::hash<Item>>
class SequenceMatcher {
 public:
  using JunkPredicate = std::function<bool(const Item&)>;

  SequenceMatcher() = default;
  SequenceMatcher(std::span<const Item> a, std::span<const Item> b, JunkPredicate is_junk = {}) {
    set_sequences(a, b, std::move(is_junk));
  }

  // Compares two other sequences, as a new matcher would; the tables keep
  // their room.
  void set_sequences(std::span<const Item> a, std::span<const Item> b, JunkPredicate is_junk = {}) {
    is_junk_ = std::move(is_junk);
    a_ = a;
    set_second(b);
  }

  // Compares another first sequence with the same second one, whose index is kept.
  void set_first(std::span<const Item> a) {
    a_ = a;
    blocks_.clear();
    blocks_ready_ = false;
  }

  // Another second sequence, with the same first one and junk rule, indexed
  // in the room the last one left.
  void set_second(std::span<const Item> b) {
    b_ = b;
    index_second();
    set_first(a_);
  }

  // The longest matching run within a[alo, ahi) and b[blo, bhi), grown over
  // equal items at its ends as described above; size 0 when there is none.
  MatchingBlock find_longest_match(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) const {
    MatchingBlock best{alo, blo, 0};
    // (*previous)[j + 1]: the run of anchoring items ending at b[j] and at
    // the previous item of a, when its step is the previous item's; an entry
    // of an older step stands for no run, so no row is ever cleared. The
    // step skips one number first: the last item of the previous call is
    // no item before this call's first.
    ++step_;
    std::vector<Run>* previous = &previous_row_;
    std::vector<Run>* current = &current_row_;
    for (std::size_t i = alo; i < ahi; ++i) {
      ++step_;
      const std::size_t slot = slots_.find(a_[i]);
      if (slot != ItemSlots<Item, Hash>::kNone && positions_[slot].second > 0) {
        const auto [first, count] = positions_[slot];
        const std::size_t* js = flat_positions_.data() + first;
        for (const std::size_t* j_at = std::lower_bound(js, js + count, blo); j_at != js + count; ++j_at) {
          const std::size_t j = *j_at;
          if (j >= bhi) break;
          const Run& before = (*previous)[j];
          const std::size_t k = before.step + 1 == step_ ? before.length + 1 : 1;
          (*current)[j + 1] = {step_, k};
          if (k > best.size) best = {i + 1 - k, j + 1 - k, k};
        }
      }
      std::swap(previous, current);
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
    if (unpaired_.size() != slots_.size()) {
      unpaired_.assign(slots_.size(), 0);
      met_.assign(slots_.size(), false);
    }
    std::size_t matches = 0;
    for (const Item& item : a_) {
      const std::size_t slot = slots_.find(item);
      if (slot == ItemSlots<Item, Hash>::kNone) continue;
      if (!met_[slot]) {
        met_[slot] = true;
        unpaired_[slot] = counts_[slot];
        met_slots_.push_back(slot);
      }
      if (unpaired_[slot] > 0) {
        --unpaired_[slot];
        ++matches;
      }
    }
    for (std::size_t slot : met_slots_) met_[slot] = false;
    met_slots_.clear();
    return ratio_of(matches);
  }

  double real_quick_ratio() const { return ratio_of(std::min(a_.size(), b_.size())); }

 private:
  double ratio_of(std::size_t matches) const {
    const std::size_t total = a_.size() + b_.size();
    return total == 0 ? 1.0 : 2.0 * static_cast<double>(matches) / static_cast<double>(total);
  }

  bool junk(const Item& item) const { return is_junk_ && is_junk_(item); }

  // Where each anchoring item of the second sequence stands, ascending: one
  // flat list, each item's positions a slice of it (an empty slice for an
  // item that anchors nothing).
  void index_second() {
    slots_.build(b_);
    counts_.assign(slots_.size(), 0);
    std::vector<std::size_t>& anchoring = anchoring_;
    anchoring.assign(slots_.size(), 0);
    for (const Item& item : b_) {
      const std::size_t slot = slots_.find(item);
      ++counts_[slot];
      if (!junk(item)) ++anchoring[slot];
    }
    const std::size_t most = b_.size() / 100 + 1;
    positions_.assign(slots_.size(), {0, 0});
    std::size_t next = 0;
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
      if (b_.size() >= 200 && anchoring[slot] > most) continue;  // too popular to anchor
      positions_[slot].first = next;
      next += anchoring[slot];
    }
    flat_positions_.resize(next);
    for (std::size_t j = 0; j < b_.size(); ++j) {
      if (junk(b_[j])) continue;
      const std::size_t slot = slots_.find(b_[j]);
      if (b_.size() >= 200 && anchoring[slot] > most) continue;
      auto& [first, count] = positions_[slot];
      flat_positions_[first + count++] = j;
    }
    previous_row_.assign(b_.size() + 1, Run{});
    current_row_.assign(b_.size() + 1, Run{});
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
    std::vector<MatchingBlock>& found = found_;
    found.clear();
    // Ranges still to match; the order of work does not matter, the blocks are sorted.
    std::vector<Ranges>& pending = pending_;
    pending.assign(1, {{0, a_.size()}, {0, b_.size()}});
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
  ItemSlots<Item, Hash> slots_;
  // By slot: (first, count) of the item's positions in flat_positions_.
  std::vector<std::pair<std::size_t, std::size_t>> positions_;
  std::vector<std::size_t> flat_positions_;
  // By slot: how often the item occurs in the second sequence, junk included,
  // and how often as an item that is not junk.
  std::vector<std::size_t> counts_, anchoring_;
  std::vector<MatchingBlock> blocks_;
  bool blocks_ready_ = false;
  // compute_blocks' blocks found and ranges still to match.
  using Ranges = std::pair<std::pair<std::size_t, std::size_t>, std::pair<std::size_t, std::size_t>>;
  std::vector<MatchingBlock> found_;
  std::vector<Ranges> pending_;
  // find_longest_match's two rows of runs and the step of its last item.
  struct Run {
    std::size_t step = 0;
    std::size_t length = 0;
  };
  mutable std::vector<Run> previous_row_, current_row_;
  mutable std::size_t step_ = 0;
  // quick_ratio's unpaired counts, valid for the slots met in this call.
  mutable std::vector<std::size_t> unpaired_, met_slots_;
  mutable std::vector<bool> met_;
};

}  // namespace rirorer::linediff
