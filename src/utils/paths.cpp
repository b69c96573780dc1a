#include "utils/paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <set>
#include <tuple>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "support/core/clock.hpp"
#include "support/core/errors.hpp"
#include "support/core/left_out_note.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/logging.hpp"
#include "support/os_path/file_tail.hpp"
#include "support/os_path/os_path.hpp"
#include "utils/hash_generator.hpp"

namespace rirorer::utils {

namespace {

constexpr std::string_view kLoggerName = "rirorer.utils.paths";

std::filesystem::path find_project_root() {
  const char* env = std::getenv("RIRORER_PROJECT_ROOT");
  if (env && *env) return env;
  return RIRORER_SOURCE_DIR;
}

// Standard output is written directly: these lines may come before the
// logging is set up.
void print_line(const std::string& text) { std::cout << text << '\n' << std::flush; }

// ---- Path strings ----

// "a" + "b" -> "a/b"; an empty first part gives the second alone, a first
// part ending in "/" gets no second slash, and an absolute second part
// replaces the first.
std::string join(const std::string& first, const std::string& second) {
  if (first.empty() || (!second.empty() && second.front() == '/')) return second;
  if (first.back() == '/') return first + second;
  return first + "/" + second;
}

// Splits at the last "/" into the folder part (trailing slashes removed unless
// it is all slashes) and the last component.
std::pair<std::string, std::string> split(const std::string& path) {
  std::size_t cut = path.rfind('/');
  cut = cut == std::string::npos ? 0 : cut + 1;
  std::string head = path.substr(0, cut);
  if (head.find_first_not_of('/') != std::string::npos)
    while (!head.empty() && head.back() == '/') head.pop_back();
  return {head, path.substr(cut)};
}

// Position of the extension's dot in `name`, or npos: the last dot, provided
// some character other than "." comes before it.
std::size_t extension_dot(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return dot;
  if (name.substr(0, dot).find_first_not_of('.') == std::string_view::npos) return std::string_view::npos;
  return dot;
}

// ---- File-system tests (links followed; false when the path cannot be examined) ----

bool stat_ok(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

bool is_folder(const std::string& path) {
  struct stat st;
  return stat_ok(path, st) && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat_ok(path, st) && S_ISREG(st.st_mode);
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

[[noreturn]] void fail(int err, const std::string& action, const std::string& path) {
  core::throw_os_error(err, action + " " + quoted(path));
}


// Who may use a folder that is created: the umask's choice, or its owner
// alone whatever the umask.
enum class NewFolderMode { Umask, OwnerOnly };

// Gives the folder just made at `path` mode 0700, through a descriptor of
// that folder, so that a link put there meanwhile is not followed.
void make_owner_only(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail(errno, "Cannot open folder", path);
  const int changed = ::fchmod(fd, 0700);
  const int err = errno;
  ::close(fd);
  if (changed != 0) fail(err, "Cannot set the mode of folder", path);
}

// Creates `path` and its missing parents; the parents always take the
// umask's mode, `path` itself the mode asked for. With `exist_ok`, a folder
// already there (also one created by someone else meanwhile) is success and
// keeps its mode; without it, anything at `path` is a FileExistsError.
void make_folders(const std::string& path, bool exist_ok, NewFolderMode mode) {
  if (path.empty()) fail(ENOENT, "Cannot create folder", path);
  auto [head, tail] = split(path);
  if (tail.empty()) std::tie(head, tail) = split(head);
  if (!head.empty() && !tail.empty() && !path_exists(head)) {
    try {
      make_folders(head, true, NewFolderMode::Umask);
    } catch (const core::FileExistsError&) {
      // Created by someone else meanwhile; the mkdir below tells.
    }
    if (tail == ".") return;
  }
  const bool owner_only = mode == NewFolderMode::OwnerOnly;
  if (::mkdir(path.c_str(), owner_only ? 0700 : 0777) == 0) {
    // The umask may have taken the owner's own bits too.
    if (owner_only) make_owner_only(path);
    return;
  }
  int err = errno;
  if (!exist_ok || !is_folder(path)) fail(err, "Cannot create folder", path);
}

// ---- Resolving ----

// Absolute form of `path` with "." dropped, ".." applied to what is resolved
// so far and each symbolic link replaced by its resolved target. Missing or
// unexaminable parts stay as written; a link chain that does not end (a loop)
// is kept as written too.
std::string resolve(const std::string& path) { return os_path::resolve_path(path, os_path::OnLinkLoop::KeepAsWritten); }

// ---- Time ----

std::tm local_time(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
  std::tm parts{};
  if (!::localtime_r(&seconds, &parts)) core::throw_os_error(errno, "Cannot convert the time to local time");
  return parts;
}

std::string format_time(const std::tm& parts, const char* pattern) {
  char text[64];
  std::size_t size = std::strftime(text, sizeof text, pattern, &parts);
  return std::string(text, size);
}

// ---- Text ----

bool is_utf8_name(const std::string& encoding) {
  std::string folded;
  for (char c : encoding)
    if (c != '-' && c != '_') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded == "utf8";
}

// `where` names the place in the file ("the content", "line 3").
void check_utf8(std::string_view text, const std::string& path, std::string_view where) {
  if (!core::is_valid_utf8(text))
    throw core::DecodeError(fmt::format("'utf-8' codec cannot decode {} of '{}'", where, path));
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first byte sequence or character it cannot map.
Converter open_converter(const std::string& encoding) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(encoding.c_str(), &status));
  if (U_FAILURE(status) || !converter) throw core::InvalidValueError("Unknown encoding: " + encoding);
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) throw core::InvalidValueError("Unknown encoding: " + encoding);
  return converter;
}

int32_t icu_size(std::size_t size, const std::string& path) {
  if (size > static_cast<std::size_t>(INT32_MAX / 2))
    throw core::InvalidValueError("File too large for conversion: " + quoted(path));
  return static_cast<int32_t>(size);
}

// Runs an ICU call that writes into a buffer twice: once to learn the size.
template <class Char, class Call>
bool icu_fill(std::basic_string<Char>& out, Call call) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t size = call(static_cast<Char*>(nullptr), 0, status);
  if (status != U_BUFFER_OVERFLOW_ERROR && status != U_STRING_NOT_TERMINATED_WARNING && U_FAILURE(status))
    return false;
  out.assign(static_cast<std::size_t>(size) + 1, Char{});
  status = U_ZERO_ERROR;
  size = call(out.data(), static_cast<int32_t>(out.size()), status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<std::size_t>(size));
  return true;
}

// Bytes in `encoding` -> UTF-8 text.
std::string decode(const std::string& bytes, const std::string& encoding, const std::string& path) {
  if (is_utf8_name(encoding)) {
    check_utf8(bytes, path, "the content");
    return bytes;
  }
  Converter converter = open_converter(encoding);
  int32_t length = icu_size(bytes.size(), path);
  std::u16string wide;
  std::string text;
  bool ok = icu_fill(wide, [&](char16_t* out, int32_t capacity, UErrorCode& status) {
    ucnv_resetToUnicode(converter.get());
    return ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(out), capacity, bytes.data(), length, &status);
  });
  ok = ok && icu_fill(text, [&](char* out, int32_t capacity, UErrorCode& status) {
    int32_t size = 0;
    u_strToUTF8(out, capacity, &size, reinterpret_cast<const UChar*>(wide.data()),
                static_cast<int32_t>(wide.size()), &status);
    return size;
  });
  if (!ok)
    throw core::DecodeError(fmt::format("'{}' codec cannot decode the content of '{}'", encoding, path));
  return text;
}

