/*
 * Lists, filters, searches and prints FileContext records with linear passes in list order. The
 * filter and the search hand out references and a pointer into the caller's vector, so writes
 * through them change the list, and they dangle once the vector reallocates or is destroyed.
 */
#include "utils/file_context_utils.hpp"

#include "support/core/pytext.hpp"

namespace rirorer::utils {

std::vector<std::string> map_file_names(const std::vector<FileContext>& file_contexts) {
  std::vector<std::string> names;
  names.reserve(file_contexts.size());
  for (const FileContext& file : file_contexts) names.push_back(file.file_name);
  return names;
}

std::vector<std::reference_wrapper<FileContext>> filter_relevant(std::vector<FileContext>& file_contexts) {
  std::vector<std::reference_wrapper<FileContext>> relevant;
  for (FileContext& file : file_contexts) {
    if (file.is_relevant) relevant.emplace_back(file);
  }
  return relevant;
}

// With duplicate names the earliest record wins; callers must test for nullptr.
FileContext* find_file_by_name(std::vector<FileContext>& files, const std::string& file_name) {
  for (FileContext& file : files) {
    if (file.file_name == file_name) return &file;
  }
  return nullptr;
}

std::string show_ai_viewed_files(const std::vector<FileContext>& files) {
  if (files.empty()) return "No files viewed yet";
  std::string text;
  for (const FileContext& file : files) {
    // Every record adds some text, so only the first finds it empty and gets no line break before
    // it.
    if (!text.empty()) text += '\n';
    text += "File Name: " + file.file_name + ", Is Relevant? " + std::string(core::py_bool_text(file.is_relevant));
  }
  return text;
}

}  // namespace rirorer::utils
