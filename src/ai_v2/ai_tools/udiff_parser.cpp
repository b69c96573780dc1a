#include "ai_v2/ai_tools/udiff_parser.hpp"

#include "support/core/u32text.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

bool starts_with(std::u32string_view line, std::u32string_view prefix) { return line.starts_with(prefix); }

// The name after a "--- " or "+++ " marker, white space removed at both ends.
std::u32string header_name(std::u32string_view line) { return std::u32string(core::strip_white_space(line.substr(4))); }

// Where the block that starts at `start` ends, and where the scan goes on.
// Without a closing fence the block stops before the reply's last line.
std::pair<std::size_t, std::size_t> block_bounds(const std::vector<std::u32string>& lines, std::size_t start) {
  for (std::size_t n = start; n < lines.size(); ++n) {
    if (starts_with(lines[n], U"```")) return {n, n + 1};
  }
  const std::size_t end = lines.empty() ? 0 : lines.size() - 1;
  return {std::max(start, end), lines.size()};
}

// Walks a block's lines and emits one edit per hunk that changes something.
class BlockReader {
 public:
  BlockReader(std::optional<std::u32string> old_path, std::optional<std::u32string> path)
      : old_path_(std::move(old_path)), path_(std::move(path)) {}

  void take(const std::u32string& line) {
    hunk_.push_back(line);
    if (line.size() < 2) return;
    if (opens_file(line)) {
      start_file(line);
    } else if (line.front() == U'-' || line.front() == U'+') {
      keeper_ = true;
    } else if (line.front() == U'@') {
      end_hunk();
    }
  }

  std::vector<UnifiedDiffEdit> edits() && { return std::move(edits_); }

 private:
  // A "+++ " line right after a "--- " line, with at least one line before
  // the pair in the hunk: a pair that opens the hunk is read as a removal
  // and an addition.
  bool opens_file(std::u32string_view line) const {
    return starts_with(line, U"+++ ") && hunk_.size() >= 3 && starts_with(hunk_[hunk_.size() - 2], U"--- ");
  }

  // The hunk so far is emitted whether or not it changes anything; one blank
  // line right before the pair goes with the pair.
  void start_file(const std::u32string& line) {
    hunk_.resize(hunk_.size() - 2);
    if (!hunk_.empty() && hunk_.back() == U"\n") hunk_.pop_back();
    emit();
    path_ = header_name(line);
  }

  void end_hunk() {
    hunk_.pop_back();
    if (keeper_) {
      emit();
    } else {
      hunk_.clear();
    }
  }

  void emit() {
    edits_.push_back({old_path_, path_, std::move(hunk_)});
    hunk_.clear();
    keeper_ = false;
  }

  std::optional<std::u32string> old_path_;
  std::optional<std::u32string> path_;
  HunkLines hunk_;
  bool keeper_ = false;
  std::vector<UnifiedDiffEdit> edits_;
};

}  // namespace

std::pair<std::size_t, std::vector<UnifiedDiffEdit>> process_fenced_block(const std::vector<std::u32string>& lines,
                                                                          std::size_t start_line_num) {
  // A fence on the reply's last line leaves nothing to read.
  if (start_line_num >= lines.size()) return {lines.size(), {}};
  const auto [end, resume] = block_bounds(lines, start_line_num);
  std::vector<std::u32string> block(lines.begin() + static_cast<std::ptrdiff_t>(start_line_num),
                                    lines.begin() + static_cast<std::ptrdiff_t>(end));
  // A final separator closes the block's last hunk like any other.
  block.emplace_back(U"@@ @@");

  std::optional<std::u32string> old_path;
  std::optional<std::u32string> path;
  std::size_t first = 0;
  if (starts_with(block[0], U"--- ") && block.size() > 1 && starts_with(block[1], U"+++ ")) {
    old_path = header_name(block[0]);
    path = header_name(block[1]);
    first = 2;
  }
  BlockReader reader(std::move(old_path), std::move(path));
  for (std::size_t n = first; n < block.size(); ++n) reader.take(block[n]);
  return {resume, std::move(reader).edits()};
}

std::vector<UnifiedDiffEdit> find_diffs(std::u32string_view content) {
  std::u32string text(content);
  if (!text.ends_with(U'\n')) text.push_back(U'\n');
  std::vector<std::u32string> lines;
  for (std::u32string_view line : core::split_lines_keepends(text)) lines.emplace_back(line);

  std::vector<UnifiedDiffEdit> edits;
  std::size_t n = 0;
  while (n < lines.size()) {
    if (!starts_with(lines[n], U"```diff")) {
      ++n;
      continue;
    }
    auto [resume, block_edits] = process_fenced_block(lines, n + 1);
    for (UnifiedDiffEdit& edit : block_edits) edits.push_back(std::move(edit));
    n = resume;
  }
  return edits;
}

std::vector<UnifiedDiffEdit> get_edits(std::u32string_view content) {
  std::vector<UnifiedDiffEdit> edits = find_diffs(content);
  std::optional<std::u32string> last_path;
  std::optional<std::u32string> last_old_path;
  for (UnifiedDiffEdit& edit : edits) {
    if (edit.path && !edit.path->empty()) {
      last_path = edit.path;
      last_old_path = edit.old_path;
    } else {
      edit.path = last_path;
      edit.old_path = last_old_path;
    }
  }
  return edits;
}

}  // namespace rirorer::ai_v2::ai_tools
