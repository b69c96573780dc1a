#pragma once
// A working folder that holds a set of files: push writes a FilesDict into
// it, pull reads every file below it back into a new one. Nothing is held in
// memory but the folder's path and its id.
//
//   FileStore()            a new folder "zov-iduderur-<letters and digits>"
//                          in the system's temporary folder, mode 0700
//   FileStore(path)        the folder at `path`, created with its parents;
//                          an existing folder is reused with its content
//   id()                   the folder name's last "-" piece ("shop-front" ->
//                          "front", "project" -> "project", "x-" -> "")
//   push(files)            each file of `files`, in order, written whole as
//                          UTF-8 below the folder (parents created); returns
//                          this store. A name that leads outside the folder,
//                          also through a symbolic link inside it, is a
//                          core::InvalidValueError naming it, and nothing of
//                          it is written; the files before it stay written
//   pull()                 every file below the folder, dot files included,
//                          in the walk's order, keyed by its path relative to
//                          the folder with "/"; UTF-8 text with CR LF and a
//                          lone CR read as LF, and "binary file" for a file
//                          that is not UTF-8. Links to folders are not
//                          entered; a folder that cannot be listed ends the
//                          call with its error
//
// The store never removes its folder, not even a temporary one it made, and
// never deletes a file. Every write reserves the new text's space first, so a
// full disk or a file-size limit fails the call with the file's old text.
// Errors of the file system reach the caller as core errors.
#include <filesystem>
#include <string>

#include "utils/files_dict.hpp"

namespace rirorer::utils {

class FileStore {
 public:
  FileStore();
  explicit FileStore(const std::filesystem::path& path);

  const std::filesystem::path& working_dir() const { return working_dir_; }
  const std::string& id() const { return id_; }

  FileStore& push(const FilesDict& files);
  FilesDict pull() const;

 private:
  std::filesystem::path working_dir_;
  std::string id_;
};

}  // namespace rirorer::utils
