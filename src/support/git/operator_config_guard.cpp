#include "support/git/operator_config_guard.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "support/git/config_records.hpp"
#include "support/git/git_program.hpp"
#include "support/git/operator_git_files.hpp"
#include "support/logging/file_logger.hpp"

namespace rirorer::git {

namespace {
// Its own names: the library compiles its files in batches.
namespace operator_config {

namespace fs = std::filesystem;

constexpr logging::FileLogger<"rirorer.git.operator_config"> operator_config_guard_logger{};
constexpr std::string_view kNoteMagic = "rirorer-git-config-note 1\n";
constexpr std::size_t kMaxNotedFileBytes = 4 * 1024 * 1024;
constexpr std::chrono::seconds kConfigCommandLimit{30};

struct NotedFile {
  std::string path;
  bool exists = false;
  std::string text;
};

struct Note {
  std::vector<NotedFile> files;
  bool unfinished = false;
};

using Entries = std::vector<std::pair<std::string, std::string>>;

std::mutex wait_mutex;
std::chrono::milliseconds lock_wait_total{2000};
std::chrono::milliseconds lock_wait_pause{50};

// Set while a put-back runs its own git commands, which must not put back.
thread_local bool putting_back = false;

// The file's text, or none when it is absent; a file larger than the bound
// counts as its first bytes (a configuration that large is no one's).
std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char block[8192];
  while (text.size() < kMaxNotedFileBytes && in.read(block, sizeof block).gcount() > 0)
    text.append(block, static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxNotedFileBytes) text.resize(kMaxNotedFileBytes);
  return text;
}

bool is_attributes_file(const std::string& path) { return fs::path(path).filename() == "attributes"; }

// git config --file <path> with the rest of `args`, outside every
// repository.
process::RunResult config_command(const std::string& path, std::vector<std::string> args) {
  std::vector<std::string> full = {"config", "--file", path};
  full.insert(full.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return run_git_program({.args = std::move(full), .cwd = "/", .timeout = kConfigCommandLimit});
}

// The family's entries of a configuration text, in the file's order, as git
// reads them (the text is written to `scratch` first). A text git cannot
// read counts whole, so that any change of it counts.
Entries family_of(const std::string& text, const std::string& scratch) {
  if (text.empty()) return {};
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out << text;
  }
  const process::RunResult listed = config_command(scratch, {"--no-includes", "--list", "-z"});
  std::error_code ignored;
  fs::remove(scratch, ignored);
  if (!listed.ok()) return {{"(unreadable)", text}};
  Entries entries;
  for (std::string_view record : config_records(listed.stdout_text)) {
    const std::size_t newline = record.find('\n');
    const std::string key(record.substr(0, newline));
    if (!steers_git(key)) continue;
    entries.emplace_back(key, newline == std::string_view::npos ? "" : std::string(record.substr(newline + 1)));
  }
  return entries;
}

std::string entries_text(const Entries& entries) {
  std::string text;
  for (const auto& [key, value] : entries) text += (text.empty() ? "" : ", ") + key + "=" + value;
  return text.empty() ? "none" : text;
}

// The family of `noted` laid into `current`: the current file's family
// entries taken out, the note's added, everything else kept as found.
// Built in `scratch` by git config itself, so that the syntax is git's.
std::optional<std::string> laid_back(const std::string& current, const Entries& current_family,
                                     const Entries& noted_family, const std::string& scratch) {
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out << current;
  }
  std::vector<std::string> done;
  bool ok = true;
  for (const auto& entry : current_family) {
    if (std::find(done.begin(), done.end(), entry.first) != done.end()) continue;
    done.push_back(entry.first);
    // git's status for no such key, which a key of a broken-up section can be.
    const std::optional<int> code = config_command(scratch, {"--unset-all", entry.first}).status.code;
    ok = ok && (code == 0 || code == 5);
  }
  for (const auto& [key, value] : noted_family) ok = ok && config_command(scratch, {"--add", key, value}).ok();
  std::optional<std::string> text = ok ? read_whole(scratch) : std::nullopt;
  std::error_code ignored;
  fs::remove(scratch, ignored);
  return text;
}

// Whether a configuration text holds nothing but white space, comments and
// empty section headers.
bool holds_nothing(const std::string& text, const std::string& scratch) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return true;
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out << text;
  }
  const process::RunResult listed = config_command(scratch, {"--no-includes", "--list", "-z"});
  std::error_code ignored;
  fs::remove(scratch, ignored);
  return listed.ok() && listed.stdout_text.empty();
}

