#include "ai_v2/ai_tools/apply_diff_helper.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "ai_v2/ai_tools/patch_set.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/os_path/os_path.hpp"
#include "support/process/unique_fd.hpp"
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

[[noreturn]] void refuse(const std::string& path) {
  throw core::Error("Refusing to patch outside the folder: " + os_path::shown_path(path));
}

// `repo_dir` joined with the diff's path, its leading "/" removed; refused
// when it leads outside the folder (`root`: the folder resolved), links
// followed, and when the system would not take it whole (a NUL byte would
// cut it to another file).
std::string file_path_below(const std::string& repo_dir, const std::string& root, const std::string& path) {
  const std::string relative_path = path.substr(std::min(path.find_first_not_of('/'), path.size()));
  const std::string file_path = os_path::pure_path_text(os_path::join(repo_dir, relative_path));
  if (!os_path::is_whole_path(file_path) || !os_path::is_within(os_path::resolve_path(file_path), root)) refuse(path);
  return file_path;
}

// One file of the diff from its read to its write. A name judged inside the
// folder may lead elsewhere a moment later (a link swapped in by another
// process), so the file is opened once, judged again by where the opened
// file lies, and read and written through that descriptor only.
struct SectionFile {
  std::string path;       // as the diff names it (refusals show it)
  std::string file_path;  // below the folder (other messages show it)
  process::UniqueFd fd;   // read and write; none while the file does not exist
  Lines lines;
};

// Flags of every open: a pipe or a device never blocks the call.
constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

void judge_place(int fd, const std::string& root, const std::string& path) {
  if (!os_path::is_within(os_path::descriptor_real_path(fd), root)) refuse(path);
}

// The file at `file.file_path` (links followed), judged; none when nothing is there.
process::UniqueFd open_existing(const SectionFile& file, const std::string& root) {
  process::UniqueFd fd(::open(file.file_path.c_str(), O_RDWR | kOpenFlags));
  if (!fd && errno == ENOENT) return fd;
  if (!fd) core::throw_os_error(errno, core::py_repr(file.file_path));
  judge_place(fd.get(), root, file.path);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) core::throw_os_error(errno, core::py_repr(file.file_path));
  if (!S_ISREG(st.st_mode)) throw core::OSError(core::py_repr(file.file_path) + ": Not a regular file");
  return fd;
}

// A new file made in its folder, which is opened and judged first, so that a
// folder swapped for a link cannot lead the file out; the new name is never
// followed, and whatever stands there by now (a link too) fails the call.
// No folder is created.
process::UniqueFd create_new(const SectionFile& file, const std::string& root) {
  const std::size_t cut = file.file_path.rfind('/');
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : file.file_path.substr(0, cut);
  const std::string name = cut == std::string::npos ? file.file_path : file.file_path.substr(cut + 1);
  const process::UniqueFd parent(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!parent) core::throw_os_error(errno, core::py_repr(file.file_path));
  judge_place(parent.get(), root, file.path);
  process::UniqueFd fd(::openat(parent.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0666));
  if (!fd) core::throw_os_error(errno, core::py_repr(file.file_path));
  return fd;
}

// The file the diff names as `path`, at `file_path` (judged by its name),
// opened and judged, with its lines as text mode reads them; none when it
// does not exist.
SectionFile open_section_file(const std::string& path, std::string file_path, const std::string& root) {
  SectionFile file{path, std::move(file_path), {}, {}};
  file.fd = open_existing(file, root);
  if (file.fd) {
    const std::string text = os_path::read_text_descriptor(file.fd.get(), file.file_path);
    file.lines = split_after_line_feeds(core::universal_newlines(text));
  }
  return file;
}

void write_section_file(SectionFile& file, const std::string& root) {
  if (!file.fd) file.fd = create_new(file, root);
  std::string text;
  for (const std::string& line : file.lines) text += line;
  utils::overwrite_descriptor_in_place(file.fd.get(), text, file.file_path);
}

// The working list of a file's lines while its hunks are applied, held as
// two stacks around an edge: the lines before it in order (`front_`), the
// lines from it on last first (`back_`). A line is taken out or put in at
// the edge, and moving the edge costs the lines it passes, so hunks in the
// order of the file build the new list in one pass over the old one, as a
// vector's own erase and insert (each moving every later line) would not.
class WorkingLines {
 public:
  explicit WorkingLines(Lines lines)
      : back_(std::make_move_iterator(lines.rbegin()), std::make_move_iterator(lines.rend())) {}

  long long size() const { return static_cast<long long>(front_.size() + back_.size()); }

  // Line `at`, 0 <= at < size().
  const std::string& operator[](long long at) const {
    const auto place = static_cast<std::size_t>(at);
    return place < front_.size() ? front_[place] : back_[back_.size() - 1 - (place - front_.size())];
  }

