#pragma once
// File and folder helpers, and the naming and archiving of log files.
//
// Paths are POSIX strings; texts are UTF-8. Every file-system failure is an
// error of support/core/errors.hpp; only the exists / folder / regular-file
// tests answer false instead. Nothing here logs while the program loads (the
// logging set-up names its file with create_log_file).
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::core {
class Clock;
}

namespace rirorer::utils {

// Root folder of the installed resources (prompt templates, tool servers):
// $RIRORER_PROJECT_ROOT when set and not empty, else the source tree the
// program was built from. Fixed when the program starts; do not read these
// from static initialisers of other files.
extern const std::filesystem::path PROJECT_ROOT;
// PROJECT_ROOT / "preprompts".
extern const std::filesystem::path PREPROMPTS_PATH;

// ---- Log files ----

// Says on standard output where the log file goes, creates the folder (with
// its parents) when nothing exists there, and returns
// "<folder>/<prefix>_<YYYYmmdd_HHMMSS>.log" in local time. The file itself is
// not created. The clock overload lets callers pin the time.
std::string create_log_file(const std::string& folder_path, const std::string& file_name_prefix);
std::string create_log_file(const std::string& folder_path, const std::string& file_name_prefix,
                            const core::Clock& clock);

// Moves the regular files of `log_dir` ending with `extension` into
// `log_dir`/`archive_subdir` (created when missing). A taken name gains
// "__<YYYYmmdd-HHMMSS>" (local time), then "_<n>"; nothing archived is
// overwritten. A file that cannot be moved is a warning and stays.
void archive_log_files(const std::string& log_dir, const std::string& extension = ".log",
                       const std::string& archive_subdir = "history");
void archive_log_files(const std::string& log_dir, const std::string& extension, const std::string& archive_subdir,
                       const core::Clock& clock);

// ---- Path tests ----

// True when something exists at `path` (links followed; false when it cannot be examined).
// Entry names of a folder except "." and "..", in the order the system gives
// them. Throws the error kind of the failing system call.
std::vector<std::string> list_folder(const std::string& path);

bool path_exists(const std::string& path);
std::vector<bool> paths_exist(const std::vector<std::string>& paths);
// True when `path_str` is a folder with at least one entry (hidden ones count).
// A folder that cannot be listed is an error.
bool is_path_not_empty(const std::string& path_str);
std::vector<bool> are_paths_not_empty(const std::vector<std::string>& paths);
// Whether `file_path` is `directory` itself or lies below it, after both are
// made absolute with "." and ".." applied and symbolic links resolved (missing
// parts stay as written; an empty path is the working folder). The answer holds
// for the moment of the call only: a link changed afterwards is not seen. A
// path holding a NUL byte, or too long for the system, lies nowhere: false.
bool is_path_within_directory(const std::string& file_path, const std::string& directory);
// Extension of the last path component with its dot ("archive.tar.gz" ->
// ".gz"); empty when the component has no dot after its leading dots
// (".bashrc", "README").
std::string get_file_extension(const std::string& file_path);

// ---- Folders ----

// Creates `path` with its missing parents; an existing folder is fine.
void create_folder(const std::string& path);
// The same for a folder that is the worker's alone (a work folder, whose
// clones are open to all once inside it): a folder this call creates has
// mode 0700 whatever the umask; the parents it creates take the umask's mode,
// and a folder already there keeps its own.
void create_private_folder(const std::string& path);
// Creates and returns "<base_path>/<prefix>_<YYYY-mm-dd-HH-MM-SS-mmm>_<8 hex>"
// (local time, milliseconds truncated), creating `base_path` too.
std::string create_unique_folder(const std::string& base_path, const std::string& prefix);
std::string create_unique_folder(const std::string& base_path, const std::string& prefix, const core::Clock& clock);
// Copies the tree below `src_path` to the new folder `dest_path` (which must
// not exist), following symbolic links and keeping permission bits and access
// and modification times. Entries that fail are collected; the rest is copied
// and then one CopyError lists them all.
void copy_folder(const std::string& src_path, const std::string& dest_path);

// ---- Files ----

// Writes `file_content` to `folder_path`/`file_name`, replacing any content.
// The folder is not created.
void create_file(const std::string& folder_path, const std::string& file_name, const std::string& file_content);
// Writes `content` (UTF-8) to `filename` in `encoding`, replacing any content.
void write_text(const std::filesystem::path& filename, const std::string& content,
                const std::string& encoding = "utf-8");
// Writes `text` whole to a new file beside `target` ("<target>.XXXXXX",
// mode 0644) and renames it over `target`, so that readers and a crash see
// the old or the new file whole, never a partial one (a kill before the
// rename leaves the temporary). A failed write leaves `target` as it was.
void replace_file(const std::string& target, const std::string& text);
// Replaces the file's content by `text` in place (a missing file is
// created), keeping its inode, owner, mode and links. Space is reserved
// first, so a full disk fails with the file as it was.
void overwrite_file_in_place(const std::string& path, std::string_view text);
// The same through a descriptor already open for writing (its offset is
// reset); `path` only names the file in messages. The descriptor stays open.
void overwrite_descriptor_in_place(int fd, std::string_view text, const std::string& path);
// The whole text of the file as UTF-8, with CR LF and lone CR turned into LF.
// Bytes invalid in `encoding` are reported on standard output and raise
// DecodeError.
std::string get_file_content(const std::string& file_path, const std::string& encoding = "utf-8");
// The same, as UTF-8, for the bytes already read of `file_path`.
std::string decode_file_content(const std::string& bytes, const std::string& file_path);
// The same for UTF-8 that never fails to decode: every ill-formed sequence
// is read as U+FFFD. Only the file system's errors are raised.
std::string get_file_content_replacing_errors(const std::string& file_path);
// A log file that a child wrote, read as get_file_content reads it (UTF-8
// checked through the whole file, failing the same way; CR LF and lone CR
// turned into LF) without holding more than its end: its last `max_bytes`
// bytes, from a character boundary on, after core::left_out_note of the
// bytes before them when there are more. The file is read once in pieces;
// `each_piece`, when given, sees all of it in order, each piece beginning
// with the last `overlap` bytes of the one before (so a search for a text
// of up to overlap + 1 bytes misses nothing), in the bytes as written.
std::string get_log_file_end(const std::string& file_path, std::size_t max_bytes,
                             const std::function<void(std::string_view)>& each_piece = {}, std::size_t overlap = 0);
// The most of a log's end that is held, for get_log_file_end.
inline constexpr std::size_t LOG_END_BYTES = 1024 * 1024;
// The last `num_lines` lines of the file, each with its line break (LF), in
// file order. The whole file is read and checked as UTF-8; at most
// `num_lines` lines are held in memory.
std::string get_last_lines(const std::string& file_path, int num_lines = 50);
// The greatest name (plain byte order) among the regular files of the folder,
// or nullopt when there is none. Modification times play no part.
std::optional<std::string> get_last_modified_file_by_name(const std::string& folder_path);

}  // namespace rirorer::utils
