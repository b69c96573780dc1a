/*
 * Stores, per remote and branch, the commit last seen or sent and the commit last pushed, as lines
 * of a small text file or in memory. A change takes the process-wide mutex, reads all entries,
 * alters one and writes them all back; a lookup takes the same mutex and reads anew. read and
 * write do not lock by themselves, so their callers must hold the mutex.
 */
#include "services/git/branch_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <ranges>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/os_path/os_path.hpp"
#include "support/process/unique_fd.hpp"
#include "utils/paths.hpp"

namespace rirorer::services::git {
namespace {

// One at a time for every record of the process: each change reads the
// whole file and writes it anew.
std::mutex& record_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Tab and line feed separate the fields and the lines; a value holding one would be read back as
// other fields or entries.
bool recordable(const std::string& text) { return text.find_first_of("\t\n") == std::string::npos; }

std::optional<std::string> field(const std::string& text) {
  // The reverse of write, which puts "-" for an absent commit.
  if (text == "-" || text.empty()) return std::nullopt;
  return text;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  // Empty pieces are kept, so "a\tb\t\tc" still has four fields, the third of them empty.
  for (const auto part : std::views::split(line, '\t')) fields.emplace_back(part.begin(), part.end());
  return fields;
}

// The file's text; nothing when it is absent. Opened without following a
// link and without blocking, so that a pipe put there fails the read.
std::string read_record_text(const std::string& file) {
  const process::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) {
    if (errno == ENOENT) return "";
    core::throw_os_error(errno, "Cannot open the branch record " + core::py_repr(file));
  }
  struct stat info {};
  // Asked of the open descriptor and not of the path, so the check is about the very file that is
  // read.
  if (::fstat(fd.get(), &info) != 0) core::throw_os_error(errno, "Cannot examine the branch record " + file);
  if (!S_ISREG(info.st_mode)) throw core::OSError("The branch record " + core::py_repr(file) + " is not a regular file");
  return os_path::read_descriptor_bounded(fd.get(), BranchRecord::RECORD_BOUND, core::py_repr(file));
}

}  // namespace

BranchRecord::BranchRecord(std::string file) : file_(std::move(file)) {}

std::string BranchRecord::file_in(const std::string& workdir) {
  if (workdir.empty()) return "";
  return workdir.back() == '/' ? workdir + std::string(BRANCH_RECORD_FILE)
                               : workdir + "/" + std::string(BRANCH_RECORD_FILE);
}

std::string BranchRecord::remote_of(const std::string& folder, const std::string& remote_name) {
  std::filesystem::path path = std::filesystem::absolute(folder).lexically_normal();
  // Normalising "/w/./repo/" leaves "/w/repo/", whose last piece is empty; taking the parent gives
  // "/w/repo", so both spellings name one record.
  if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
  return remote_name + " " + path.string();
}

BranchRecord::Entries BranchRecord::read() const {
  if (file_.empty()) return memory_;
  Entries entries;
  for (const std::string& line : core::splitlines(read_record_text(file_))) {
    const std::vector<std::string> fields = split_tabs(line);
    if (fields.size() != 4 || fields[0].empty() || fields[1].empty()) continue;
    // When two lines have the same remote and branch, the later one wins.
    entries[{fields[0], fields[1]}] = BranchRecordEntry{.lease = field(fields[2]), .pushed = field(fields[3])};
  }
  return entries;
}

void BranchRecord::write(const Entries& entries) {
  if (file_.empty()) {
    memory_ = entries;
    return;
  }
  std::string text;
  for (const auto& [key, value] : entries)
    text += key.first + "\t" + key.second + "\t" + value.lease.value_or("-") + "\t" + value.pushed.value_or("-") + "\n";
  utils::replace_file(file_, text);
}

BranchRecordEntry BranchRecord::entry(const std::string& remote, const std::string& branch) const {
  const std::lock_guard lock(record_mutex());
  const Entries entries = read();
  const auto found = entries.find({remote, branch});
  return found == entries.end() ? BranchRecordEntry{} : found->second;
}

void BranchRecord::fetched(const std::string& remote, const std::string& branch, const std::string& commit) {
  if (!recordable(remote) || !recordable(branch) || !recordable(commit)) return;
  const std::lock_guard lock(record_mutex());
  // A failed read throws here, before anything is written, so an unreadable record is not replaced
  // by one that holds a single entry.
  Entries entries = read();
  // pushed keeps its value: after a push of A and a fetch that saw B, the entry holds lease B and
  // pushed A.
  entries[{remote, branch}].lease = commit;
  write(entries);
}

void BranchRecord::pushed(const std::string& remote, const std::string& branch, const std::string& commit) {
  if (!recordable(remote) || !recordable(branch) || !recordable(commit)) return;
  const std::lock_guard lock(record_mutex());
  Entries entries = read();
  BranchRecordEntry& entry = entries[{remote, branch}];
  // What went out is also what the remote branch now holds, so the next push's lease starts from
  // this commit without a fetch in between.
  entry.lease = commit;
  entry.pushed = commit;
  write(entries);
}

}  // namespace rirorer::services::git
