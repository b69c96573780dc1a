/*
 * Compares the paths a reviewer looked at with the paths two patches change, and turns the overlap
 * into a JSON record. Each of the three path collections is first brought to one comparable form,
 * and find_matches() then picks the changed paths of each patch that correspond to a reviewed one.
 * Set differences, an intersection and percentages are derived from those two match sets.
 * Normalising has to come first, because both the matching and the set operations compare text
 * exactly as it stands. Nothing is kept between calls.
 */
#include "helper/patch_analyzer/detail/reviewed_files_metrics.hpp"

#include "helper/patch_analyzer/detail/patch_parsing.hpp"

#include <algorithm>
#include <iterator>

#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::helper::patch_analyzer {
namespace {

// Every occurrence of `piece` removed in one left-to-right pass.
std::string remove_all(const std::string& text, std::string_view piece) {
  // `piece` must not be empty, or `start` would never advance. Searching resumes in the original
  // text after each hit, so an occurrence that forms only once its neighbours are joined stays.
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, start)) {
    out.append(text, start, at - start);
    start = at + piece.size();
  }
  out.append(text, start);
  return out;
}

std::string join_with_slash(std::vector<std::string_view>::const_iterator begin,
                            std::vector<std::string_view>::const_iterator end) {
  std::string out;
  for (auto it = begin; it != end; ++it) {
    // The test is on position, not on whether `out` is empty, so empty pieces keep their slashes:
    // "imports", "" and "x.js" give "imports//x.js".
    if (it != begin) out += '/';
    out += *it;
  }
  return out;
}

// The last component of a path, trailing separators, empty and "."
// components aside; the empty text when there is none.
std::string final_component(const std::string& path) {
  // "src/app/" splits into "src", "app" and "", and the backward scan returns "app". The pieces
  // are views into `path`, so the result is copied out.
  const std::vector<std::string_view> pieces = split_at(path, '/');
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    if (!it->empty() && *it != ".") return std::string(*it);
  }
  return "";
}

// The suffix tests run both ways because either side may carry the longer prefix. They compare
// characters, not components, so "myapp.js" matches "app.js". The last test lets files of the same
// name in different directories match.
bool paths_match(const std::string& file, const std::string& reviewed) {
  return file == reviewed || file.ends_with(reviewed) || reviewed.ends_with(file) ||
         final_component(file) == final_component(reviewed);
}

// Different spellings can merge: "a/x.js" and "x.js" both become "x.js". The set may therefore be
// smaller than the input, and the path counts in the metrics are taken after this merging.
std::set<std::string> normalized(const auto& paths) {
  std::set<std::string> out;
  for (const std::string& path : paths) out.insert(_normalize_file_path(path));
  return out;
}

// n over d in percent, rounded to two decimals; the integer 0 when d is 0.
core::Json guarded_percent(std::size_t n, std::size_t d) {
  if (d == 0) return 0;
  // The casts come before the division, which would otherwise be done in integers and give 0 for
  // any n below d. 2 of 3 gives 66.67.
  return core::py_round(static_cast<double>(n) / static_cast<double>(d) * 100, 2);
}

// The set's order carries over, so the JSON lists are sorted and don't depend on the order of the
// input.
core::Json path_list(const std::set<std::string>& paths) { return core::Json(std::vector<std::string>(paths.begin(), paths.end())); }

}  // namespace

std::string _normalize_file_path(const std::string& file_path) {
  // The order of the passes matters: "ba//x.js" becomes "b/x.js" and then "x.js", while the
  // reverse order would stop at "b/x.js".
  const std::string path = remove_all(remove_all(file_path, "a/"), "b/");
  if (!path.starts_with("/")) return path;
  const std::vector<std::string_view> pieces = split_at(path, '/');
  // Only a whole piece counts, and the first one wins: "/home/me/imports/api/x.js" gives
  // "imports/api/x.js", but a directory "imports2" is passed over.
  const auto imports = std::find(pieces.begin(), pieces.end(), "imports");
  if (imports != pieces.end()) return join_with_slash(imports, pieces.end());
  // The empty piece before the leading slash is counted. "/srv/app/src/main.js" has five pieces
  // and gives "app/src/main.js"; "/x/y.js" has three and is returned whole.
  if (pieces.size() > 3) return join_with_slash(pieces.end() - 3, pieces.end());
  return path;
}

