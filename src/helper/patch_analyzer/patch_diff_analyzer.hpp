#pragma once
// The patch analyzer's core: it compares a patch of real changes with a patch
// that a language model generated, optionally with the list of files the
// model reviewed.
//
// Construction reads everything, in this order, and nothing changes later:
//   the first patch      failure: core::OSError naming the path and why;
//                        nothing else is read
//   the second patch     the same failure
//   the reviewed files   only with a non-empty path; a path that names nothing
//                        gives an empty list silently; an unusable document
//                        writes a warning line with the reason on `out` and
//                        gives an empty list
// analyze() builds the comparison report afresh on every call, members in
// this order: files (size in characters, line count, changed files per
// patch), similarity (four character similarities and the file overlap in
// percent), file_comparison, changes (line and hunk counts), metadata,
// analysis_summary (three verdicts and a weighted confidence score) and
// reviewed_files_analysis. Path lists come out sorted; a percentage over no
// files at all is the integer 0.
//
// Patch files are read as UTF-8 with ill-formed bytes dropped and CR LF and
// lone CR made LF; a byte-order mark stays the text's first character.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "support/core/json_fwd.hpp"

namespace rirorer::helper::patch_analyzer {

// The added and removed lines of a patch text, without their "+" or "-".
struct FileChanges {
  std::vector<std::string> added;
  std::vector<std::string> removed;
  bool operator==(const FileChanges&) const = default;
};

// One hunk header; a count the header leaves out is 1. A number too long
// for 64 bits is held as the largest value.
struct Hunk {
  std::uint64_t old_start = 0;
  std::uint64_t old_count = 0;
  std::uint64_t new_start = 0;
  std::uint64_t new_count = 0;
  bool operator==(const Hunk&) const = default;
};

// The mail-header lines of a patch text; the last of each kind wins.
struct PatchMetadata {
  bool has_git_headers = false;
  bool has_author = false;
  bool has_date = false;
  bool has_subject = false;
  std::optional<std::string> author;
  std::optional<std::string> date;
  std::optional<std::string> subject;
  bool operator==(const PatchMetadata&) const = default;
};

class PatchDiffAnalyzer {
 public:
  // An empty `reviewed_files_path` stands for none. Warnings go to `out`.
  PatchDiffAnalyzer(const std::string& original_path, const std::string& rirorer_path,
                    const std::string& reviewed_files_path, std::ostream& out);

  core::Json analyze() const;

  const std::filesystem::path& original_path() const { return original_path_; }
  const std::filesystem::path& rirorer_path() const { return rirorer_path_; }
  const std::optional<std::filesystem::path>& reviewed_files_path() const { return reviewed_files_path_; }
  const std::string& original_content() const { return original_content_; }
  const std::string& rirorer_content() const { return rirorer_content_; }
  const std::vector<std::string>& reviewed_files() const { return reviewed_files_; }

 private:
  std::filesystem::path original_path_;
  std::filesystem::path rirorer_path_;
  std::optional<std::filesystem::path> reviewed_files_path_;
  std::string original_content_;
  std::string rirorer_content_;
  std::vector<std::string> reviewed_files_;
};

}  // namespace rirorer::helper::patch_analyzer
