#pragma once
// How the files a language model reviewed relate to the files each patch
// changes. Private to the patch analyzer; its tests include this header.
#include <set>
#include <string>
#include <vector>

#include "support/core/json_fwd.hpp"

namespace rirorer::helper::patch_analyzer {

// One comparable form of a path:
//   1. every "a/" removed in one pass, then every "b/" in a second, anywhere
//      in the text ('lib/app.py' gives 'liapp.py', 'aa//' gives 'a/');
//   2. a result that does not begin with "/" is the form;
//   3. else, split at "/" (the empty first piece counted): from the first
//      piece "imports" to the end; else the last three pieces when there are
//      more than three; else the result of step 1 unchanged.
std::string _normalize_file_path(const std::string& file_path);

// The members of `file_set` that equal a reviewed path, end with it or are
// its end, or share its last component.
std::set<std::string> find_matches(const std::set<std::string>& file_set, const std::set<std::string>& reviewed_set);

// The `reviewed_files_analysis` record: `reviewed_files_available`,
// `reviewed_files_count` (raw entries) and `metrics`, eighteen members of
// normalised path lists, their counts and six percentages rounded to two
// decimals (the integer 0 over an empty set). Without reviewed files:
// false, 0 and an empty object.
core::Json _calculate_reviewed_files_metrics(const std::vector<std::string>& reviewed_files,
                                             const std::set<std::string>& files1,
                                             const std::set<std::string>& files2);

}  // namespace rirorer::helper::patch_analyzer