// UTF-8 text -> bytes in `encoding`.
std::string encode(const std::string& text, const std::string& encoding, const std::string& path) {
  if (is_utf8_name(encoding)) return text;
  Converter converter = open_converter(encoding);
  int32_t length = icu_size(text.size(), path);
  std::u16string wide;
  std::string bytes;
  bool ok = icu_fill(wide, [&](char16_t* out, int32_t capacity, UErrorCode& status) {
    int32_t size = 0;
    u_strFromUTF8(reinterpret_cast<UChar*>(out), capacity, &size, text.data(), length, &status);
    return size;
  });
  ok = ok && icu_fill(bytes, [&](char* out, int32_t capacity, UErrorCode& status) {
    ucnv_resetFromUnicode(converter.get());
    return ucnv_fromUChars(converter.get(), out, capacity, reinterpret_cast<const UChar*>(wide.data()),
                           static_cast<int32_t>(wide.size()), &status);
  });
  if (!ok) throw core::EncodeError(fmt::format("'{}' codec cannot encode the text for '{}'", encoding, path));
  return bytes;
}


// ---- Raw files ----

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the error of close (a delayed write error).
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Fd open_for_reading(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) fail(errno, "Cannot open", path);
  return fd;
}

// Reads up to `capacity` bytes; 0 at the end of the file.
std::size_t read_some(int fd, char* buffer, std::size_t capacity, const std::string& path) {
  for (;;) {
    ssize_t got = ::read(fd, buffer, capacity);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) fail(errno, "Cannot read", path);
  }
}

