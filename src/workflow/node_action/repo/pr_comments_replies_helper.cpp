/*
 * Reads, checks and pre-fills the file of review replies. Parsing splits the text into views,
 * trims and parses each non-blank line, and lets reply_from_line turn the object into a
 * CommentReply; the first fault ends the whole parse. The strict check and the operator's warnings
 * both run on that parse and differ in mode. The skeleton writer and the warnings are tied
 * together by the thread's last comment: its id is what the one writes and the other looks for, so
 * both must choose it alike.
 */
#include "workflow/node_action/repo/pr_comments_replies_helper.hpp"

#include <cstdint>
#include <limits>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "support/core/errors.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext_json.hpp"
#include "support/logging/file_logger.hpp"
#include "support/os_path/os_path.hpp"
#include "utils/constants.hpp"
#include "utils/paths.hpp"
#include "workflow/context/pelverin_files.hpp"

namespace rirorer::workflow::node_action {

namespace fs = std::filesystem;
using core::Json;
using services::git::helper::CommentReply;
using services::git::helper::CommentTree;
using services::git::helper::PRComment;

namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.repo.pr_comments_replies_helper">
    pr_comments_replies_helper_logger{};

// Rendering a parsed value for the debug line walks it recursively; a line
// nested deeper than this is refused as invalid JSON before that happens.
// The file keeps the bound its error texts have always named, a little
// below the one for all outside JSON (core::MAX_JSON_NESTING).
constexpr int MAX_LINE_NESTING = 500;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Compared with lower-cased text, so an entry containing a capital letter would never match.
constexpr std::string_view SUGGESTED_ACTION_PLACEHOLDERS[] = {"none", "n/a", "null"};

// The file's lines, split at LF, CRLF or a lone CR; a final line break ends
// the last line rather than opening an empty one.
std::vector<std::string_view> split_reply_lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them. For "a\r\n\nb" the result is
  // "a", "" and "b": the empty line stays, because the caller counts it.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CRLF is stepped over as one break; taking one character would add an empty line and shift
    // every later line number. The bound is tested before the next character is read, since a CR
    // may be the last one.
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

// ['a', 'b'] as a list of texts prints.
template <class Range>
std::string quoted_list(const Range& names) {
  std::string out = "[";
  for (const auto& name : names) {
    // A size of 1 means only the bracket is there, so the first name gets no comma; an empty range
    // gives "[]".
    if (out.size() > 1) out += ", ";
    out += core::py_repr(std::string_view(name));
  }
  return out + "]";
}

// Being [[noreturn]] lets callers go on as if the tested condition held, and lets parse_line_json
// end in catch blocks without a return.
[[noreturn]] void line_fault(std::size_t line_number, std::string_view text) {
  throw core::InvalidValueError(fmt::format("Line {}: {}", line_number, text));
}

// The JSON value of one trimmed line. The JSON reader would pass over a
// byte-order mark silently, so one is refused here first.
Json parse_line_json(std::string_view line, std::size_t line_number) {
  if (line.starts_with(UTF8_BOM)) line_fault(line_number, "Invalid JSON - unexpected byte-order mark");
  try {
    return core::parse_json(line, MAX_LINE_NESTING);
  } catch (const core::JsonNestingError& error) {
    line_fault(line_number, fmt::format("Invalid JSON - nested deeper than {} levels", error.max_nesting()));
  } catch (const Json::exception& error) {
    line_fault(line_number, fmt::format("Invalid JSON - {}", error.what()));
  }
}

// Gathers all missing keys into one error instead of stopping at the first. It must run before
// reply_from_line indexes the object, because operator[] on a const Json must not be given an
// absent key. A key holding null counts as present here and fails its type test later.
void check_required_fields(const Json& object, std::size_t line_number) {
  std::vector<std::string_view> missing;
  for (std::string_view field : REQUIRED_REPLY_FIELDS)
    if (!object.contains(field)) missing.push_back(field);
  if (!missing.empty()) line_fault(line_number, "Missing required fields: " + quoted_list(missing));
}

// A JSON integer that fits the record's id; a fraction, an exponent, a text
// of digits and true are none.
std::optional<std::int64_t> integer_id(const Json& value) {
  // Unsigned comes first because is_number_integer is also true for unsigned values, and a plain
  // conversion would wrap large ones to negative ids. 9223372036854775807 is accepted;
  // 9223372036854775808 gives no value.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

bool is_reply_type(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  for (std::string_view type : REPLY_TYPES)
    if (text == type) return true;
  return false;
}

void check_reply_type(const Json& value, std::size_t line_number, ParserMode mode) {
  if (is_reply_type(value)) return;
  // The text is built once for both modes, so the LOOSE warning names the same line, allowed
  // values and offending value as the STRICT error.
  const std::string error = fmt::format("Line {}: reply_type must be one of {}, got '{}'", line_number,
                                        quoted_list(REPLY_TYPES), core::py_str(value));
  if (mode == ParserMode::STRICT) throw core::InvalidValueError(error);
  pr_comments_replies_helper_logger().warning("Invalid reply type in LOOSE mode: {}", error);
}

std::string prefixed_message(const Json& value, std::size_t line_number) {
  if (!value.is_string()) line_fault(line_number, "message must be a string");
  const auto& message = value.get_ref<const std::string&>();
  // The comparison covers the whole prefix, including its two line breaks; a message with the
  // marker but only one break after it gets the prefix again. An empty message becomes the prefix
  // alone.
  if (message.starts_with(automated_reply_prefix())) return message;
  return automated_reply_prefix() + message;
}

// The value of an optional key, null and missing alike as no value.
const Json* optional_value(const Json& object, std::string_view key) {
  // The returned pointer refers into the object, so it is valid only while that object lives
  // unchanged.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// suggested_action with its "nothing" spellings dropped; any other value is
// kept for the record check.
const Json* meaningful_suggested_action(const Json& object) {
  const Json* value = optional_value(object, "suggested_action");
  // A value that is not a string, such as 5, is handed on so that optional_text rejects it by name
  // instead of it passing for absent. "N/A" is lowered to "n/a" and dropped.
  if (value == nullptr || !value->is_string()) return value;
  const auto& text = value->get_ref<const std::string&>();
  if (text.empty()) return nullptr;
  const std::string lowered = core::py_lower(text);
  for (std::string_view placeholder : SUGGESTED_ACTION_PLACEHOLDERS)
    if (lowered == placeholder) return nullptr;
  return value;
}

// The reply record's own type test of the fields the steps above leave as
// they are.
class ReplyRecordCheck {
 public:
  explicit ReplyRecordCheck(std::size_t line_number) : line_number_(line_number) {}

  std::string text(const Json& value, std::string_view field) const {
    if (!value.is_string()) reject(value, field, "a string");
    return value.get<std::string>();
  }
  bool boolean(const Json& value, std::string_view field) const {
    if (!value.is_boolean()) reject(value, field, "a boolean");
    return value.get<bool>();
  }
  // Only a null pointer means no value; an empty string is kept as a present, empty text, as
  // happens with the skeleton's comment_history_summary.
  std::optional<std::string> optional_text(const Json* value, std::string_view field) const {
    if (value == nullptr) return std::nullopt;
    return text(*value, field);
  }

 private:
  [[noreturn]] void reject(const Json& value, std::string_view field, std::string_view expected) const {
    line_fault(line_number_, fmt::format("invalid CommentReply: {} must be {}, got {}", field, expected,
                                         core::py_repr(value)));
  }
  std::size_t line_number_;
};

// The order of the steps decides which fault is named when a line has several: missing keys,
// comment_id, repo_name, reply_type, message, then the optional fields.
CommentReply reply_from_line(const Json& object, std::size_t line_number, ParserMode mode) {
  check_required_fields(object, line_number);
  const std::optional<std::int64_t> comment_id = integer_id(object["comment_id"]);
  if (!comment_id) line_fault(line_number, "comment_id must be an integer");
  if (!object["repo_name"].is_string()) line_fault(line_number, "repo_name must be a string");
  check_reply_type(object["reply_type"], line_number, mode);

  CommentReply reply;
  reply.message = prefixed_message(object["message"], line_number);
  const ReplyRecordCheck check(line_number);
  const Json* suggested_action = meaningful_suggested_action(object);
  reply.comment_id = *comment_id;
  reply.repo_name = object["repo_name"].get<std::string>();
  // In STRICT mode the type is already known to be a listed string. In LOOSE mode a value such as
  // 7 has only caused a warning so far and is refused here.
  reply.reply_type = check.text(object["reply_type"], "reply_type");
  // Looked up directly rather than through optional_value, so an explicit null is a fault here,
  // unlike in the optional texts; only a missing key leaves the record's default.
  if (const auto it = object.find("requires_code_change"); it != object.end())
    reply.requires_code_change = check.boolean(*it, "requires_code_change");
  reply.suggested_action = check.optional_text(suggested_action, "suggested_action");
  reply.comment_history = check.optional_text(optional_value(object, "comment_history"), "comment_history");
  reply.comment_history_summary =
      check.optional_text(optional_value(object, "comment_history_summary"), "comment_history_summary");
  return reply;
}

// ---- the skeleton ----

Json skeleton_entry(const PRComment& root) {
  // A tree holding just this root makes the rendered history cover one thread. The count is the
  // root plus its replies, so a root with 2 replies gives 3.
  CommentTree thread;
  thread.root_comments = {root};
  thread.total_count = static_cast<std::int64_t>(root.replies.size()) + 1;
  Json entry = Json::object();
  entry["comment_id"] = services::git::helper::get_last_comment_in_thread(root).id;
  entry["repo_name"] = root.repo_name;
  entry["reply_type"] = PENDING_REPLY_TYPE;
  entry["message"] = "";
  entry["requires_code_change"] = false;
  entry["suggested_action"] = nullptr;
  entry["comment_history"] = services::git::helper::comment_tree_to_string(thread);
  entry["comment_history_summary"] = "";
  return entry;
}

// The latest comment of each thread, each id once, in thread order.
std::vector<std::int64_t> expected_reply_ids(const CommentTree& tree) {
  // The set only detects repeats; the vector keeps the thread order, which the sorted set would
  // lose. Last-comment ids 9, 4, 9 give 9, 4.
  std::vector<std::int64_t> ids;
  std::set<std::int64_t> seen;
  for (const auto& root : tree.root_comments) {
    const std::int64_t id = services::git::helper::get_last_comment_in_thread(root).id;
    if (seen.insert(id).second) ids.push_back(id);
  }
  return ids;
}

}  // namespace

const std::string& automated_reply_prefix() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers.
  static const std::string prefix = fmt::format("**{}**\n\n", utils::AUTOMATED_BY_QUORVELTA_RIRORER);
  return prefix;
}

fs::path pr_comments_replies_path(const std::string& workdir) {
  return context::get_pelverin_file(workdir, PR_COMMENTS_REPLIES_FILENAME);
}

bool pr_comments_replies_file_exists(const std::string& workdir) {
  const fs::path path = pr_comments_replies_path(workdir);
  std::error_code error;
  const bool exists = fs::exists(path, error);
  // A missing file, or a plain file where a folder is expected, means the replies file is absent
  // and gives false. Other errors are thrown so that an unreadable path is not mistaken for an
  // absent file.
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
    core::throw_os_error(error.value(), path.string());
  return exists;
}

std::vector<CommentReply> parse_pr_comments_replies_jsonl(const std::string& workdir, ParserMode mode) {
  const fs::path path = pr_comments_replies_path(workdir);
  // This exception type is the one warn_incomplete_replies catches, so an absent file has to stay
  // distinguishable from read and content errors.
  if (!pr_comments_replies_file_exists(workdir)) throw core::FileNotFoundError("File not found: " + path.string());
  const std::string text = os_path::read_text_file(path.string());

  std::vector<CommentReply> replies;
  std::size_t line_number = 0;
  for (std::string_view raw : split_reply_lines(text)) {
    ++line_number;
    const std::string line = core::py_strip(raw);
    if (line.empty()) continue;
    const Json value = parse_line_json(line, line_number);
    // Rendering the value is costly for large lines, so it is done only when debug output is
    // enabled.
    if (pr_comments_replies_helper_logger().is_enabled_for(logging::DEBUG))
      pr_comments_replies_helper_logger().log_text(
          logging::DEBUG, fmt::format("Parsing line {}: {}", line_number, core::py_repr(value)));
    // Valid JSON such as [1] or 5 gets this far; without the test it would be reported as lacking
    // the required fields.
    if (!value.is_object()) line_fault(line_number, "each line must hold one JSON object");
    replies.push_back(reply_from_line(value, line_number, mode));
  }
  return replies;
}

// Only the outcome counts and the parsed replies are dropped. Since "pending" is a listed type,
// threads nobody answered do not fail this check; warn_incomplete_replies is what reports them.
std::optional<std::string> validate_pr_comments_replies_jsonl(const std::string& workdir) {
  try {
    parse_pr_comments_replies_jsonl(workdir, ParserMode::STRICT);
    return std::nullopt;
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
}

void create_skeleton_replies_file(const fs::path& jsonl_path, const CommentTree& comment_tree) {
  if (comment_tree.root_comments.empty()) {
    pr_comments_replies_helper_logger().debug_ui(
        "No comments found in comment tree, skipping skeleton replies file creation");
    return;
  }
  // A bare file name has an empty parent path, for which create_directories would report an error.
  if (jsonl_path.has_parent_path()) {
    std::error_code error;
    fs::create_directories(jsonl_path.parent_path(), error);
    if (error) core::throw_os_error(error.value(), jsonl_path.parent_path().string());
  }
  // All entries are rendered before the file is touched, so a failure while rendering leaves the
  // earlier content in place. Threads are not de-duplicated here, unlike in expected_reply_ids.
  std::string content;
  for (const auto& root : comment_tree.root_comments) content += core::json_dumps(skeleton_entry(root)) + '\n';
  utils::write_text(jsonl_path, content);
  pr_comments_replies_helper_logger().debug_ui("Created skeleton replies file with {} entries: {}",
                                               comment_tree.root_comments.size(), jsonl_path.string());
}

void warn_incomplete_replies(const std::string& workdir, const CommentTree* comment_tree) {
  if (comment_tree == nullptr || comment_tree->root_comments.empty()) return;
  const std::vector<std::int64_t> expected = expected_reply_ids(*comment_tree);
  std::vector<CommentReply> replies;
  try {
    // LOOSE keeps an unlisted reply_type from ending the check; such an entry still counts as a
    // reply.
    replies = parse_pr_comments_replies_jsonl(workdir, ParserMode::LOOSE);
  } catch (const core::FileNotFoundError&) {
    pr_comments_replies_helper_logger().warn_ui("PR comments replies file not found — {} comment(s) will have no reply",
                                                expected.size());
    return;
  }
  std::set<std::int64_t> replied;
  std::set<std::int64_t> pending;
  for (const auto& reply : replies) {
    replied.insert(reply.comment_id);
    if (reply.reply_type == PENDING_REPLY_TYPE) pending.insert(reply.comment_id);
  }
  bool warned = false;
  // Walking the expected ids gives at most one warning per comment and ignores entries for
  // comments that end no thread.
  for (std::int64_t id : expected) {
    if (!replied.contains(id)) {
      pr_comments_replies_helper_logger().warn_ui("Comment {} has no reply entry in {}", id,
                                                  PR_COMMENTS_REPLIES_FILENAME);
      warned = true;
    } else if (pending.contains(id)) {
      pr_comments_replies_helper_logger().warn_ui("Comment {} still has reply_type='pending' — model did not update it",
                                                  id);
      warned = true;
    }
  }
  if (!warned) pr_comments_replies_helper_logger().debug_ui("All {} comment threads have replies", expected.size());
}

}  // namespace rirorer::workflow::node_action
