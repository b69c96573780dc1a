// Path normalisation, matching and the reviewed-files metrics.
#include "helper/patch_analyzer/detail/reviewed_files_metrics.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "support/core/pytext_json.hpp"

namespace rirorer::helper::patch_analyzer {
namespace {

// Pins two rewrites: "a/" and "b/" are cut out wherever they occur, not only at the front, and an
// absolute path with at least three components keeps its last three.
TEST(ReviewedFilesMetrics, NormalisationRemovesSidePrefixesAnywhereAndShortensAbsolutePaths) {
  // "lib/app.py" loses the "b/" inside it and becomes "liapp.py". "aa//" becomes "a/", which is
  // not cut again, so the removal is a single pass. "/x/y" has only two components and stays
  // whole, leading slash included.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/src/app.py", "src/app.py"},
      {"b/src/app.py", "src/app.py"},
      {"lib/app.py", "liapp.py"},
      {"data/x.py", "datx.py"},
      {"aa//", "a/"},
      {"/home/u/proj/src/app.py", "proj/src/app.py"},
      {"/home/u/proj/src/imports/x/y.ts", "imports/x/y.ts"},
      {"/x/y/z", "x/y/z"},
      {"/x/y", "/x/y"},
      {"/b/c", "/c"},
      {"a/", ""},
  };
  for (const auto& [path, form] : cases) {
    EXPECT_EQ(_normalize_file_path(path), form) << path;
  }
}

// The suffix test is on plain text and ignores folder borders, so "app.py" matches "src/myapp.py".
// "core/index.ts" matches "src/ui/index.ts" by the last component alone. "docs/" has an empty last
// component, which matches nothing, while a wholly empty path is a suffix of every file.
TEST(ReviewedFilesMetrics, AFileMatchesByEqualitySuffixOrLastComponent) {
  const std::set<std::string> files = {"src/myapp.py", "src/ui/index.ts", "docs/readme.md", "x"};
  EXPECT_EQ(find_matches(files, {"app.py"}), (std::set<std::string>{"src/myapp.py"}));
  EXPECT_EQ(find_matches(files, {"core/index.ts"}), (std::set<std::string>{"src/ui/index.ts"}));
  EXPECT_EQ(find_matches(files, {"deep/x"}), (std::set<std::string>{"x"}));
  EXPECT_EQ(find_matches(files, {"docs/"}), (std::set<std::string>{}));
  EXPECT_EQ(find_matches(files, {""}), files);
  EXPECT_EQ(find_matches(files, {}), (std::set<std::string>{}));
}

// An empty reviewed list leaves "metrics" an empty object even though both file sets hold a file,
// so readers must check the availability flag before looking up a member.
TEST(ReviewedFilesMetrics, WithoutReviewedFilesTheRecordIsTheDefault) {
  EXPECT_EQ(core::json_dumps(_calculate_reviewed_files_metrics({}, {"a.py"}, {"a.py"})),
            R"({"reviewed_files_available": false, "reviewed_files_count": 0, "metrics": {}})");
}

// The order of the sets matters: files1 feeds the "original" members and files2 the "rirorer"
// ones.
core::Json metrics_of(const std::vector<std::string>& reviewed, const std::set<std::string>& files1,
                      const std::set<std::string>& files2) {
  return _calculate_reviewed_files_metrics(reviewed, files1, files2);
}

// The whole JSON text is compared, so member order, sorted lists and rounding to two decimals all
// count. One of three files in files2 is reviewed, giving 33.33, and one of two in files1, giving
// 50.0.
TEST(ReviewedFilesMetrics, MetricsListNormalisedPathsWithCountsAndPercentages) {
  const core::Json record = metrics_of({"a/src/app.py", "b/other.py"}, {"src/app.py", "lib.py"},
                                       {"src/app.py", "new.py", "more.py"});
  EXPECT_EQ(core::json_dumps(record),
            R"({"reviewed_files_available": true, "reviewed_files_count": 2, "metrics": {)"
            R"("rirorer_changes_reviewed": ["src/app.py"], "rirorer_changes_reviewed_count": 1, )"
            R"("rirorer_changes_not_reviewed": ["more.py", "new.py"], "rirorer_changes_not_reviewed_count": 2, )"
            R"("reviewed_but_not_changed": ["other.py"], "reviewed_but_not_changed_count": 1, )"
            R"("common_files_reviewed": ["src/app.py"], "common_files_reviewed_count": 1, )"
            R"("original_changes_reviewed_by_llm": ["src/app.py"], "original_changes_reviewed_by_llm_count": 1, )"
            R"("original_changes_not_reviewed": ["lib.py"], "original_changes_not_reviewed_count": 1, )"
            R"("rirorer_review_coverage_percent": 33.33, "original_review_coverage_percent": 50.0, )"
            R"("reviewed_files_utilized_percent": 50.0, "precision": 33.33, "recall": 50.0, )"
            R"("real_changes_coverage": 50.0}})");
}

struct MetricCase {
  const char* name;
  std::vector<std::string> reviewed;
  std::set<std::string> files2;
  const char* member;
  std::string value;  // as the report writes it
};

// Recall divides the matched files2 entries by the distinct normalised reviewed paths, so it can
// pass 100: "index.ts" matches two files, and 2 / 1 gives 200.0. Precision divides by the size of
// files2; when that is empty the result is the integer 0, which the text comparison tells apart
// from a computed 0.0.
TEST(ReviewedFilesMetrics, EdgeCasesOfMatchingAndPercentages) {
  const std::vector<MetricCase> cases = {
      {"a reviewed path that normalises to nothing matches every file", {"a/"}, {"x.py", "y.py"}, "precision", "100.0"},
      {"a suffix match keeps the reviewed path unchanged", {"app.py"}, {"src/app.py"}, "reviewed_but_not_changed",
       R"(["app.py"])"},
      {"a suffix match reviews the file", {"app.py"}, {"src/app.py"}, "rirorer_changes_reviewed", R"(["src/app.py"])"},
      {"two files by their last component: recall over 100", {"index.ts"}, {"src/ui/index.ts", "core/index.ts"},
       "recall", "200.0"},
      {"the same: utilisation over 100", {"index.ts"}, {"src/ui/index.ts", "core/index.ts"},
       "reviewed_files_utilized_percent", "200.0"},
      {"the same: precision", {"index.ts"}, {"src/ui/index.ts", "core/index.ts"}, "rirorer_review_coverage_percent",
       "100.0"},
      {"paths that normalise alike count once in the denominator", {"a/x.py", "b/x.py"}, {"x.py", "y/x.py"}, "recall",
       "200.0"},
      {"no generated file gives the integer 0", {"x.py"}, {}, "precision", "0"},
      {"unmatched generated files give 0.0", {"x.py"}, {"y.py"}, "precision", "0.0"},
      {"one of three", {"x.py"}, {"x.py", "y.py", "z.py"}, "precision", "33.33"},
      {"two of three", {"x.py", "y.py"}, {"x.py", "y.py", "z.py"}, "rirorer_review_coverage_percent", "66.67"},
  };
  for (const auto& c : cases) {
    // files1 stays empty here, so the expected values rest on the reviewed paths and files2 alone.
    const core::Json record = metrics_of(c.reviewed, {}, c.files2);
    EXPECT_EQ(core::json_dumps(record["metrics"][c.member]), c.value) << c.name;
  }
  // The count is of the paths as given: both normalise to "x.py", yet it stays 2, unlike the
  // denominator of recall.
  EXPECT_EQ(metrics_of({"a/x.py", "b/x.py"}, {}, {"x.py"})["reviewed_files_count"], 2);
}

}  // namespace
}  // namespace rirorer::helper::patch_analyzer
