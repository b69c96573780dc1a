/*
 * Turns a list of unified-diff edits into before and after texts, or into one error that gathers
 * the failures. apply_edits first lets unique_edits normalise the hunks and drop the needless
 * ones, then hands the rest in order to an EditApplication. That keeps a FileTexts, so a later
 * hunk works on the text that earlier hunks of the same path left, not on the file on disk. A
 * failure does not stop the run, but a single one means that no changes are returned.
 */
#include "ai_v2/ai_tools/udiff_coder.hpp"

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "support/core/pytext.hpp"
#include "support/core/u32text.hpp"
#include "support/os_path/os_path.hpp"
#include "utils/paths.hpp"

namespace rirorer::ai_v2::ai_tools {

const std::string_view no_match_error =
    "UnifiedDiffNoMatch: hunk failed to apply!\n"
    "\n"
    "{path} does not contain lines that match the diff you provided!\n"
    "Try again.\n"
    "DO NOT skip blank lines, comments, docstrings, etc!\n"
    "The diff needs to apply cleanly to the lines in {path}!\n"
    "\n"
    "{path} does not contain these {num_lines} exact lines in a row:\n"
    "```\n"
    "{original}```\n";

const std::string_view other_hunks_applied =
    "Note: some hunks did apply successfully. See the updated source code shown above.\n\n";

const std::string_view absent_path_error = "A hunk names no file: put its --- and +++ lines before it!";

namespace {

// The edits that change something, each once: a path and a normalised hunk
// given twice are applied once.
std::vector<UnifiedDiffEdit> unique_edits(const std::vector<UnifiedDiffEdit>& edits) {
  std::vector<UnifiedDiffEdit> uniq;
  std::set<std::u32string> seen;
  for (const UnifiedDiffEdit& edit : edits) {
    // Normalising comes before the comparison, so hunks that differ only in the spaces of a blank
    // line count as the same.
    HunkLines hunk = normalize_hunk(edit.hunk);
    if (hunk.empty()) continue;
    // The old path is not part of the key: of two edits that differ in it alone, the first is
    // kept.
    std::u32string key = edit.path.value_or(U"") + U"\n";
    for (const std::u32string& line : hunk) key += line;
    if (!seen.insert(std::move(key)).second) continue;
    uniq.push_back({edit.old_path, edit.path, std::move(hunk)});
  }
  return uniq;
}

std::string no_match_message(const std::string& path, const std::u32string& original) {
  // The line count comes from the text the hunk looks for, so "a\nb\n" is reported as 2 lines.
  return core::str_format(no_match_error,
                          {{"path", path},
                           {"num_lines", std::to_string(core::split_lines_keepends(original).size())},
                           {"original", core::encode_utf8(original)}});
}

// The texts of the files touched so far, keyed by the path as written, in the
// order first touched. A current text is absent once a hunk of its file failed.
class FileTexts {
 public:
  struct Entry {
    std::string path;
    std::u32string before;
    std::optional<std::u32string> current;
  };

  // The pointer leads into a vector, so it holds only until set adds another path.
  Entry* find(const std::string& path) {
    const auto at = index_.find(path);
    return at == index_.end() ? nullptr : &entries_[at->second];
  }

  // A path set again keeps its place.
  Entry& set(const std::string& path, std::u32string before, std::optional<std::u32string> current) {
    // The index stored for a new path is the place the next push_back fills, so the two steps must
    // stay together.
    const auto [at, added] = index_.try_emplace(path, entries_.size());
    if (added) entries_.push_back({path, {}, {}});
    Entry& entry = entries_[at->second];
    // The before text is replaced too: a "/dev/null" edit for a path already touched empties it
    // and drops what earlier hunks made.
    entry.before = std::move(before);
    entry.current = std::move(current);
    return entry;
  }

  std::vector<FileChange> changes() const {
    std::vector<FileChange> changes;
    for (const Entry& entry : entries_) {
      // apply_edits asks for the changes only when there were no errors, so an absent current text
      // does not reach its caller as an empty file.
      changes.push_back({entry.path, core::encode_utf8(entry.before), core::encode_utf8(entry.current.value_or(U""))});
    }
    return changes;
  }