void write_all(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      fail(errno, "Cannot write", path);
    }
    data.remove_prefix(static_cast<std::size_t>(put));
  }
}

std::string read_whole_descriptor(int fd, const std::string& path) {
  return os_path::read_whole_descriptor(fd, "Cannot read " + quoted(path));
}

std::string read_whole_file(const std::string& path) { return read_whole_descriptor(open_for_reading(path).get(), path); }

void write_whole_file(const std::string& path, std::string_view data) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) fail(errno, "Cannot open for writing", path);
  write_all(fd.get(), data, path);
  if (fd.close() != 0) fail(errno, "Cannot write", path);
}

// Copies a file's content, permission bits and access and modification times
// (those it had before it was read). With `exclusive`, an existing
// destination is left alone and the result is false.
bool copy_file(const std::string& source, const std::string& destination, bool exclusive) {
  Fd in = open_for_reading(source);
  struct stat st;
  if (::fstat(in.get(), &st) != 0) fail(errno, "Cannot examine", source);
  if (!S_ISREG(st.st_mode)) throw core::OSError("Not a regular file: " + quoted(source));
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  Fd out(::open(destination.c_str(), flags, 0666));
  if (out.get() < 0) {
    if (exclusive && errno == EEXIST) return false;
    fail(errno, "Cannot create", destination);
  }
  try {
    char buffer[65536];
    while (std::size_t got = read_some(in.get(), buffer, sizeof buffer, source))
      write_all(out.get(), std::string_view(buffer, got), destination);
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) fail(errno, "Cannot set the permissions of", destination);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0) fail(errno, "Cannot set the times of", destination);
    if (out.close() != 0) fail(errno, "Cannot write", destination);
  } catch (...) {
    // A half-written copy must not pass for a good one.
    if (exclusive) ::unlink(destination.c_str());
    throw;
  }
  return true;
}

// ---- Tree copy ----

struct FolderId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FolderId&) const = default;
};