// The file a write lands in: the target of a link (git config writes
// through it, so that the link stays).
std::string write_target(const std::string& path) {
  std::error_code error;
  fs::path target = path;
  for (int hops = 0; hops < 40 && fs::is_symlink(target, error); ++hops) {
    const fs::path next = fs::read_symlink(target, error);
    if (error) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target.lexically_normal().string();
}

std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::localtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
  return text;
}

// A copy of `text`, the file `path` as found, beside it under a name no
// other copy has (made with O_EXCL); empty when none could be made.
std::string keep_as_found(const std::string& path, const std::string& text) {
  const std::string stem = path + ".changed-during-run-" + timestamp() + "-" + std::to_string(::getpid());
  for (int n = 0; n < 100; ++n) {
    const std::string copy = n == 0 ? stem : stem + "-" + std::to_string(n);
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return "";
    }
    std::size_t at = 0;
    while (at < text.size()) {
      const ssize_t written = ::write(fd, text.data() + at, text.size() - at);
      if (written <= 0) break;
      at += static_cast<std::size_t>(written);
    }
    ::close(fd);
    return copy;
  }
  return "";
}

enum class Written { Done, ChangedMeanwhile, LockHeld };

// Replaces `target` by `text` (none: removes it) under target.lock, when the
// target still holds `expected` (none: absent).
Written write_under_lock(const std::string& target, const std::optional<std::string>& expected,
                         const std::optional<std::string>& text) {
  const std::string lock = target + ".lock";
  struct stat found {};
  const mode_t mode = ::stat(target.c_str(), &found) == 0 ? (found.st_mode & 07777) : 0644;
  const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Written::LockHeld;
  auto give_up = [&] {
    ::close(fd);
    ::unlink(lock.c_str());
  };
  if (read_whole(target) != expected) {
    give_up();
    return Written::ChangedMeanwhile;
  }
  if (!text) {
    give_up();
    ::unlink(target.c_str());
    return Written::Done;
  }
  std::size_t at = 0;
  while (at < text->size()) {
    const ssize_t n = ::write(fd, text->data() + at, text->size() - at);
    if (n <= 0) {
      give_up();
      return Written::ChangedMeanwhile;
    }
    at += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, mode);
  ::fsync(fd);
  ::close(fd);
  if (::rename(lock.c_str(), target.c_str()) != 0) {
    ::unlink(lock.c_str());
    return Written::ChangedMeanwhile;
  }
  return Written::Done;
}

// ---- the note's file ----

std::string note_key(const std::vector<std::string>& files) {
  // FNV-1a over the file list: the same files give the same note in every
  // worker of the user.
  std::uint64_t hash = 1469598103934665603ull;
  for (const std::string& file : files)
    for (const char c : file + '\n') hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string encode(const Note& note) {
  std::string text(kNoteMagic);
  text += note.unfinished ? "unfinished\n" : "finished\n";
  for (const NotedFile& file : note.files)
    text += std::to_string(file.path.size()) + " " + (file.exists ? "1" : "0") + " " +
            std::to_string(file.text.size()) + "\n" + file.path + file.text + "\n";
  return text;
}

std::optional<Note> decode(const std::string& text) {
  if (!text.starts_with(kNoteMagic)) return std::nullopt;
  std::istringstream in(text.substr(kNoteMagic.size()));
  Note note;
  std::string state;
  std::getline(in, state);
  if (state != "finished" && state != "unfinished") return std::nullopt;
  note.unfinished = state == "unfinished";
  std::size_t path_size = 0, text_size = 0;
  int exists = 0;
  while (in >> path_size >> exists >> text_size) {
    if (in.get() != '\n' || path_size > 4096 || text_size > kMaxNotedFileBytes) return std::nullopt;
    NotedFile file{std::string(path_size, '\0'), exists == 1, std::string(text_size, '\0')};
    in.read(file.path.data(), static_cast<std::streamsize>(path_size));
    in.read(file.text.data(), static_cast<std::streamsize>(text_size));
    if (!in || in.get() != '\n') return std::nullopt;
    note.files.push_back(std::move(file));
  }
  return note;
}

bool write_note(const std::string& path, const Note& note) {
  const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << encode(note);
    if (!out.flush()) return false;
  }
  return ::rename(temporary.c_str(), path.c_str()) == 0;
}

