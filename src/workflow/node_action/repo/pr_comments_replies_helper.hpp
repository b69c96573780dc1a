#pragma once
// The review-replies file: the hand-over of answers to review comments
// between the coding agent and the workflow, in the agent work folder as
// <workdir>/.pelverin/pr_comments_replies.jsonl.
//
// One JSON object per line (JSON Lines, UTF-8). A line ends at LF, CRLF or a
// lone CR; lines are numbered from 1 over every line, blank ones included,
// and every error text names that number. White space around a line is
// ignored (str.strip()'s Unicode set); a line left empty is skipped. Keys:
//
//   comment_id              integer        required  the comment answered
//   repo_name               string         required  replies are grouped by it
//   reply_type              string         required  one of REPLY_TYPES
//   message                 string         required  gets the automated-reply prefix once
//   requires_code_change    boolean        optional  false when missing
//   suggested_action        string|null    optional  absent when missing, null, "" or a
//                                                    placeholder word ("none", "n/a", "null",
//                                                    any letter case, no trimming)
//   comment_history         string|null    optional  absent when missing or null
//   comment_history_summary string|null    optional  absent when missing or null
//
// Other keys are ignored; one comment_id may appear on several lines, each a
// reply of its own. A byte-order mark is not skipped: it makes its line
// invalid JSON.
//
// What the parse throws, at the first fault (no partial list):
//   no entry at the path            core::FileNotFoundError naming the path
//   not UTF-8, a folder, no access  the file system's error (core::OSError, core::DecodeError)
//   any content fault               core::InvalidValueError naming the line number first
// STRICT and LOOSE differ only for a reply_type outside REPLY_TYPES: STRICT
// fails, LOOSE logs a warning and keeps the value when it is a string (any
// other value still fails the record check).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/git/helper/github_comments_api_handler.hpp"
#include "support/core/enum_text.hpp"

namespace rirorer::workflow::node_action {

inline constexpr std::string_view PR_COMMENTS_REPLIES_FILENAME = "pr_comments_replies.jsonl";

enum class ParserMode { STRICT, LOOSE };

// "pending" is the skeleton's placeholder for a thread nobody answered yet;
// it passes both parses. The order is the one error texts list them in.
inline constexpr std::string_view REPLY_TYPES[] = {"pending",  "acknowledge",       "fix_implemented",
                                                   "disagree", "question",          "already_addressed",
                                                   "conflicted_changes"};
inline constexpr std::string_view PENDING_REPLY_TYPE = "pending";

// The keys every line must carry, in the order missing ones are listed.
inline constexpr std::string_view REQUIRED_REPLY_FIELDS[] = {"comment_id", "repo_name", "reply_type", "message"};

// "**<automated-reply marker>**\n\n": what every posted reply begins with.
const std::string& automated_reply_prefix();

// The replies file of `workdir` (created by nobody here).
std::filesystem::path pr_comments_replies_path(const std::string& workdir);

// Whether anything exists at the replies file's path. A failing test of the
// path (no access to a parent folder) is thrown as the system's error.
bool pr_comments_replies_file_exists(const std::string& workdir);

// The replies in file order; throws as the table above says.
std::vector<services::git::helper::CommentReply> parse_pr_comments_replies_jsonl(
    const std::string& workdir, ParserMode mode = ParserMode::STRICT);

// The strict parse as a check: no value when the file passes, else the text
// of whatever the parse threw. Never throws, logs nothing of its own.
std::optional<std::string> validate_pr_comments_replies_jsonl(const std::string& workdir);

// Writes one "pending" line per thread of `comment_tree` to `jsonl_path`
// (folders created, earlier content replaced), each as one line of
// printable ASCII: comment_id is the thread's latest comment, comment_history
// the thread rendered on its own. A tree without threads writes nothing and
// leaves an existing file as it is. Failures to write reach the caller.
void create_skeleton_replies_file(const std::filesystem::path& jsonl_path,
                                  const services::git::helper::CommentTree& comment_tree);

// Warns the operator about every thread of `comment_tree` (null: nothing to
// check) whose latest comment has no entry in the replies file, or only
// "pending" ones; the file's absence is one warning of its own. Changes
// nothing; parse failures other than a missing file reach the caller.
void warn_incomplete_replies(const std::string& workdir, const services::git::helper::CommentTree* comment_tree);

}  // namespace rirorer::workflow::node_action

template <>
struct rirorer::core::EnumTable<rirorer::workflow::node_action::ParserMode> {
  using M = rirorer::workflow::node_action::ParserMode;
  static constexpr EnumEntry<M> entries[] = {{M::STRICT, "STRICT", "strict"}, {M::LOOSE, "LOOSE", "loose"}};
};
