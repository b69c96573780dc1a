#include "ai_v2/ai_tools/file_store.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/os_path/os_path.hpp"
#include "utils/paths.hpp"

namespace rirorer::utils {

namespace {

namespace fs = std::filesystem;

// mkdtemp fills the X's with letters and digits only, so the id (the piece
// after the last "-") is exactly that random part.
constexpr const char* kTemporaryStoreTemplate = "zov-iduderur-XXXXXX";

void fail_on(const std::error_code& error, const std::string& what) {
  if (error) core::throw_os_error(error.value(), what);
}

fs::path make_temporary_store_folder() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  fail_on(error, "Cannot find the temporary folder");
  std::string name = (base / kTemporaryStoreTemplate).string();
  if (::mkdtemp(name.data()) == nullptr) core::throw_os_error(errno, "Cannot create a folder in " + base.string());
  return name;
}

std::string last_dash_piece(const std::string& name) {
  const std::size_t dash = name.rfind('-');
  return dash == std::string::npos ? name : name.substr(dash + 1);
}

fs::path name_path(const FilesDict::Key& name) {
  if (const auto* text = std::get_if<std::string>(&name.value())) return fs::path(*text);
  return std::get<fs::path>(name.value());
}

// A file's text as push wrote it; bytes that are not UTF-8 are a placeholder.
std::string pulled_text(const fs::path& file) {
  try {
    return core::universal_newlines(os_path::read_text_file(file.string()));
  } catch (const core::DecodeError&) {
    return "binary file";
  }
}

}  // namespace

FileStore::FileStore() : FileStore(make_temporary_store_folder()) {}

FileStore::FileStore(const fs::path& path) : working_dir_(os_path::pure_path_text(path.string())) {
  std::error_code error;
  fs::create_directories(working_dir_, error);
  fail_on(error, "Cannot create the folder " + working_dir_.string());
  id_ = last_dash_piece(os_path::pure_path_name(working_dir_.string()));
}

FileStore& FileStore::push(const FilesDict& files) {
  if (files.empty()) return *this;
  // Links are followed on both sides, so a link inside the folder cannot
  // carry a write out of it.
  const std::string folder = os_path::resolve_path(working_dir_.string());
  for (const auto& [name, text] : files) {
    const fs::path target = working_dir_ / name_path(name);
    if (!os_path::is_whole_path(target.string()) || !os_path::is_within(os_path::resolve_path(target.string()), folder))
      throw core::InvalidValueError("Refusing to write outside the store: " + key_text(name));
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    fail_on(error, "Cannot create the folder " + target.parent_path().string());
    overwrite_file_in_place(target.string(), text);
  }
  return *this;
}

FilesDict FileStore::pull() const {
  std::vector<FilesDict::Entry> entries;
  std::error_code error;
  // Links to folders are not entered: no loop, and nothing outside is listed.
  fs::recursive_directory_iterator walk(working_dir_, fs::directory_options::none, error);
  fail_on(error, "Cannot list " + working_dir_.string());
  for (const fs::recursive_directory_iterator end; walk != end;) {
    std::error_code kind_error;
    if (walk->is_regular_file(kind_error))
      entries.emplace_back(walk->path().lexically_relative(working_dir_).generic_string(), pulled_text(walk->path()));
    walk.increment(error);
    fail_on(error, "Cannot list a folder below " + working_dir_.string());
  }
  return FilesDict(std::move(entries));
}

}  // namespace rirorer::utils