  // Takes line `at` out, 0 <= at < size().
  void erase(long long at) {
    move_edge_to(static_cast<std::size_t>(at));
    back_.pop_back();
  }

  // Puts `text` in so that it becomes line `at`, 0 <= at <= size().
  void insert(long long at, std::string text) {
    move_edge_to(static_cast<std::size_t>(at));
    back_.push_back(std::move(text));
  }

  Lines take() && {
    move_edge_to(front_.size() + back_.size());
    return std::move(front_);
  }

 private:
  void move_edge_to(std::size_t place) {
    for (; front_.size() < place; back_.pop_back()) front_.push_back(std::move(back_.back()));
    for (; front_.size() > place; front_.pop_back()) back_.push_back(std::move(front_.back()));
  }

  Lines front_;
  Lines back_;
};

// Whether the lines from `start` up to `end`, cut short at the list's end
// (none when `start` lies before the first line), equal `expected` with
// white space at either end of each line ignored (`expected` is stripped).
bool window_matches(const WorkingLines& content, long long start, long long end, const Lines& expected) {
  if (start < 0) return expected.empty();
  const long long from = std::min(start, content.size());
  const long long to = std::clamp(end, from, content.size());
  if (to - from != static_cast<long long>(expected.size())) return false;
  for (long long at = from; at < to; ++at) {
    if (core::py_strip_view(content[at]) != expected[static_cast<std::size_t>(at - from)]) return false;
  }
  return true;
}

void remove_and_add(const Hunk& hunk, long long shift, WorkingLines& content) {
  std::vector<std::pair<long long, std::string>> lines_to_add;
  std::set<long long> lines_to_remove;
  for (const PatchLine& line : hunk.lines) {
    if (line.is_added()) lines_to_add.emplace_back(*line.target_line_no - 1LL, line.value);
    if (line.is_removed()) lines_to_remove.insert(*line.source_line_no - 1LL + shift);
  }
  std::sort(lines_to_add.begin(), lines_to_add.end());
  for (auto at = lines_to_remove.rbegin(); at != lines_to_remove.rend(); ++at) {
    if (*at >= 0 && *at < content.size()) content.erase(*at);
  }
  for (auto& [position, text] : lines_to_add) {
    content.insert(std::clamp(position, 0LL, content.size()), std::move(text));
  }
}

// `shift`: how many lines the file's earlier hunks added (less those they
// took away), so that the hunk's source numbers name the same lines.
void apply_hunk(const Hunk& hunk, long long shift, const std::string& file_path, WorkingLines& content) {
  Lines source_lines;
  for (const std::string& line : hunk.source_lines()) source_lines.push_back(core::py_strip(line));
  if (source_lines.empty() && content.size() > 0) throw core::Error("New file actually exists");
  const long long hunk_start = hunk.source_start;
  const long long hunk_end = hunk_start + static_cast<long long>(source_lines.size());
  if (!window_matches(content, hunk_start - 1 + shift, hunk_end - 1 + shift, source_lines))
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
  const std::string root = os_path::resolve_path(repo_dir);
  for (const PatchedFile& patched : PatchSet::parse(diff_str).files) {
    SectionFile file = open_section_file(patched.path, file_path_below(repo_dir, root, patched.path), root);
    const auto lines_read = static_cast<long long>(file.lines.size());
    WorkingLines content(std::move(file.lines));
    for (const Hunk& hunk : patched.hunks) apply_hunk(hunk, content.size() - lines_read, file.file_path, content);
    file.lines = std::move(content).take();
    write_section_file(file, root);
  }
}

void apply_patch_to_file_with_patch_applier(std::string_view diff_str, const std::string& repo_dir) {
  const std::string root = os_path::resolve_path(repo_dir);
  std::vector<SectionFile> results;  // by file, in the order first named
  for (const PatchedFile& patched : PatchSet::parse(diff_str).files) {
    const std::string file_path = file_path_below(repo_dir, root, patched.path);
    auto earlier =
        std::find_if(results.begin(), results.end(), [&](const auto& r) { return r.file_path == file_path; });
    if (earlier == results.end())
      earlier = results.insert(results.end(), open_section_file(patched.path, file_path, root));
    if (patched.source_file == "/dev/null" && !earlier->lines.empty())
      throw core::Error("File to create exists already: " + file_path);
    earlier->lines = applied_exactly(patched, file_path, earlier->lines);
  }
  for (SectionFile& file : results) write_section_file(file, root);
}

void apply_changes() { std::cout << PatchSet::parse(SAMPLE_DIFF_STR).to_text() << std::endl; }

}  // namespace rirorer::ai_v2::ai_tools
