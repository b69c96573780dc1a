#pragma once
// Path operations with the semantics the configuration files are specified
// by (those of the POSIX path module of the language the worker's platform
// scripts use): variable and home-folder expansion, the lexical normal form
// of a path object, its name and suffix, and resolution with symbolic links
// followed where the parts exist.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rirorer::os_path {

// Replaces "$NAME" (NAME a run of ASCII letters, digits and underscores) and
// "${NAME}" by the variable's value; a reference to an unset variable, and a
// "$" that starts no reference, stay as written. Inserted values are not
// scanned again.
std::string expandvars(std::string_view path);

// A leading "~" (up to the first "/") becomes the home folder: $HOME when set,
// else the account's; "~user" that user's home folder. An unknown user leaves
// the path unchanged. The home folder's trailing "/" is dropped before the
// rest is appended; an empty result is "/".
std::string expanduser(std::string_view path);

// The text of the path as a path object prints it: runs of "/" collapse (two
// leading ones stay two), "." components and a trailing "/" go, ".." stays,
// "" becomes ".".
std::string pure_path_text(std::string_view path);

// The last component of the normal form; "" for "/", "." and "".
std::string pure_path_name(std::string_view path);

// The name's last suffix (".jsonl" of "a.b.jsonl"); "" when the name has no
// dot after its first character or ends in a dot.
std::string pure_path_suffix(std::string_view path);

// `base` and `part` joined with one "/" (none added after a "/" that ends
// `base`); an absolute `part` replaces `base`. Nothing is normalised or
// looked up.
std::string join(std::string_view base, std::string_view part);

// Everything before the last "/", with trailing "/" removed unless only
// "/" remains; "" when there is no "/".
std::string dirname(std::string_view path);

// The lexical normal form: runs of "/" collapse (two leading ones stay
// two), "." components and a trailing "/" go, ".." folds into its parent
// (at the root it is dropped; in a relative path it stays where nothing
// is left to fold); "" becomes ".". No link is followed.
std::string normpath(std::string_view path);

// normpath of the path made absolute against the working folder: no
// symbolic link is followed, so a path through a link stays as written.
std::string abspath(std::string_view path);

// `path` relative to the folder `start`, both taken by abspath: "..", one
// for each folder of `start` below their common part, then the rest of
// `path`; "." when they are the same.
std::string relpath(std::string_view path, std::string_view start);

// What resolution does after 40 links: a loop, or a chain too long to follow.
enum class OnLinkLoop {
  Raise,          // an OSError
  KeepAsWritten,  // the rest of the path is kept as written
};

// Absolute against the working folder, symbolic links followed and ".."
// applied; parts that do not exist (or cannot be examined) are kept as
// written. Linear in the path's length.
std::string resolve_path(std::string_view path, OnLinkLoop on_loop = OnLinkLoop::Raise);

// Whether the system takes `path` whole: it holds no NUL byte (a C string
// ends there, so a check of the text and the call would name different
// files) and is shorter than PATH_MAX. A path from outside that fails this
// is refused before it is judged any further.
bool is_whole_path(std::string_view path);

// The path as a message shows it: each NUL byte written as \x00, since the
// text of an error ends at the first one.
std::string shown_path(std::string_view path);

// Whether `path` is `folder` or lies below it, component by component (both
// taken as they are; resolve them first).
bool is_within(std::string_view path, std::string_view folder);

// Where the file open at `fd` lies now, as the kernel names it (read back
// from /proc/self/fd: absolute, every link resolved); "" when it cannot
// tell. A name judged before it was opened may have led elsewhere by then
// (a link swapped in); this is the opened file's own place.
std::string descriptor_real_path(int fd);

// Everything left to read of the open descriptor `fd`, interrupted reads
// retried; a failed read is an OSError with `message`.
std::string read_whole_descriptor(int fd, const std::string& message);
// The same when it comes to at most `bound` bytes; nothing when there is
// more. What a size judged before the read cannot hold (a file that grows
// while it is read, one that reports no size as /proc's files do) is held
// here: no more than the bound is kept, and the read stops at the first
// read that goes past it. Each read asks for a whole buffer, as some of
// /proc's files want (they answer only whole records).
std::optional<std::string> read_descriptor_within(int fd, std::size_t bound, const std::string& message);

// The message of a file past a bound of `bound` bytes: "<what>: File of
// <size> bytes is larger than the bound of <bound> bytes", "of at least
// <size> bytes" when `at_least`.
std::string too_large_message(const std::string& what, std::uint64_t size, std::size_t bound, bool at_least);

// Everything of the open file `fd` when it comes to at most `bound` bytes:
// refused before it is read when its size says more, else at the first read
// past the bound (read_descriptor_within), so that no more than the bound is
// ever held. Nothing is cut: a file past the bound is refused whole.
//   past the bound   OSError (too_large_message) with its size now, or at least
//                    bound + 1 when its size says less (it grew, or tells nothing)
//   a failed read    OSError with `what` and the system's reason
std::string read_descriptor_bounded(int fd, std::size_t bound, const std::string& what);

// `bytes` read from the file `path` as its text: a DecodeError when they
// are not UTF-8.
std::string file_text(std::string bytes, const std::string& path);

// The whole file as text. Failures are the file system's errors (FileNotFoundError,
// IsADirectoryError, PermissionError ...); text that is not UTF-8 is a DecodeError.
std::string read_text_file(const std::string& path);
// The same, read no further than `bound` bytes: past it, the OSError of
// read_descriptor_bounded naming the file.
std::string read_text_file_within(const std::string& path, std::size_t bound);
// The same for a file already open for reading; `path` names it in messages.
std::string read_text_descriptor(int fd, const std::string& path);

// The file's bytes as they are, or nothing when it does not exist. Other
// failures are OSErrors naming `what`, the path and whether opening or
// reading failed.
std::optional<std::string> read_bytes_if_present(const std::string& path, const std::string& what);

}  // namespace rirorer::os_path