// Copies the folder `source` to the new folder `destination`. Failures of
// single entries go to `failures`; failing to list `source` or to create
// `destination` raises. `open_folders` holds the folders being copied on the
// way down, so that a link back to one of them is reported instead of being
// copied again and again.
void copy_tree(const std::string& source, const std::string& destination, std::vector<core::CopyError::Entry>& failures,
               std::set<FolderId>& open_folders) {
  struct stat own;
  if (::stat(source.c_str(), &own) != 0) fail(errno, "Cannot examine", source);
  std::vector<std::string> names = list_folder(source);
  make_folders(destination, false, NewFolderMode::Umask);
  const FolderId id{own.st_dev, own.st_ino};
  open_folders.insert(id);
  for (const std::string& name : names) {
    const std::string from = join(source, name);
    const std::string to = join(destination, name);
    try {
      struct stat st;
      if (::stat(from.c_str(), &st) != 0) fail(errno, "Cannot examine", from);
      if (S_ISDIR(st.st_mode)) {
        if (open_folders.count(FolderId{st.st_dev, st.st_ino}))
          fail(ELOOP, "Link back into a folder being copied:", from);
        copy_tree(from, to, failures, open_folders);
      } else if (S_ISREG(st.st_mode)) {
        copy_file(from, to, false);
      } else {
        // Pipes, sockets and devices have no content to copy (and a pipe would block).
        throw core::OSError("Not a regular file or folder: " + quoted(from));
      }
    } catch (const core::OSError& error) {
      failures.push_back({from, to, error.what()});
    }
  }
  open_folders.erase(id);
  // The folder takes its source's permission bits and times once its content is in place.
  const timespec times[2] = {own.st_atim, own.st_mtim};
  if (::chmod(destination.c_str(), own.st_mode & 07777) != 0 ||
      ::utimensat(AT_FDCWD, destination.c_str(), times, 0) != 0)
    failures.push_back(
        {source, destination, std::string("Cannot copy the permissions and times: ") + std::strerror(errno)});
}

// ---- Archive moves ----

enum class MoveResult { moved, taken };

// Moves `source` to `destination` without ever replacing something there:
// renameat2 with RENAME_NOREPLACE makes the check and the move one step. On
// file systems without that flag the check is a separate lstat (a small race
// window). Across file systems: exclusive copy, then removal of the source.
MoveResult move_without_replacing(const std::string& source, const std::string& destination) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
    return MoveResult::moved;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    struct stat st;
    if (::lstat(destination.c_str(), &st) == 0) return MoveResult::taken;
    err = ::rename(source.c_str(), destination.c_str()) == 0 ? 0 : errno;
    if (err == 0) return MoveResult::moved;
  }
  if (err == EEXIST) return MoveResult::taken;
  if (err != EXDEV) core::throw_os_error(err, "Cannot move " + quoted(source) + " to " + quoted(destination));
  if (!copy_file(source, destination, true)) return MoveResult::taken;
  if (::unlink(source.c_str()) != 0) fail(errno, "Cannot remove", source);
  return MoveResult::moved;
}

}  // namespace

std::vector<std::string> list_folder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) fail(errno, "Cannot list folder", path);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int err = errno;
  ::closedir(dir);
  if (err != 0) fail(err, "Cannot list folder", path);
  return names;
}

const std::filesystem::path PROJECT_ROOT = find_project_root();
const std::filesystem::path PREPROMPTS_PATH = PROJECT_ROOT / "preprompts";

// ---- Log files ----

std::string create_log_file(const std::string& folder_path, const std::string& file_name_prefix) {
  return create_log_file(folder_path, file_name_prefix, core::system_clock());
}

std::string create_log_file(const std::string& folder_path, const std::string& file_name_prefix,
                            const core::Clock& clock) {
  print_line("Creating log file in '" + folder_path + "'...");
  // Not exist_ok: a folder that appears between the test and the creation is an error.
  if (!path_exists(folder_path)) make_folders(folder_path, false, NewFolderMode::Umask);
  std::string stamp = format_time(local_time(clock.now()), "%Y%m%d_%H%M%S");
  return join(folder_path, file_name_prefix + "_" + stamp + ".log");
}

void archive_log_files(const std::string& log_dir, const std::string& extension, const std::string& archive_subdir) {
  archive_log_files(log_dir, extension, archive_subdir, core::system_clock());
}