 private:
  std::vector<Entry> entries_;
  std::map<std::string, std::size_t> index_;
};

// Applies the edits one after another, collecting a message per failure.
class EditApplication {
 public:
  explicit EditApplication(const UnifiedDiffCoder& coder) : coder_(coder) {}

  // Adds at most one error per edit. apply_edits relies on this when it compares the number of
  // errors with the number of edits.
  void apply(const UnifiedDiffEdit& edit) {
    if (!edit.path) {
      errors_.emplace_back(absent_path_error);
      return;
    }
    const std::string path = core::encode_utf8(*edit.path);
    const std::string full_path = coder_.abs_root_path(path);
    // A model's file name reaches nothing outside the root: not read, not
    // tested, not created.
    if (!utils::is_path_within_directory(full_path, coder_.root())) {
      errors_.push_back("File " + path + " is outside the root folder!");
      return;
    }
    auto [original, after_changes] = hunk_to_before_after(edit.hunk);
    // A created file consists of the hunk's after side alone; the disk is not consulted, even if
    // the path exists.
    if (edit.old_path == U"/dev/null") {
      files_.set(path, U"", std::move(after_changes));
      return;
    }
    FileTexts::Entry* entry = files_.find(path);
    if (!entry) entry = first_touch(path, full_path);
    // first_touch has already recorded the error.
    if (!entry) return;
    // For a file that exists on disk, an absent current text gives nothing again, so after one
    // failed hunk the later hunks of that file fail as well, each with its own message.
    std::optional<std::u32string> content = do_replace(full_path, entry->current, edit.hunk);
    // Must be worked out before the move below, which takes the text out of content. An empty
    // result counts as a failure.
    const bool applied = content && !content->empty();
    entry->current = std::move(content);
    if (!applied) errors_.push_back(no_match_message(path, original));
  }

  const std::vector<std::string>& errors() const { return errors_; }
  std::vector<FileChange> changes() const { return files_.changes(); }

 private:
  FileTexts::Entry* first_touch(const std::string& path, const std::string& full_path) {
    std::u32string text;
    try {
      text = core::decode_utf8(utils::get_file_content(full_path));
    } catch (const core::FileNotFoundError&) {
      errors_.push_back("File " + path + " not found!");
      return nullptr;
    }
    // Both texts start out equal; later hunks change the current one and leave the before text for
    // the comparison.
    return &files_.set(path, text, text);
  }

  const UnifiedDiffCoder& coder_;
  FileTexts files_;
  std::vector<std::string> errors_;
};

}  // namespace

UnifiedDiffCoder::UnifiedDiffCoder(std::string root) : root_(std::move(root)) {}

std::vector<UnifiedDiffEdit> UnifiedDiffCoder::get_edits(std::u32string_view content) const {
  return ai_tools::get_edits(content);
}

std::string UnifiedDiffCoder::abs_root_path(std::string_view path) const {
  return os_path::resolve_path(os_path::join(root_, path));
}

std::vector<FileChange> UnifiedDiffCoder::apply_edits(const std::vector<UnifiedDiffEdit>& edits) const {
  const std::vector<UnifiedDiffEdit> uniq = unique_edits(edits);
  EditApplication application(*this);
  // Every edit is tried even after a failure, so the model hears of all failing hunks in one
  // message.
  for (const UnifiedDiffEdit& edit : uniq) application.apply(edit);
  const std::vector<std::string>& errors = application.errors();
  if (errors.empty()) return application.changes();

  std::string message;
  for (const std::string& error : errors) {
    if (!message.empty()) message += "\n\n";
    message += error;
  }
  // Some edit applied or created a file.
  if (errors.size() < uniq.size()) message += other_hunks_applied;
  // With 3 edits and 1 error the note about applied hunks is added, with 3 errors it is not. The
  // applied texts are discarded with the application object either way.
  throw UnifiedDiffError(message);
}

}  // namespace rirorer::ai_v2::ai_tools
