#pragma once
// Strategies that let git carry an edit over: in a scratch repository the
// three texts are versions of one file, and the commit that turns the
// search text into the replace text is cherry-picked onto the commit that
// holds the original text. git's three-way merge (base: the search text)
// places the change also where the search text does not occur literally.
//
//   cherry-pick succeeds             -> the merged file, read back as it is
//   cherry-pick fails (a conflict,
//   or it runs out of time)          -> nothing; no conflict markers ever
//   any other step fails (also a
//   commit of an unchanged text)     -> GitCommandError
//
// Every git step runs through run_git_program (no input, no terminal) with
// a limit of 60 s, and with a fixed author and committer, so that no prompt
// and no missing identity can stall or fail a commit. The scratch folder
// and its repository are gone when a strategy returns or throws.
#include <filesystem>
#include <optional>
#include <string>

#include "ai_v2/ai_tools/search_replace.hpp"

namespace rirorer::ai_v2::ai_tools {

// A scratch folder in the system's temporary area (TMPDIR) with a fresh
// repository at its top. Made by enter(), removed with everything in it by
// leave() or, at the latest, by the destructor.
class GitTemporaryDirectory {
 public:
  GitTemporaryDirectory() = default;  // touches nothing on disk
  ~GitTemporaryDirectory();
  GitTemporaryDirectory(const GitTemporaryDirectory&) = delete;
  GitTemporaryDirectory& operator=(const GitTemporaryDirectory&) = delete;

  // Makes the folder (mode 0700), initialises the repository and returns
  // the folder's path. A failed `git init` is a GitCommandError, and the
  // folder is removed at once.
  std::string enter();
  void leave() noexcept;

 private:
  std::optional<std::filesystem::path> temp_dir_;
};

// History: original, search, replace; cherry-pick "replace" onto "original".
std::optional<std::u32string> git_cherry_pick_osr_onto_o(const Texts& texts);
// History: search, replace; then original as a second child of search;
// cherry-pick "replace" onto it.
std::optional<std::u32string> git_cherry_pick_sr_onto_so(const Texts& texts);
Strategy git_cherry_pick_osr_onto_o_strategy();
Strategy git_cherry_pick_sr_onto_so_strategy();

}  // namespace rirorer::ai_v2::ai_tools