void archive_log_files(const std::string& log_dir, const std::string& extension, const std::string& archive_subdir,
                       const core::Clock& clock) {
  if (log_dir.empty()) return;
  auto& log = logging::get_logger(kLoggerName);
  make_folders(log_dir, true, NewFolderMode::Umask);
  const std::string archive = join(log_dir, archive_subdir);
  make_folders(archive, true, NewFolderMode::Umask);

  // A name taken in the archive gets the time stamp; when that one is taken
  // too (the same name archived twice within a second), a counter follows, so
  // no archived file is ever overwritten.
  constexpr int kMaxCounter = 1000;
  for (const std::string& name : list_folder(log_dir)) {
    const std::string source = join(log_dir, name);
    if (!is_regular_file(source) || !name.ends_with(extension)) continue;
    std::string destination = join(archive, name);
    try {
      MoveResult result = move_without_replacing(source, destination);
      if (result == MoveResult::taken) {
        std::size_t dot = extension_dot(name);
        std::string base = name.substr(0, dot);
        std::string ext = dot == std::string::npos ? "" : name.substr(dot);
        std::string stamped = base + "__" + format_time(local_time(clock.now()), "%Y%m%d-%H%M%S");
        destination = join(archive, stamped + ext);
        result = move_without_replacing(source, destination);
        for (int counter = 1; result == MoveResult::taken && counter <= kMaxCounter; ++counter) {
          destination = join(archive, stamped + "_" + std::to_string(counter) + ext);
          result = move_without_replacing(source, destination);
        }
      }
      if (result == MoveResult::taken)
        core::throw_os_error(EEXIST, "No free archive name for " + quoted(source));
    } catch (const core::OSError&) {
      log.warning("Failed to archive log file: {} -> {}", source, destination);
    }
  }
}

// ---- Path tests ----

bool path_exists(const std::string& path) {
  struct stat st;
  return stat_ok(path, st);
}

std::vector<bool> paths_exist(const std::vector<std::string>& paths) {
  std::vector<bool> result;
  result.reserve(paths.size());
  for (const auto& path : paths) result.push_back(path_exists(path));
  return result;
}

bool is_path_not_empty(const std::string& path_str) {
  if (!is_folder(path_str)) return false;
  DIR* dir = ::opendir(path_str.c_str());
  if (!dir) fail(errno, "Cannot list folder", path_str);
  bool found = false;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      found = true;
      break;
    }
  }
  int err = found ? 0 : errno;
  ::closedir(dir);
  if (err != 0) fail(err, "Cannot list folder", path_str);
  return found;
}

std::vector<bool> are_paths_not_empty(const std::vector<std::string>& paths) {
  std::vector<bool> result;
  result.reserve(paths.size());
  for (const auto& path : paths) result.push_back(is_path_not_empty(path));
  return result;
}

bool is_path_within_directory(const std::string& file_path, const std::string& directory) {
  // A path the system would cut short is judged as nothing: it lies nowhere.
  if (!os_path::is_whole_path(file_path)) return false;
  const std::string file = resolve(file_path);
  const std::string folder = resolve(directory);
  if (file == folder) return true;
  // For the root folder the prefix is "//", which only "/" itself would match.
  return file.starts_with(folder + "/");
}

std::string get_file_extension(const std::string& file_path) {
  std::string_view name = file_path;
  if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::size_t dot = extension_dot(name);
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

// ---- Folders ----

void create_folder(const std::string& path) {
  auto& log = logging::get_logger(kLoggerName);
  make_folders(path, true, NewFolderMode::Umask);
  log.debug("Ensured folder exists: {}", path);
}

void create_private_folder(const std::string& path) {
  auto& log = logging::get_logger(kLoggerName);
  make_folders(path, true, NewFolderMode::OwnerOnly);
  log.debug("Ensured folder exists: {}", path);
}

std::string create_unique_folder(const std::string& base_path, const std::string& prefix) {
  return create_unique_folder(base_path, prefix, core::system_clock());
}

std::string create_unique_folder(const std::string& base_path, const std::string& prefix, const core::Clock& clock) {
  const std::string id = generate_unique_uuid();
  const auto now = clock.now();
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now - std::chrono::floor<std::chrono::seconds>(now));
  // Microseconds with their last three digits cut off: milliseconds, truncated.
  std::string stamp = format_time(local_time(now), "%Y-%m-%d-%H-%M-%S") + fmt::format("-{:03}", micros.count() / 1000);
  std::string path = join(base_path, prefix + "_" + stamp + "_" + id);
  make_folders(path, true, NewFolderMode::Umask);
  return path;
}

