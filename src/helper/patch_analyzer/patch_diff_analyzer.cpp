#include "helper/patch_analyzer/patch_diff_analyzer.hpp"

#include "helper/patch_analyzer/detail/patch_parsing.hpp"

namespace rirorer::helper::patch_analyzer {

PatchDiffAnalyzer::PatchDiffAnalyzer(const std::string& original_path, const std::string& rirorer_path,
                                     const std::string& reviewed_files_path, std::ostream& out)
    : original_path_(original_path), rirorer_path_(rirorer_path) {
  if (!reviewed_files_path.empty()) reviewed_files_path_ = reviewed_files_path;
  // The first failure ends the construction: the second patch is not read
  // when the first can't be.
  original_content_ = _read_file(original_path_);
  rirorer_content_ = _read_file(rirorer_path_);
  if (reviewed_files_path_) reviewed_files_ = _load_reviewed_files(*reviewed_files_path_, out);
}

}  // namespace rirorer::helper::patch_analyzer
