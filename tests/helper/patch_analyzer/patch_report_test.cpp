// The comparison report of two patches.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "helper/patch_analyzer/patch_diff_analyzer.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext_json.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::helper::patch_analyzer {
namespace {

// The files exist until this function returns, which is long enough as the report is returned by
// value. An empty `reviewed` passes an empty path, meaning no document, so an empty document
// cannot be tried through here.
core::Json report_of(const std::string& first, const std::string& second, const std::string& reviewed = "") {
  testing::TempDir dir;
  std::ostringstream out;
  const std::string reviewed_path = reviewed.empty() ? "" : dir.write("reviewed.json", reviewed).string();
  const PatchDiffAnalyzer analyzer(dir.write("1.patch", first).string(), dir.write("2.patch", second).string(),
                                   reviewed_path, out);
  return analyzer.analyze();
}

// A git patch of the named files, each with the given added lines.
std::string patch(const std::vector<std::string>& files, const std::vector<std::string>& added = {"x"},
                  const std::string& removed = "") {
  std::string text;
  for (const std::string& file : files) {
    // The hunk header is the same however many lines follow, so the counts in the reports come
    // from the lines and not from the header.
    text += "diff --git a/" + file + " b/" + file + "\n--- a/" + file + "\n+++ b/" + file + "\n@@ -1 +1 @@\n";
    // Added as it stands and once for each file, so it must bring its own minus sign and line
    // feed.
    text += removed;
    for (const std::string& line : added) text += "+" + line + "\n";
  }
  return text;
}

// Gives stem0 to stem(n-1), lines that are distinct but alike; n of 0 gives none.
std::vector<std::string> numbered(const std::string& stem, int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back(stem + std::to_string(i));
  return lines;
}

// `pointer` is a JSON pointer into the report. `value` is compared as written text, which tells
// the integer 0 from 0.0.
struct ReportCase {
  const char* name;
  std::string first;
  std::string second;
  const char* pointer;
  std::string value;  // as the report writes it
};

TEST(PatchReport, EdgeCasesOfSimilaritiesCountsAndVerdicts) {
  const std::string same = patch({"a.py", "b.py"});
  // Cleaned texts of 27 and 18 characters sharing 18: the similarity is exactly 0.8.
  const std::string eight(8, 'c');
  // Three shared files of four give 75.0. The line count is the number of line feeds plus one, so
  // the empty text has one line. Two files with two added lines and one removed line each make 4,
  // 2 and 6 in two hunks. The last rows sit on both sides of a limit: added counts 4 apart pass
  // and 5 apart fail, change totals 9 apart pass and 10 apart fail. At a similarity of 2 * 18 / 45
  // = 0.8 the verdict is still false, so that limit is exclusive.
  const std::vector<ReportCase> cases = {
      {"no files anywhere: overlap is the integer 0", "+x\n", "+y\n", "/similarity/files_overlap", "0"},
      {"no files anywhere: no shared files", "+x\n", "+y\n", "/analysis_summary/similar_files_modified", "false"},
      {"files on one side: overlap 0.0", patch({"a.py"}), "+y\n", "/similarity/files_overlap", "0.0"},
      {"files on one side are unique to it", patch({"a.py"}), "+y\n", "/file_comparison/unique_to_file1",
       R"(["a.py"])"},
      {"three of four files", patch({"a", "b", "c"}), patch({"a", "b", "c", "d"}), "/similarity/files_overlap", "75.0"},
      {"no added lines compare as identical", patch({"a.py"}, {}), patch({"b.py"}, {}), "/similarity/added_lines",
       "100.0"},
      {"no removed lines compare as identical", patch({"a.py"}), patch({"b.py"}), "/similarity/removed_lines",
       "100.0"},
      {"identical patches: confidence 100", same, same, "/analysis_summary/confidence_score", "100.0"},
      {"identical patches: every verdict true", same, same, "/analysis_summary",
       R"({"likely_same_changeset": true, "similar_files_modified": true, "similar_change_volume": true, )"
       R"("confidence_score": 100.0})"},
      {"no diff --git line: the cleaned texts are equal", "--- a/f\n+x\n", "--- a/g\n-y\nz",
       "/similarity/overall_content", "100.0"},
      {"no diff --git line: the raw texts still differ", "abcd", "bcde", "/similarity/raw_content", "75.0"},
      {"the empty patch: no characters", "", "x", "/files/file1/size_bytes", "0"},
      {"the empty patch: one line", "", "x", "/files/file1/line_count", "1"},
      {"the empty patch: no files", "", "x", "/files/file1/files_changed", "[]"},
      {"the empty patch: no changes", "", "x", "/changes/file1",
       R"({"lines_added": 0, "lines_removed": 0, "total_changes": 0, "hunks_count": 0})"},
      {"a final line feed counts a piece", "a\nb\nc\n", "", "/files/file1/line_count", "4"},
      {"a character of several bytes counts once", "é", "", "/files/file1/size_bytes", "1"},
      {"no From: line leaves the author null", "Subject: s\n", "From: A\n", "/metadata/file1/author", "null"},
      {"an author on one side only", "Subject: s\n", "From: A\n", "/metadata/format_similarity/both_have_author",
       "false"},
      {"hunk and line counts", patch({"a", "b"}, {"x", "y"}, "-old\n"), "", "/changes/file1",
       R"({"lines_added": 4, "lines_removed": 2, "total_changes": 6, "hunks_count": 2})"},
      {"similarity exactly 0.8 is not likely the same",
       "diff --git a/f b/f\n" + eight, "diff --git a/f b/f", "/analysis_summary/likely_same_changeset",
       "false"},
      {"just above 0.8, added counts 10 and 14", patch({"f"}, numbered("line", 10)), patch({"f"}, numbered("line", 14)),
       "/analysis_summary/likely_same_changeset", "true"},
      {"just above 0.8, added counts 10 and 15", patch({"f"}, numbered("line", 10)), patch({"f"}, numbered("line", 15)),
       "/analysis_summary/likely_same_changeset", "false"},
      {"change totals 20 and 30", patch({"f"}, numbered("l", 20)), patch({"f"}, numbered("l", 30)),
       "/analysis_summary/similar_change_volume", "false"},
      {"change totals 20 and 29", patch({"f"}, numbered("l", 20)), patch({"f"}, numbered("l", 29)),
       "/analysis_summary/similar_change_volume", "true"},
  };
  for (const auto& c : cases) {
    const core::Json report = report_of(c.first, c.second);
    // at() throws when the pointer leads nowhere, so a renamed member ends the test with an error
    // instead of comparing a null.
    EXPECT_EQ(core::json_dumps(report.at(core::Json::json_pointer(c.pointer))), c.value) << c.name;
  }
}

TEST(PatchReport, MembersComeInTheReportsOrder) {
  const core::Json report = report_of(patch({"a.py"}), patch({"a.py"}), R"({"reviewed_files": ["a.py"]})");
  std::vector<std::string> keys;
  // Takes the names in the order the report stores them, which is also the order in which they are
  // written.
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"files", "similarity", "file_comparison", "changes", "metadata",
                                            "analysis_summary", "reviewed_files_analysis"}));
  // Comparing the whole member as text fixes the order of its entries as well as their values.
  EXPECT_EQ(core::json_dumps(report["similarity"]),
            R"({"overall_content": 100.0, "raw_content": 100.0, "added_lines": 100.0, "removed_lines": 100.0, )"
            R"("files_overlap": 100.0})");
  // The metrics are filled in because a reviewed-files document was given. Its one path is the one
  // file both patches change, which makes the precision 100.
  EXPECT_EQ(report["reviewed_files_analysis"]["metrics"]["precision"], 100.0);
}

}  // namespace
}  // namespace rirorer::helper::patch_analyzer