void copy_folder(const std::string& src_path, const std::string& dest_path) {
  print_line("Copying folder '" + src_path + "' to '" + dest_path + "'...");
  if (!path_exists(src_path)) throw core::FileNotFoundError("The source folder '" + src_path + "' does not exist.");
  if (!is_folder(src_path)) throw core::NotADirectoryError("The source path '" + src_path + "' is not a directory.");
  std::vector<core::CopyError::Entry> failures;
  std::set<FolderId> open_folders;
  copy_tree(src_path, dest_path, failures, open_folders);
  if (!failures.empty()) throw core::CopyError(std::move(failures));
}

// ---- Files ----

void create_file(const std::string& folder_path, const std::string& file_name, const std::string& file_content) {
  write_whole_file(join(folder_path, file_name), file_content);
}

void write_text(const std::filesystem::path& filename, const std::string& content, const std::string& encoding) {
  const std::string path = filename.string();
  // Encoded before the file is opened, so an encoding error leaves the file as it was.
  write_whole_file(path, encode(content, encoding, path));
}

namespace {

// Space reserved first, then written from the descriptor's offset and cut
// to the new length.
void write_in_place(int fd, std::string_view text, const std::string& path) {
  struct stat before;
  if (::fstat(fd, &before) != 0) fail(errno, "Cannot examine", path);
  const auto new_size = static_cast<off_t>(text.size());
  if (new_size > 0) {
    if (const int err = ::posix_fallocate(fd, 0, new_size); err != 0) {
      // A failed reservation may still have grown the file: back to its old
      // length. The error to report is the reservation's.
      if (S_ISREG(before.st_mode)) {
        [[maybe_unused]] const int restored = ::ftruncate(fd, before.st_size);
      }
      fail(err, "Cannot reserve space in", path);
    }
  }
  write_all(fd, text, path);
  if (::ftruncate(fd, new_size) != 0) fail(errno, "Cannot write", path);
}

}  // namespace

void replace_file(const std::string& target, const std::string& text) {
  std::string temp = target + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) core::throw_os_error(errno, "Cannot create a temporary file for " + target);
  auto fail = [&](const std::string& what) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    core::throw_os_error(err, what + " " + target);
  };
  // mkstemp makes the file readable by its owner only.
  if (::fchmod(fd, 0644) != 0) fail("Cannot set the mode of");
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write");
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail("Cannot flush");
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    core::throw_os_error(err, "Cannot write " + target);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    core::throw_os_error(err, "Cannot replace " + target);
  }
}

void overwrite_file_in_place(const std::string& path, std::string_view text) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) fail(errno, "Cannot open for writing", path);
  write_in_place(fd.get(), text, path);
  if (fd.close() != 0) fail(errno, "Cannot write", path);
}

void overwrite_descriptor_in_place(int fd, std::string_view text, const std::string& path) {
  if (::lseek(fd, 0, SEEK_SET) != 0) fail(errno, "Cannot write", path);
  write_in_place(fd, text, path);
}

namespace {

std::string decoded_content(const std::string& bytes, const std::string& file_path, const std::string& encoding) {
  try {
    return core::universal_newlines(decode(bytes, encoding, file_path));
  } catch (const core::DecodeError&) {
    print_line("Failed to decode " + file_path + " using " + encoding + ".");
    throw;
  }
}

}  // namespace

std::string get_file_content(const std::string& file_path, const std::string& encoding) {
  return decoded_content(read_whole_file(file_path), file_path, encoding);
}

std::string decode_file_content(const std::string& bytes, const std::string& file_path) {
  return decoded_content(bytes, file_path, "utf-8");
}


std::string get_file_content_replacing_errors(const std::string& file_path) {
  return core::universal_newlines(core::replace_invalid_utf8(read_whole_file(file_path)));
}

