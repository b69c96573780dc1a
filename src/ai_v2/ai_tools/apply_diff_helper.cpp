#include "ai_v2/ai_tools/apply_diff_helper.hpp"

#include <algorithm>
#include <iostream>
#include <set>
#include <utility>
#include <vector>

#include "ai_v2/ai_tools/patch_set.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/os_path/os_path.hpp"
#include "utils/paths.hpp"

namespace rirorer::ai_v2::ai_tools {

const std::string_view SAMPLE_DIFF_STR =
    "--- a/example.txt\n"
    "+++ b/example.txt\n"
    "@@ -1,4 +1,4 @@\n"
    " L1\n"
    "+A\n"
    " L2\n"
    " L3\n"
    "-L4\n";

namespace {

using Lines = std::vector<std::string>;

// `repo_dir` joined with the diff's path, its leading "/" removed; refused
// when it leads outside the folder, links followed, and when the system
// would not take it whole (a NUL byte would cut it to another file).
std::string file_path_below(const std::string& repo_dir, const std::string& path) {
  const std::string relative_path = path.substr(std::min(path.find_first_not_of('/'), path.size()));
  const std::string file_path = os_path::pure_path_text(os_path::join(repo_dir, relative_path));
  if (!os_path::is_whole_path(file_path) ||
      !os_path::is_within(os_path::resolve_path(file_path), os_path::resolve_path(repo_dir)))
    throw core::Error("Refusing to patch outside the folder: " + os_path::shown_path(path));
  return file_path;
}

// The file's lines as text mode reads them; none when it does not exist.
Lines read_lines(const std::string& file_path) {
  if (!utils::path_exists(file_path)) return {};
  return split_after_line_feeds(core::universal_newlines(os_path::read_text_file(file_path)));
}

void write_lines(const std::string& file_path, const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  utils::overwrite_file_in_place(file_path, text);
}

Lines stripped(const Lines& lines) {
  Lines result;
  for (const std::string& line : lines) result.push_back(core::py_strip(line));
  return result;
}

// The lines from `start` up to `end`, cut short at the list's end; none
// when `start` lies before the first line.
Lines window_of(const Lines& content, long long start, long long end) {
  if (start < 0) return {};
  const auto size = static_cast<long long>(content.size());
  const long long from = std::min(start, size);
  const long long to = std::clamp(end, from, size);
  return Lines(content.begin() + from, content.begin() + to);
}

void remove_and_add(const Hunk& hunk, long long shift, Lines& content) {
  std::vector<std::pair<long long, std::string>> lines_to_add;
  std::set<long long> lines_to_remove;
  for (const PatchLine& line : hunk.lines) {
    if (line.is_added()) lines_to_add.emplace_back(*line.target_line_no - 1LL, line.value);
    if (line.is_removed()) lines_to_remove.insert(*line.source_line_no - 1LL + shift);
  }
  std::sort(lines_to_add.begin(), lines_to_add.end());
  for (auto at = lines_to_remove.rbegin(); at != lines_to_remove.rend(); ++at) {
    if (*at >= 0 && *at < static_cast<long long>(content.size())) content.erase(content.begin() + *at);
  }
  for (auto& [position, text] : lines_to_add) {
    const long long place = std::clamp(position, 0LL, static_cast<long long>(content.size()));
    content.insert(content.begin() + place, std::move(text));
  }
}

// `shift`: how many lines the file's earlier hunks added (less those they
// took away), so that the hunk's source numbers name the same lines.
void apply_hunk(const Hunk& hunk, long long shift, const std::string& file_path, Lines& content) {
  const Lines source_lines = stripped(hunk.source_lines());
  if (source_lines.empty() && !content.empty()) throw core::Error("New file actually exists");
  const long long hunk_start = hunk.source_start;
  const long long hunk_end = hunk_start + static_cast<long long>(source_lines.size());
  if (stripped(window_of(content, hunk_start - 1 + shift, hunk_end - 1 + shift)) != source_lines)
    throw core::Error("Current content does not match the expected content for " + file_path + ".");
  remove_and_add(hunk, shift, content);
}

// The file's lines after its hunks, each placed exactly at its stated line.
Lines applied_exactly(const PatchedFile& file, const std::string& file_path, const Lines& old_lines) {
  Lines result;
  std::size_t cursor = 0;
  for (const Hunk& hunk : file.hunks) {
    const long long start = hunk.source_length == 0 ? hunk.source_start : hunk.source_start - 1LL;
    const auto misfit = [&] { return core::Error("Hunk " + hunk.header() + " does not apply to " + file_path); };
    if (start < static_cast<long long>(cursor) || start > static_cast<long long>(old_lines.size())) throw misfit();
    result.insert(result.end(), old_lines.begin() + static_cast<long long>(cursor), old_lines.begin() + start);
    cursor = static_cast<std::size_t>(start);
    for (const PatchLine& line : hunk.lines) {
      if (line.is_added()) {
        result.push_back(line.value);
        continue;
      }
      if (cursor >= old_lines.size() || old_lines[cursor] != line.value) throw misfit();
      if (line.is_context()) result.push_back(old_lines[cursor]);
      ++cursor;
    }
  }
  result.insert(result.end(), old_lines.begin() + static_cast<long long>(cursor), old_lines.end());
  return result;
}

}  // namespace

void apply_patch_to_file_with_patch_set(std::string_view diff_str, const std::string& repo_dir) {
  for (const PatchedFile& file : PatchSet::parse(diff_str).files) {
    const std::string file_path = file_path_below(repo_dir, file.path);
    Lines current_content = read_lines(file_path);
    const auto lines_read = static_cast<long long>(current_content.size());
    for (const Hunk& hunk : file.hunks) {
      apply_hunk(hunk, static_cast<long long>(current_content.size()) - lines_read, file_path, current_content);
    }
    write_lines(file_path, current_content);
  }
}

void apply_patch_to_file_with_patch_applier(std::string_view diff_str, const std::string& repo_dir) {
  std::vector<std::pair<std::string, Lines>> results;  // by file, in the order first named
  for (const PatchedFile& file : PatchSet::parse(diff_str).files) {
    const std::string file_path = file_path_below(repo_dir, file.path);
    auto earlier = std::find_if(results.begin(), results.end(), [&](const auto& r) { return r.first == file_path; });
    if (earlier == results.end()) earlier = results.insert(results.end(), {file_path, read_lines(file_path)});
    if (file.source_file == "/dev/null" && !earlier->second.empty())
      throw core::Error("File to create exists already: " + file_path);
    earlier->second = applied_exactly(file, file_path, earlier->second);
  }
  for (const auto& [file_path, lines] : results) write_lines(file_path, lines);
}

void apply_changes() { std::cout << PatchSet::parse(SAMPLE_DIFF_STR).to_text() << std::endl; }

}  // namespace rirorer::ai_v2::ai_tools
