// The comparison report of the two patches: PatchDiffAnalyzer::analyze().
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "helper/patch_analyzer/detail/patch_parsing.hpp"
#include "helper/patch_analyzer/detail/reviewed_files_metrics.hpp"
#include "helper/patch_analyzer/patch_diff_analyzer.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::helper::patch_analyzer {
namespace {

// What each patch gives on its own.
struct PatchFacts {
  std::set<std::string> files;
  FileChanges changes;
  std::vector<Hunk> hunks;
  PatchMetadata metadata;
  std::string clean_content;
};

PatchFacts facts_of(const std::string& content) {
  return {_extract_files_changed(content), _extract_changes(content), _extract_hunks(content),
          _extract_metadata(content), _clean_content(content)};
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

double percent(double ratio) { return core::py_round(ratio * 100, 2); }

core::Json path_array(const std::set<std::string>& paths) {
  return core::Json(std::vector<std::string>(paths.begin(), paths.end()));
}

std::size_t line_count(const std::string& content) { return std::ranges::count(content, '\n') + 1; }

core::Json file_facts(const std::filesystem::path& path, const std::string& content, const PatchFacts& facts) {
  return {{"path", path.string()},
          {"size_bytes", core::code_point_count(content)},
          {"line_count", line_count(content)},
          {"files_changed", path_array(facts.files)},
          {"files_changed_count", facts.files.size()}};
}

core::Json change_counts(const PatchFacts& facts) {
  return {{"lines_added", facts.changes.added.size()},
          {"lines_removed", facts.changes.removed.size()},
          {"total_changes", facts.changes.added.size() + facts.changes.removed.size()},
          {"hunks_count", facts.hunks.size()}};
}

core::Json optional_text(const std::optional<std::string>& text) { return text ? core::Json(*text) : core::Json(); }

core::Json metadata_record(const PatchMetadata& metadata) {
  return {{"has_git_headers", metadata.has_git_headers}, {"has_author", metadata.has_author},
          {"has_date", metadata.has_date},               {"has_subject", metadata.has_subject},
          {"author", optional_text(metadata.author)},    {"date", optional_text(metadata.date)},
          {"subject", optional_text(metadata.subject)}};
}

core::Json format_similarity(const PatchMetadata& first, const PatchMetadata& second) {
  return {{"both_have_git_headers", first.has_git_headers && second.has_git_headers},
          {"both_have_author", first.has_author && second.has_author},
          {"both_have_date", first.has_date && second.has_date},
          {"both_have_subject", first.has_subject && second.has_subject}};
}

// The shared files' part of the larger file set (of at least 1).
double file_share(std::size_t common, const PatchFacts& first, const PatchFacts& second) {
  return static_cast<double>(common) /
         static_cast<double>(std::max({first.files.size(), second.files.size(), std::size_t{1}}));
}

// The summary's verdicts and its weighted score: content 0.4, shared files
// 0.3, likeness of the added-line counts 0.3.
core::Json analysis_summary(double content_similarity, std::size_t common, const PatchFacts& first,
                            const PatchFacts& second) {
  const auto added1 = static_cast<long long>(first.changes.added.size());
  const auto added2 = static_cast<long long>(second.changes.added.size());
  const auto total1 = added1 + static_cast<long long>(first.changes.removed.size());
  const auto total2 = added2 + static_cast<long long>(second.changes.removed.size());
  const double score =
      content_similarity * 0.4 + file_share(common, first, second) * 0.3 +
      (1 - static_cast<double>(std::llabs(added1 - added2)) / static_cast<double>(std::max({added1, added2, 1LL}))) *
          0.3;
  return {{"likely_same_changeset", content_similarity > 0.8 && common > 0 && std::llabs(added1 - added2) < 5},
          {"similar_files_modified", common > 0},
          {"similar_change_volume", std::llabs(total1 - total2) < 10},
          {"confidence_score", percent(score)}};
}

}  // namespace

core::Json PatchDiffAnalyzer::analyze() const {
  const PatchFacts first = facts_of(original_content_);
  const PatchFacts second = facts_of(rirorer_content_);
  std::set<std::string> common;
  std::ranges::set_intersection(first.files, second.files, std::inserter(common, common.end()));
  const std::set<std::string> unique1 = set_difference_of(first.files, second.files);
  const std::set<std::string> unique2 = set_difference_of(second.files, first.files);
  const double content_similarity = _calculate_content_similarity(first.clean_content, second.clean_content);
  const double raw_similarity = _calculate_content_similarity(original_content_, rirorer_content_);
  const double added_similarity =
      _calculate_content_similarity(join_lines(first.changes.added), join_lines(second.changes.added));
  const double removed_similarity =
      _calculate_content_similarity(join_lines(first.changes.removed), join_lines(second.changes.removed));
  const bool no_files = first.files.empty() && second.files.empty();
  return {
      {"files",
       {{"file1", file_facts(original_path_, original_content_, first)},
        {"file2", file_facts(rirorer_path_, rirorer_content_, second)}}},
      {"similarity",
       {{"overall_content", percent(content_similarity)},
        {"raw_content", percent(raw_similarity)},
        {"added_lines", percent(added_similarity)},
        {"removed_lines", percent(removed_similarity)},
        {"files_overlap", no_files ? core::Json(0) : core::Json(percent(file_share(common.size(), first, second)))}}},
      {"file_comparison",
       {{"common_files", path_array(common)},
        {"common_files_count", common.size()},
        {"unique_to_file1", path_array(unique1)},
        {"unique_to_original_count", unique1.size()},
        {"unique_to_file2", path_array(unique2)},
        {"unique_to_rirorer_count", unique2.size()}}},
      {"changes", {{"file1", change_counts(first)}, {"file2", change_counts(second)}}},
      {"metadata",
       {{"file1", metadata_record(first.metadata)},
        {"file2", metadata_record(second.metadata)},
        {"format_similarity", format_similarity(first.metadata, second.metadata)}}},
      {"analysis_summary", analysis_summary(content_similarity, common.size(), first, second)},
      {"reviewed_files_analysis", _calculate_reviewed_files_metrics(reviewed_files_, first.files, second.files)},
  };
}

}  // namespace rirorer::helper::patch_analyzer