Note note_of_now(const std::vector<std::string>& files) {
  Note note;
  for (const std::string& path : files) {
    std::optional<std::string> text = read_whole(path);
    note.files.push_back({path, text.has_value(), text.value_or("")});
  }
  return note;
}

}  // namespace operator_config
}  // namespace

using namespace operator_config;

struct OperatorConfigRun::State {
  std::string note_path;
  std::string guard_path;
  int hold_fd = -1;
  Note note;
  // The family of each noted file, read once.
  std::vector<Entries> noted_families;
  std::string scratch;
  // What each file last held that needs nothing put back: a change outside
  // the family (the worker's own safe.directory line, say) is judged once.
  std::vector<std::optional<std::string>> accepted;
  // Set once a put-back could not be finished: every later command fails.
  std::optional<std::string> refusal;
  std::mutex mutex;

  // What a file should hold instead of `current`, where anything is to be
  // put back: its text (none: the file goes) and what changed in words.
  struct PutBack {
    bool needed = false;
    bool laid = true;  // false where git could not lay the family back
    std::optional<std::string> text;
    std::string changed;
  };

  void put_back();
  PutBack put_back_of(std::size_t index, const std::optional<std::string>& current);
  bool put_back_file(std::size_t index);
  void mark_note(bool unfinished);
};

namespace {
namespace operator_config {
std::mutex current_mutex;
OperatorConfigRun* current_run = nullptr;

// An exclusive lock of a file of the note's, held while it lives.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~ExclusiveLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  int fd_;
};
}  // namespace operator_config
}  // namespace

void OperatorConfigRun::State::mark_note(bool unfinished) {
  if (note.unfinished == unfinished) return;
  note.unfinished = unfinished;
  const ExclusiveLock guard(guard_path);
  write_note(note_path, note);
}

OperatorConfigRun::State::PutBack OperatorConfigRun::State::put_back_of(std::size_t index,
                                                                       const std::optional<std::string>& current) {
  const NotedFile& noted = note.files[index];
  PutBack back{.needed = true};
  if (is_attributes_file(noted.path) || !current) {
    // An attributes file holds no keys; a removed file comes back whole.
    if (noted.exists) back.text = noted.text;
    back.changed = is_attributes_file(noted.path) ? "the whole file" : "the file was removed";
    return back;
  }
  const Entries found = family_of(*current, scratch);
  if (found == noted_families[index]) {
    accepted[index] = current;  // changed outside the family
    return {};
  }
  back.text = laid_back(*current, found, noted_families[index], scratch);
  if (!back.text) {
    back.laid = false;
    return back;
  }
  if (!noted.exists && holds_nothing(*back.text, scratch)) back.text.reset();
  back.changed = "found " + entries_text(found) + "; put back " + entries_text(noted_families[index]);
  return back;
}

bool OperatorConfigRun::State::put_back_file(std::size_t index) {
  const NotedFile& noted = note.files[index];
  const auto deadline = std::chrono::steady_clock::now() + [] {
    const std::lock_guard lock(wait_mutex);
    return lock_wait_total;
  }();
  for (;;) {
    const std::optional<std::string> current = read_whole(noted.path);
    if (current.has_value() == noted.exists && current.value_or("") == noted.text) return true;
    if (current && current == accepted[index]) return true;
    const PutBack back = put_back_of(index, current);
    if (!back.needed) return true;
    if (!back.laid) return false;
    const std::optional<std::string>& wanted = back.text;
    const std::string& changed = back.changed;
    const std::string target = write_target(noted.path);
    std::string copy;
    if (current) copy = keep_as_found(noted.path, *current);
    const Written written = write_under_lock(target, current, wanted);
    if (written == Written::Done) {
      operator_config_guard_logger().warning(
          "The operator's git configuration {} changed during this run, in what steers the worker's git ({}). It is "
          "put back as it stood when the run started{}. To keep the change, apply it again while no run of a worker "
          "of this user is under way{}.",
          noted.path, changed, copy.empty() ? "" : "; the file as found is kept at " + copy,
          copy.empty() ? "" : " (cp " + copy + " " + noted.path + ")");
      return true;
    }
    std::error_code ignored;
    if (!copy.empty()) fs::remove(copy, ignored);
    if (written == Written::ChangedMeanwhile) continue;
    if (std::chrono::steady_clock::now() >= deadline) {
      refusal = "The operator's git configuration " + noted.path + " could not be put back as it stood when the run " +
                "started: its lock " + target + ".lock is held by another writer (" + changed +
                "). No further git command of this run is run; remove the lock once no git command is writing it.";
      operator_config_guard_logger().warning("{}", *refusal);
      return false;
    }
    std::this_thread::sleep_for([] {
      const std::lock_guard lock(wait_mutex);
      return lock_wait_pause;
    }());
  }
}

