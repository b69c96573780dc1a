#pragma once
// Applies a chat model's unified-diff reply to the files below a root folder,
// in memory: every hunk applies, and the files' texts before and after come
// back, or nothing comes back and UnifiedDiffError's message tells the model
// which hunks failed. Nothing is written except the empty file a hunk with
// nothing to find creates (udiff_hunks.hpp's do_replace).
//
//   apply_edits   hunk changing nothing, or given twice  -> dropped
//                 "/dev/null" old path                    -> ("", after text)
//                 missing file                            -> names the path as not found
//                 path resolving outside the root         -> names the path as outside the root
//                 absent path                             -> absent_path_error
//                 hunk that does not apply                -> the no-match text
//                 any other failure to read the file      -> thrown as it is
#include <string>
#include <string_view>
#include <vector>

#include "ai_v2/ai_tools/udiff_hunks.hpp"
#include "ai_v2/ai_tools/udiff_parser.hpp"
#include "support/core/errors.hpp"

namespace rirorer::ai_v2::ai_tools {

// The hunks that failed, as text for the model.
class UnifiedDiffError : public core::InvalidValueError {
 public:
  using core::InvalidValueError::InvalidValueError;
  const char* kind() const noexcept override { return "UnifiedDiffError"; }
};

// The message for a hunk that does not apply; fields {path}, {num_lines}
// and {original}.
extern const std::string_view no_match_error;
extern const std::string_view other_hunks_applied;
extern const std::string_view absent_path_error;

// One file the edits touched, in UTF-8: its path as the edit writes it, its
// text when first read ("" for a created file) and its text after the edits.
struct FileChange {
  std::string path;
  std::string before;
  std::string after;

  bool operator==(const FileChange&) const = default;
};

class UnifiedDiffCoder {
 public:
  static constexpr std::string_view edit_format = "udiff";

  explicit UnifiedDiffCoder(std::string root);

  // The reply's edits with paths carried over (udiff_parser.hpp).
  std::vector<UnifiedDiffEdit> get_edits(std::u32string_view content) const;
  // The files the edits change, in the order first touched; throws
  // UnifiedDiffError when any hunk fails.
  std::vector<FileChange> apply_edits(const std::vector<UnifiedDiffEdit>& edits) const;
  // `path` joined to the root, made absolute, links and ".." resolved.
  std::string abs_root_path(std::string_view path) const;

  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

}  // namespace rirorer::ai_v2::ai_tools