namespace {

// Where `bytes` can be cut so that no character read on is split: before
// the last character when it may still go on (a lead byte among the last
// four), else at the end.
std::size_t whole_characters(std::string_view bytes) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(4, bytes.size()); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;
    return byte >= 0xC0 ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

void check_log_text(std::string_view bytes, const std::string& file_path) {
  if (core::is_valid_utf8(bytes)) return;
  print_line("Failed to decode " + file_path + " using utf-8.");
  throw core::DecodeError(fmt::format("'utf-8' codec cannot decode the content of '{}'", file_path));
}

}  // namespace

std::string get_log_file_end(const std::string& file_path, std::size_t max_bytes,
                             const std::function<void(std::string_view)>& each_piece, std::size_t overlap) {
  Fd fd = open_for_reading(file_path);
  std::vector<char> chunk(64 * 1024);
  std::string piece;        // the overlap kept, then what was read
  std::size_t unchecked = 0;  // where the bytes not yet checked begin in `piece`
  std::uint64_t size = 0;
  for (;;) {
    const std::size_t got = read_some(fd.get(), chunk.data(), chunk.size(), file_path);
    piece.append(chunk.data(), got);
    size += got;
    const std::size_t whole = got == 0 ? piece.size() : std::max(unchecked, whole_characters(piece));
    check_log_text(std::string_view(piece).substr(unchecked, whole - unchecked), file_path);
    if (each_piece) each_piece(std::string_view(piece).substr(0, whole));
    if (got == 0) break;
    const std::size_t kept_from = whole > overlap ? whole - overlap : 0;
    piece.erase(0, kept_from);
    unchecked = whole - kept_from;
  }
  const os_path::FileTail end = os_path::read_range_tail(fd.get(), 0, size, max_bytes, "Cannot read " + quoted(file_path));
  const std::string text = core::universal_newlines(end.bytes);
  return end.left_out > 0 ? core::left_out_note(end.left_out) + text : text;
}

std::string get_last_lines(const std::string& file_path, int num_lines) {
  Fd fd = open_for_reading(file_path);
  if (num_lines < 0)
    throw core::InvalidValueError("The number of lines must not be negative: " + std::to_string(num_lines));
  const auto keep = static_cast<std::size_t>(num_lines);
  std::deque<std::string> kept;
  std::string line;
  std::size_t line_number = 1;
  bool after_cr = false;  // an LF right after a CR belongs to the same break

  // Every line is checked, kept or not: invalid text anywhere is an error.
  // Line breaks are ASCII and never part of a multi-byte sequence, so
  // checking line by line equals checking the whole file.
  auto finish_line = [&] {
    check_utf8(line, file_path, "line " + std::to_string(line_number));
    if (keep > 0) {
      if (kept.size() == keep) kept.pop_front();
      kept.push_back(std::move(line));
    }
    line.clear();
    ++line_number;
  };

  char buffer[65536];
  while (std::size_t got = read_some(fd.get(), buffer, sizeof buffer, file_path)) {
    std::string_view chunk(buffer, got);
    if (after_cr && chunk.front() == '\n') chunk.remove_prefix(1);
    after_cr = false;
    while (!chunk.empty()) {
      std::size_t brk = chunk.find_first_of("\r\n");
      if (brk == std::string_view::npos) {
        line.append(chunk);
        break;
      }
      line.append(chunk.substr(0, brk));
      line += '\n';
      std::size_t next = brk + 1;
      if (chunk[brk] == '\r') {
        if (next < chunk.size() && chunk[next] == '\n') ++next;
        else if (next == chunk.size()) after_cr = true;
      }
      finish_line();
      chunk.remove_prefix(next);
    }
  }
  if (!line.empty()) finish_line();

  std::string text;
  for (const auto& kept_line : kept) text += kept_line;
  return text;
}

std::optional<std::string> get_last_modified_file_by_name(const std::string& folder_path) {
  if (!is_folder(folder_path))
    throw core::InvalidValueError("The folder path " + folder_path + " does not exist or is not a directory.");
  std::optional<std::string> last;
  for (std::string& name : list_folder(folder_path))
    if (is_regular_file(join(folder_path, name)) && (!last || name > *last)) last = std::move(name);
  return last;
}

}  // namespace rirorer::utils