std::set<std::string> find_matches(const std::set<std::string>& file_set, const std::set<std::string>& reviewed_set) {
  std::set<std::string> matches;
  for (const std::string& file : file_set) {
    // The result takes its spelling from `file_set`, not from the reviewed side, and holds a file
    // once however many reviewed paths it matches. The arguments are therefore not
    // interchangeable.
    if (std::any_of(reviewed_set.begin(), reviewed_set.end(),
                    [&](const std::string& reviewed) { return paths_match(file, reviewed); })) {
      matches.insert(file);
    }
  }
  return matches;
}

core::Json _calculate_reviewed_files_metrics(const std::vector<std::string>& reviewed_files,
                                             const std::set<std::string>& files1,
                                             const std::set<std::string>& files2) {
  // Tells "no review data" apart from a review that matched nothing, which yields a full record
  // with zero matches.
  if (reviewed_files.empty()) {
    return {{"reviewed_files_available", false}, {"reviewed_files_count", 0}, {"metrics", core::Json::object()}};
  }
  const std::set<std::string> reviewed = normalized(reviewed_files);
  const std::set<std::string> normalized_files1 = normalized(files1);
  const std::set<std::string> normalized_files2 = normalized(files2);
  const std::set<std::string> original_matches = find_matches(normalized_files1, reviewed);
  const std::set<std::string> rirorer_matches = find_matches(normalized_files2, reviewed);
  // The matches are a subset of the patch's own paths, so the matched and unmatched lists together
  // hold each changed path exactly once.
  const std::set<std::string> rirorer_not_reviewed = set_difference_of(normalized_files2, rirorer_matches);
  const std::set<std::string> reviewed_but_not_changed = set_difference_of(reviewed, rirorer_matches);
  std::set<std::string> common_reviewed;
  // Both inputs come from sets, which gives the sorted order the algorithm relies on.
  std::set_intersection(original_matches.begin(), original_matches.end(), rirorer_matches.begin(),
                        rirorer_matches.end(), std::inserter(common_reviewed, common_reviewed.end()));
  const std::set<std::string> original_not_reviewed = set_difference_of(normalized_files1, original_matches);
  // The matches can't outnumber the files they were taken from, so both coverages lie between 0
  // and 100: 3 matches among 4 files give 75.0.
  const core::Json rirorer_coverage = guarded_percent(rirorer_matches.size(), normalized_files2.size());
  const core::Json original_coverage = guarded_percent(original_matches.size(), normalized_files1.size());
  const core::Json utilized = guarded_percent(rirorer_matches.size(), reviewed.size());
  core::Json metrics = core::Json::object();
  // Each path list is followed by its count.
  const auto add_paths = [&metrics](const std::string& name, const std::set<std::string>& paths) {
    // A new path list should be added through this lambda, so that the list and its "_count"
    // member stay in step.
    metrics[name] = path_list(paths);
    metrics[name + "_count"] = paths.size();
  };
  add_paths("rirorer_changes_reviewed", rirorer_matches);
  add_paths("rirorer_changes_not_reviewed", rirorer_not_reviewed);
  add_paths("reviewed_but_not_changed", reviewed_but_not_changed);
  add_paths("common_files_reviewed", common_reviewed);
  add_paths("original_changes_reviewed_by_llm", original_matches);
  add_paths("original_changes_not_reviewed", original_not_reviewed);
  metrics["rirorer_review_coverage_percent"] = rirorer_coverage;
  metrics["original_review_coverage_percent"] = original_coverage;
  metrics["reviewed_files_utilized_percent"] = utilized;
  // The next three members repeat figures from above under a second name, so a change to one
  // calculation shows in two members.
  metrics["precision"] = rirorer_coverage;
  metrics["recall"] = utilized;
  metrics["real_changes_coverage"] = original_coverage;
  // The count is that of the list as given, duplicates included, and can exceed the number of
  // distinct paths used in the metrics.
  return {{"reviewed_files_available", true}, {"reviewed_files_count", reviewed_files.size()}, {"metrics", metrics}};
}

}  // namespace rirorer::helper::patch_analyzer
