#pragma once
// A run of deletions and insertions between two equalities, gathered while
// walking a diff.
#include <string>

#include "support/diff_match_patch/diff_match_patch.hpp"

namespace rirorer::dmp::detail {

struct EditRun {
  std::size_t count_delete = 0;
  std::size_t count_insert = 0;
  std::u32string text_delete;
  std::u32string text_insert;

  // Adds an edit to the run; false for an equality, which ends it.
  bool take(const Diff& diff) {
    if (diff.op == DIFF_INSERT) {
      ++count_insert;
      text_insert += diff.text;
      return true;
    }
    if (diff.op == DIFF_DELETE) {
      ++count_delete;
      text_delete += diff.text;
      return true;
    }
    return false;
  }

  std::size_t size() const { return count_delete + count_insert; }
};

}  // namespace rirorer::dmp::detail
