#pragma once
// Operations over lists of FileContext records. None changes the list or its
// records; the records a result holds are those of the list, not copies.
//
//   map_file_names(list)        every file_name in list order, duplicates and
//                               empty names included
//   filter_relevant(list)       the records whose is_relevant is true, in order
//   find_file_by_name(list, n)  the first record whose file_name equals n
//                               exactly (no trimming, case or separator
//                               folding); none when no record does
//   show_ai_viewed_files(list)  a line saying no file was viewed for an
//                               empty list, else one line a record naming
//                               the file and whether it is relevant, the
//                               lines joined with no break after the last
#include <functional>
#include <string>
#include <vector>

#include "utils/file_context.hpp"

namespace rirorer::utils {

std::vector<std::string> map_file_names(const std::vector<FileContext>& file_contexts);
std::vector<std::reference_wrapper<FileContext>> filter_relevant(std::vector<FileContext>& file_contexts);
FileContext* find_file_by_name(std::vector<FileContext>& files, const std::string& file_name);
std::string show_ai_viewed_files(const std::vector<FileContext>& files);

}  // namespace rirorer::utils