namespace {
namespace operator_config {
// Marks this thread as putting back while it lives.
class PuttingBack {
 public:
  PuttingBack() { putting_back = true; }
  ~PuttingBack() { putting_back = false; }
  PuttingBack(const PuttingBack&) = delete;
  PuttingBack& operator=(const PuttingBack&) = delete;
};
}  // namespace operator_config
}  // namespace

void OperatorConfigRun::State::put_back() {
  const std::lock_guard lock(mutex);
  if (refusal) throw OperatorConfigError(*refusal);
  bool all = true;
  {
    const PuttingBack marked;
    for (std::size_t i = 0; i < note.files.size(); ++i) all = put_back_file(i) && all;
  }
  if (!all) {
    mark_note(true);
    if (!refusal)
      refusal = "The operator's git configuration could not be put back as it stood when the run started; no further "
                "git command of this run is run.";
    throw OperatorConfigError(*refusal);
  }
  mark_note(false);
}

std::unique_ptr<OperatorConfigRun> OperatorConfigRun::begin() {
  const fs::path folder = operator_config_note_folder();
  if (folder.empty()) {
    operator_config_guard_logger().warning("HOME is not set: the operator's git configuration is not kept for this run");
    return nullptr;
  }
  std::error_code error;
  fs::create_directories(folder, error);
  fs::permissions(folder.parent_path(), fs::perms::owner_all, error);
  fs::permissions(folder, fs::perms::owner_all, error);
  auto state = std::make_unique<State>();
  const std::vector<std::string> files = operator_git_files();
  const std::string key = note_key(files);
  state->note_path = (folder / key).string();
  state->guard_path = state->note_path + ".guard";
  state->scratch = state->note_path + ".scratch-" + std::to_string(::getpid());
  state->hold_fd = ::open((state->note_path + ".hold").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (state->hold_fd < 0) {
    operator_config_guard_logger().warning("Cannot make the note of the operator's git configuration in {}: {}",
                                           folder.string(), std::strerror(errno));
    return nullptr;
  }
  {
    const ExclusiveLock guard(state->guard_path);
    const bool alone = ::flock(state->hold_fd, LOCK_EX | LOCK_NB) == 0;
    std::optional<Note> found;
    if (auto text = read_whole(state->note_path)) found = decode(*text);
    if (found && (!alone || found->unfinished)) {
      state->note = std::move(*found);  // joined, or left unfinished by an earlier run
    } else {
      state->note = note_of_now(files);
      write_note(state->note_path, state->note);
    }
    ::flock(state->hold_fd, LOCK_SH);
  }
  {
    const PuttingBack marked;
    for (const NotedFile& file : state->note.files)
      state->noted_families.push_back(is_attributes_file(file.path) ? Entries{} : family_of(file.text, state->scratch));
  }
  state->accepted.resize(state->note.files.size());
  std::unique_ptr<OperatorConfigRun> run(new OperatorConfigRun(std::move(state)));
  const std::lock_guard lock(current_mutex);
  current_run = run.get();
  return run;
}

OperatorConfigRun::OperatorConfigRun(std::unique_ptr<State> state) : state_(std::move(state)) {}

OperatorConfigRun::~OperatorConfigRun() {
  {
    const std::lock_guard lock(current_mutex);
    if (current_run == this) current_run = nullptr;
  }
  try {
    state_->put_back();
  } catch (const std::exception&) {
    // Already warned; the note stays unfinished for the next run.
  }
  ::close(state_->hold_fd);
}

void OperatorConfigRun::put_back() { state_->put_back(); }

std::string operator_config_note_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return "";
  return (fs::path(home) / ".rirorer" / "git-config-notes").string();
}

void put_back_operator_config() {
  if (putting_back) return;
  const std::lock_guard lock(current_mutex);
  if (current_run != nullptr) current_run->put_back();
}

void set_operator_config_lock_wait(std::chrono::milliseconds total, std::chrono::milliseconds pause) {
  const std::lock_guard lock(wait_mutex);
  lock_wait_total = total;
  lock_wait_pause = pause;
}

}  // namespace rirorer::git
