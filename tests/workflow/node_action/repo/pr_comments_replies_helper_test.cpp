// The review-replies file: its parse in both modes, the strict check, the
// skeleton written for a comment tree, and the completeness warnings.
#include "workflow/node_action/repo/pr_comments_replies_helper.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::workflow::node_action {
namespace {

using services::git::helper::CommentReply;
using services::git::helper::CommentTree;
using services::git::helper::PRComment;
using rirorer::testing::LogCapture;
using rirorer::testing::LoggedLine;
using rirorer::testing::TempDir;
using ::testing::StartsWith;

// Checks the replies file from both ends: texts that a parse must accept or reject, and the
// skeleton written for a comment tree. Parsing goes through run_parse, which turns a result or a
// thrown core::Error into an Outcome, and expect_outcome compares that with the value a table row
// gives for strict or loose mode. The skeleton tests read back what was written, which holds the
// writer, the strict check and the loose parse to one format. The completeness tests compare the
// log lines that warn_incomplete_replies leaves for a tree of three threads.
constexpr std::string_view kPrCommentsRepliesHelperLogger = "rirorer.workflow.node_action.repo.pr_comments_replies_helper";
// The parse puts this in front of a message that does not begin with it, both line breaks
// included. A message that has the marker with a single line break therefore ends up with the full
// marker followed by its own shorter one.
const std::string REPLY_MARKER = "**Automated Reply from quorvelta RiroRer AI Agent**\n\n";
// Part of error texts that are compared in full, so the order and the quoting of the types matter
// here.
const std::string REPLY_TYPE_LIST =
    "['pending', 'acknowledge', 'fix_implemented', 'disagree', 'question', 'already_addressed', "
    "'conflicted_changes']";

std::string replies_file(const TempDir& dir) { return (dir.path() / ".pelverin" / "pr_comments_replies.jsonl").string(); }

// Fields not set here keep the defaults of CommentReply, so an equality check also shows that the
// parse left them alone. The message is taken as given; callers that expect the marker must add it
// themselves.
CommentReply reply(std::int64_t id, std::string type, std::string message,
                   std::optional<std::string> suggested_action = std::nullopt) {
  CommentReply r;
  r.comment_id = id;
  r.repo_name = "acme/api";
  r.reply_type = std::move(type);
  r.message = std::move(message);
  r.suggested_action = std::move(suggested_action);
  return r;
}

// What a parse ends in: the replies, or the kind and text of what it threw
// (`text_is_prefix` where the JSON reader's own description follows).
struct Failure {
  // The name that the error reports through kind(), kept as text so that one struct can describe
  // errors of different classes.
  std::string kind;
  std::string text;
  bool text_is_prefix = false;
};
using Outcome = std::variant<std::vector<CommentReply>, Failure>;

Failure invalid(std::string text) { return {"InvalidValueError", std::move(text)}; }
Failure invalid_json(std::string text) { return {"InvalidValueError", std::move(text), true}; }

// Turns only core::Error into a Failure; an exception of another family escapes and fails the test
// by itself.
Outcome run_parse(const std::string& workdir, ParserMode mode) {
  try {
    return parse_pr_comments_replies_jsonl(workdir, mode);
  } catch (const core::Error& error) {
    return Failure{error.kind(), error.what()};
  }
}

// Returns void because the ASSERT macros leave the function with a plain return. A failed one ends
// only this comparison, and the calling test goes on to its next check.
void expect_outcome(const Outcome& actual, const Outcome& expected, std::string_view mode) {
  SCOPED_TRACE(std::string(mode));
  if (const auto* replies = std::get_if<std::vector<CommentReply>>(&expected)) {
    // The streamed text is evaluated only when the assertion fails, and then `actual` does hold a
    // Failure, so std::get cannot throw here.
    ASSERT_TRUE(std::holds_alternative<std::vector<CommentReply>>(actual)) << std::get<Failure>(actual).text;
    EXPECT_EQ(std::get<std::vector<CommentReply>>(actual), *replies);
    return;
  }
  // The variant has two alternatives and the replies were dealt with above, so this get always
  // succeeds.
  const Failure& want = std::get<Failure>(expected);
  ASSERT_TRUE(std::holds_alternative<Failure>(actual)) << "parsed without error";
  const Failure& got = std::get<Failure>(actual);
  EXPECT_EQ(got.kind, want.kind);
  if (want.text_is_prefix)
    EXPECT_THAT(got.text, StartsWith(want.text));
  else
    EXPECT_EQ(got.text, want.text);
}

// ---- the parse, both modes, and the strict check ----

struct ParseCase {
  std::string name;
  std::string content;
  // The two modes are given separately because they part over a reply_type outside the list:
  // strict rejects it, loose logs a warning and goes on. In the other rows both outcomes are the
  // same.
  Outcome strict;
  Outcome loose;
  std::vector<std::string> loose_warnings;  // standard warning level
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class RepliesParse : public ::testing::TestWithParam<ParseCase> {};

// One fault ends the parse, so a row with a good first line and a bad second one expects a Failure
// and no replies. Within a line, missing fields are reported before wrong types: {"repo_name": 5,
// "comment_id": 9} is faulted for the two absent fields, not for the number.
TEST_P(RepliesParse, GivesTheRepliesOrTheFirstFaultInBothModes) {
  const ParseCase& c = GetParam();
  TempDir dir;
  dir.write(".pelverin/pr_comments_replies.jsonl", c.content);

  expect_outcome(run_parse(dir.str(), ParserMode::STRICT), c.strict, "strict");
  const std::optional<std::string> check = validate_pr_comments_replies_jsonl(dir.str());
  if (const auto* failure = std::get_if<Failure>(&c.strict)) {
    ASSERT_TRUE(check.has_value());
    // The check must return the text that the strict parse throws. Some rows know only the
    // beginning of it, hence a prefix comparison for all of them.
    EXPECT_THAT(*check, StartsWith(failure->text));
  } else {
    EXPECT_EQ(check, std::nullopt);
  }

  // Created only after the strict calls, so that the warnings compared below come from the loose
  // parse alone.
  LogCapture log(kPrCommentsRepliesHelperLogger, logging::DEBUG, rirorer::testing::Propagation::stop);
  expect_outcome(run_parse(dir.str(), ParserMode::LOOSE), c.loose, "loose");
  EXPECT_EQ(log.messages(logging::WARNING), c.loose_warnings);
  EXPECT_TRUE(log.messages(logging::WARN_UI).empty());
}

const std::string SKELETON_LINE =
    R"({"comment_id": 7, "repo_name": "acme/api", "reply_type": "pending", "message": "", )"
    R"("requires_code_change": false, "suggested_action": null, "comment_history": "h", "comment_history_summary": ""})";

// The id is inserted as raw JSON, which lets a row pass 1.0, true or a quoted "12" to test the
// integer rule; 9223372036854775808 is one more than a signed 64-bit integer holds. `extra` must
// bring its own leading comma, and no line end is added.
std::string line(std::string_view id, std::string_view extra = "") {
  return std::string(R"({"comment_id": )") + std::string(id) +
         R"(, "repo_name": "acme/api", "reply_type": "acknowledge", "message": "Done")" + std::string(extra) + "}";
}

// What SKELETON_LINE parses to: the marker alone becomes the message, and the two history fields
// are set because the line has their keys.
CommentReply skeleton_reply(std::int64_t id) {
  CommentReply r = reply(id, "pending", REPLY_MARKER);
  r.comment_history = "h";
  r.comment_history_summary = "";
  return r;
}

// The counterpart of line(id): the same type and text, with the marker in front. Placeholders such
// as "N/A", "None" and "NULL" are expected as no suggested action, whereas " none " with its
// spaces is kept as text, so the value is not trimmed first.
CommentReply acknowledged(std::int64_t id, std::optional<std::string> suggested_action = std::nullopt) {
  return reply(id, "acknowledge", REPLY_MARKER + "Done", std::move(suggested_action));
}

// Loose mode keeps the type as written and does not turn "Pending" into the known "pending".
CommentReply pending_capital() { return reply(3, "Pending", REPLY_MARKER + "x"); }

const std::string PENDING_CAPITAL_ERROR = "Line 1: reply_type must be one of " + REPLY_TYPE_LIST + ", got 'Pending'";
// A JSON null is shown as 'None' in the text. In loose mode this becomes only a warning, but the
// parse then still fails, because the record itself needs a string for the type.
const std::string NULL_TYPE_ERROR = "Line 2: reply_type must be one of " + REPLY_TYPE_LIST + ", got 'None'";

INSTANTIATE_TEST_SUITE_P(
    Table, RepliesParse,
    ::testing::Values(
        ParseCase{"EmptyFile", "", std::vector<CommentReply>{}, std::vector<CommentReply>{}, {}},
        ParseCase{"BlankLinesOnly", "\n  \t\r\n\xC2\xA0\n", std::vector<CommentReply>{}, std::vector<CommentReply>{},
                  {}},
        ParseCase{"BlankFirstLineThenNoJson", "\n{not json}\n", invalid_json("Line 2: Invalid JSON - "),
                  invalid_json("Line 2: Invalid JSON - "), {}},
        ParseCase{"UntouchedSkeleton", SKELETON_LINE + "\n" + SKELETON_LINE + "\n",
                  std::vector<CommentReply>{skeleton_reply(7), skeleton_reply(7)},
                  std::vector<CommentReply>{skeleton_reply(7), skeleton_reply(7)}, {}},
        ParseCase{"PrefixAddedOnceAndInFrontOfASingleNewlineMarker",
                  R"({"comment_id": 1, "repo_name": "acme/api", "reply_type": "question", "message": )"
                  R"("**Automated Reply from quorvelta RiroRer AI Agent**\n\nWhy?"})"
                  "\n"
                  R"({"comment_id": 2, "repo_name": "acme/api", "reply_type": "question", "message": )"
                  R"("**Automated Reply from quorvelta RiroRer AI Agent**\nWhy?"})",
                  std::vector<CommentReply>{reply(1, "question", REPLY_MARKER + "Why?"),
                                            reply(2, "question", REPLY_MARKER + REPLY_MARKER.substr(0, REPLY_MARKER.size() - 1) + "Why?")},
                  std::vector<CommentReply>{reply(1, "question", REPLY_MARKER + "Why?"),
                                            reply(2, "question", REPLY_MARKER + REPLY_MARKER.substr(0, REPLY_MARKER.size() - 1) + "Why?")},
                  {}},
        ParseCase{"MissingReplyTypeAndMessageInFieldOrder", line("1") + "\n\n" + R"({"repo_name": 5, "comment_id": 9})",
                  invalid("Line 3: Missing required fields: ['reply_type', 'message']"),
                  invalid("Line 3: Missing required fields: ['reply_type', 'message']"), {}},
        ParseCase{"CommentIdAsDigitText", line(R"("12")"), invalid("Line 1: comment_id must be an integer"),
                  invalid("Line 1: comment_id must be an integer"), {}},
        ParseCase{"CommentIdWithFraction", line("1.0"), invalid("Line 1: comment_id must be an integer"),
                  invalid("Line 1: comment_id must be an integer"), {}},
        ParseCase{"CommentIdTrue", line("true"), invalid("Line 1: comment_id must be an integer"),
                  invalid("Line 1: comment_id must be an integer"), {}},
        ParseCase{"CommentIdBeyondSixtyFourBits", line("9223372036854775808"),
                  invalid("Line 1: comment_id must be an integer"), invalid("Line 1: comment_id must be an integer"), {}},
        ParseCase{"RepoNameAsNumber", R"({"comment_id": 1, "repo_name": 5, "reply_type": "pending", "message": ""})",
                  invalid("Line 1: repo_name must be a string"), invalid("Line 1: repo_name must be a string"), {}},
        ParseCase{"CapitalPendingStrictVersusLoose",
                  R"({"comment_id": 3, "repo_name": "acme/api", "reply_type": "Pending", "message": "x"})",
                  invalid(PENDING_CAPITAL_ERROR), std::vector<CommentReply>{pending_capital()},
                  {"Invalid reply type in LOOSE mode: " + PENDING_CAPITAL_ERROR}},
        ParseCase{"NullReplyTypeFailsTheRecordCheckWhenLoose",
                  line("1") + "\n" + R"({"comment_id": 2, "repo_name": "acme/api", "reply_type": null, "message": ""})",
                  invalid(NULL_TYPE_ERROR), invalid("Line 2: invalid CommentReply: reply_type must be a string, got None"),
                  {"Invalid reply type in LOOSE mode: " + NULL_TYPE_ERROR}},
        ParseCase{"NullRequiresCodeChangeFailsTheRecordCheck", line("1", R"(, "requires_code_change": null)"),
                  invalid("Line 1: invalid CommentReply: requires_code_change must be a boolean, got None"),
                  invalid("Line 1: invalid CommentReply: requires_code_change must be a boolean, got None"), {}},
        ParseCase{"SuggestedActionPlaceholdersAndOtherKeys",
                  line("1", R"(, "suggested_action": "N/A")") + "\n" + line("2", R"(, "suggested_action": "None")") +
                      "\n" + line("3", R"(, "suggested_action": "NULL")") + "\n" +
                      line("4", R"(, "suggested_action": "")") + "\n" +
                      line("5", R"(, "suggested_action": " none ")") + "\n" +
                      R"({"extra": [1], "message": "Done", "reply_type": "acknowledge", "repo_name": "acme/api", )"
                      R"("comment_id": 6, "suggested_action": "Rename it"})",
                  std::vector<CommentReply>{acknowledged(1), acknowledged(2), acknowledged(3), acknowledged(4),
                                            acknowledged(5, " none "), acknowledged(6, "Rename it")},
                  std::vector<CommentReply>{acknowledged(1), acknowledged(2), acknowledged(3), acknowledged(4),
                                            acknowledged(5, " none "), acknowledged(6, "Rename it")},
                  {}},
        ParseCase{"ByteOrderMarkMakesLineOneInvalid", "\xEF\xBB\xBF" + line("1"),
                  invalid("Line 1: Invalid JSON - unexpected byte-order mark"),
                  invalid("Line 1: Invalid JSON - unexpected byte-order mark"), {}},
        ParseCase{"CarriageReturnLineEndsCountLines", line("1") + "\r\r\n\r" + line("2") + "\r",
                  std::vector<CommentReply>{acknowledged(1), acknowledged(2)},
                  std::vector<CommentReply>{acknowledged(1), acknowledged(2)}, {}},
        ParseCase{"CarriageReturnLineEndsNumberTheFault", line("1") + "\r\r\n\r{", invalid_json("Line 4: Invalid JSON - "),
                  invalid_json("Line 4: Invalid JSON - "), {}},
        ParseCase{"DuplicateCommentIdGivesTwoReplies", line("1") + "\n" + line("1"),
                  std::vector<CommentReply>{acknowledged(1), acknowledged(1)},
                  std::vector<CommentReply>{acknowledged(1), acknowledged(1)}, {}},
        ParseCase{"LineThatIsNoObject", line("1") + "\n[1, 2]", invalid("Line 2: each line must hold one JSON object"),
                  invalid("Line 2: each line must hold one JSON object"), {}},
        ParseCase{"MessageThatIsNoText", R"({"comment_id": 1, "repo_name": "r", "reply_type": "pending", "message": 4})",
                  invalid("Line 1: message must be a string"), invalid("Line 1: message must be a string"), {}},
        ParseCase{"DeepNesting", R"({"comment_id": 1, "x": )" + std::string(600, '[') + std::string(600, ']') + "}",
                  invalid("Line 1: Invalid JSON - nested deeper than 500 levels"),
                  invalid("Line 1: Invalid JSON - nested deeper than 500 levels"), {}},
        ParseCase{"BytesThatAreNoUtf8", line("1") + "\n" + R"({"x": ")" + "\xFF\xFE" + "\"}",
                  Failure{"DecodeError", "", true}, Failure{"DecodeError", "", true}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(RepliesParse, LogsEachParsedLineAtDebugLevel) {
  TempDir dir;
  dir.write(".pelverin/pr_comments_replies.jsonl", "\n" + line("5"));
  LogCapture log(kPrCommentsRepliesHelperLogger, logging::DEBUG, rirorer::testing::Propagation::stop);
  parse_pr_comments_replies_jsonl(dir.str(), ParserMode::LOOSE);
  EXPECT_EQ(log.messages(logging::DEBUG),
            std::vector<std::string>{
                "Parsing line 2: {'comment_id': 5, 'repo_name': 'acme/api', 'reply_type': 'acknowledge', 'message': 'Done'}"});
}

TEST(RepliesParse, MissingFileIsNotFoundInBothModesAndTheCheckSaysSo) {
  TempDir dir;
  const std::string expected = "File not found: " + replies_file(dir);
  EXPECT_FALSE(pr_comments_replies_file_exists(dir.str()));
  for (ParserMode mode : {ParserMode::STRICT, ParserMode::LOOSE})
    expect_outcome(run_parse(dir.str(), mode), Failure{"FileNotFoundError", expected}, core::enum_name(mode));
  // The parse throws for a missing file, while the check hands the same text back as its answer.
  EXPECT_EQ(validate_pr_comments_replies_jsonl(dir.str()), expected);

  // A file without content exists all the same, so the existence test must not depend on its size.
  dir.write(".pelverin/pr_comments_replies.jsonl", "");
  EXPECT_TRUE(pr_comments_replies_file_exists(dir.str()));
}

// ---- the skeleton ----

PRComment comment(std::int64_t id, std::string created_at, std::string body, std::vector<PRComment> replies = {}) {
  // Type, author and path are the same for all comments; the trees differ in ids, times, bodies
  // and nesting.
  PRComment c;
  c.id = id;
  c.repo_name = "acme/api";
  c.type = "review_comment";
  c.author_login = "alice";
  c.body = std::move(body);
  c.created_at = std::move(created_at);
  c.path = "src/app.py";
  c.replies = std::move(replies);
  return c;
}

// A thread without replies, and one whose latest comment is nested two deep
// and whose bodies hold quotes, line breaks, non-ASCII letters and an emoji.
CommentTree worked_tree() {
  CommentTree tree;
  tree.root_comments = {
      comment(101, "2024-05-01T10:00:00Z", "Rename this"),
      comment(201, "2024-05-01T11:00:00Z", "Caf\xC3\xA9 \"quoted\"\nsecond line",
              {comment(202, "2024-05-01T12:00:00Z", "Why? \xF0\x9F\x9A\x80",
                       {comment(203, "2024-05-01T13:00:00Z", "Tab\there \\ back")})}),
  };
  // Set by hand and counts nested comments too: 101, 201, 202 and 203.
  tree.total_count = 4;
  return tree;
}

// Puts one root into a tree of its own and renders that, which is the text expected as the comment
// history of its entry. The caller supplies the total, since nothing here counts the replies.
std::string rendered_thread(const PRComment& root, std::int64_t total) {
  CommentTree thread;
  thread.root_comments = {root};
  thread.total_count = total;
  return services::git::helper::comment_tree_to_string(thread);
}

TEST(RepliesSkeleton, OnePendingAsciiLinePerThreadThatPassesTheStrictCheck) {
  TempDir dir;
  const CommentTree tree = worked_tree();
  LogCapture log(kPrCommentsRepliesHelperLogger, logging::DEBUG, rirorer::testing::Propagation::stop);
  create_skeleton_replies_file(replies_file(dir), tree);

  const std::string content = dir.read(".pelverin/pr_comments_replies.jsonl");
  // Compares the raw text rather than a parsed object, which fixes the order of the keys as well
  // as their values.
  EXPECT_THAT(content, StartsWith(R"({"comment_id": 101, "repo_name": "acme/api", "reply_type": "pending", )"
                                  R"("message": "", "requires_code_change": false, "suggested_action": null, )"
                                  R"("comment_history": "Total comments: 1\n)"));
  // One line end for each of the two threads; a line break taken over from a body would raise the
  // count and split an entry.
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 2);
  // Read as unsigned char so that a byte outside ASCII is reported by its true value, 195 for
  // 0xC3, and not as a negative number.
  for (unsigned char ch : content) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch <= 0x7E)) << int(ch);
  // The line break inside the body has become a space in the history, while the quotes and the
  // accented letter are escaped by JSON.
  EXPECT_THAT(content, ::testing::HasSubstr(R"(Caf\u00e9 \"quoted\" second line)"));
  // JSON escapes hold 16 bits, so U+1F680 needs a surrogate pair: 0x1F680 - 0x10000 = 0xF680,
  // whose upper bits give d83d and lower ten bits de80.
  EXPECT_THAT(content, ::testing::HasSubstr(R"(\ud83d\ude80)"));

  // An untouched skeleton is valid even in strict mode, because "pending" is one of the allowed
  // types. A passed check therefore does not show that any thread was answered.
  EXPECT_EQ(validate_pr_comments_replies_jsonl(dir.str()), std::nullopt);
  CommentReply first = reply(101, "pending", REPLY_MARKER);
  first.comment_history = rendered_thread(tree.root_comments[0], 1);
  first.comment_history_summary = "";
  // The entry carries the id of the latest comment in the thread, 203, and not that of its root,
  // 201.
  CommentReply second = reply(203, "pending", REPLY_MARKER);
  // The expected total is 2, although 203 also appears in the rendered text below its parent 202.
  second.comment_history = rendered_thread(tree.root_comments[1], 2);
  second.comment_history_summary = "";
  EXPECT_EQ(parse_pr_comments_replies_jsonl(dir.str(), ParserMode::LOOSE), (std::vector<CommentReply>{first, second}));
  EXPECT_THAT(*second.comment_history, StartsWith("Total comments: 2\n"));
  EXPECT_THAT(*second.comment_history, ::testing::HasSubstr("ID:203"));

  EXPECT_EQ(log.messages(logging::DEBUG_UI),
            std::vector<std::string>{"Created skeleton replies file with 2 entries: " + replies_file(dir)});
}

TEST(RepliesSkeleton, ReplacesEarlierRepliesAndLeavesThemWithoutThreads) {
  TempDir dir;
  dir.write(".pelverin/pr_comments_replies.jsonl", line("9") + "\n");
  LogCapture log(kPrCommentsRepliesHelperLogger, logging::DEBUG, rirorer::testing::Propagation::stop);
  // A tree without threads must leave the file alone, so the reply to comment 9 written above has
  // to survive this call.
  create_skeleton_replies_file(replies_file(dir), CommentTree{});
  EXPECT_EQ(dir.read(".pelverin/pr_comments_replies.jsonl"), line("9") + "\n");
  EXPECT_EQ(log.messages(logging::DEBUG_UI),
            std::vector<std::string>{"No comments found in comment tree, skipping skeleton replies file creation"});

  CommentTree one;
  one.root_comments = {comment(101, "2024-05-01T10:00:00Z", "Rename this")};
  one.total_count = 1;
  // With a thread the file is replaced, not extended: the single reply found afterwards is the one
  // for 101, and the entry for 9 is gone.
  create_skeleton_replies_file(replies_file(dir), one);
  const auto replies = parse_pr_comments_replies_jsonl(dir.str(), ParserMode::LOOSE);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].comment_id, 101);
  EXPECT_EQ(replies[0].reply_type, "pending");
}

// ---- the completeness warnings ----

struct CompletenessCase {
  std::string name;
  std::optional<std::string> file;  // no value: no replies file
  std::vector<LoggedLine> lines;    // the operator-facing lines
};
void PrintTo(const CompletenessCase& c, std::ostream* os) { *os << c.name; }

class RepliesCompleteness : public ::testing::TestWithParam<CompletenessCase> {};

// Three threads whose latest comments are 101, 203 and 301.
CommentTree three_threads() {
  CommentTree tree = worked_tree();
  tree.root_comments.push_back(comment(301, "2024-05-02T10:00:00Z", "Add a test"));
  // Raised by hand from 4 to 5 for the added comment, because pushing a root does not update it.
  tree.total_count = 5;
  return tree;
}

// The repository name differs from the tree's "acme/api" on purpose: entries are still matched to
// threads, so the comment id alone decides. The closing line break lets rows join several entries
// with +.
std::string entry(std::int64_t id, std::string_view type) {
  return R"({"comment_id": )" + std::to_string(id) + R"(, "repo_name": "other/repo", "reply_type": ")" +
         std::string(type) + R"(", "message": "m"})" + "\n";
}

// Leaves out the other levels, since the parse inside warn_incomplete_replies also logs each line
// it reads at the debug level.
std::vector<LoggedLine> operator_log_lines(const LogCapture& log) {
  std::vector<LoggedLine> lines;
  for (const auto& l : log.logged_lines())
    if (l.level == logging::WARN_UI || l.level == logging::DEBUG_UI) lines.push_back(l);
  return lines;
}

// The warnings follow the order of the threads in the tree, not that of the file. The summary line
// for a complete file appears only when there is nothing to warn about.
TEST_P(RepliesCompleteness, WarnsAboutEveryThreadWithoutAnAnswer) {
  const CompletenessCase& c = GetParam();
  TempDir dir;
  if (c.file) dir.write(".pelverin/pr_comments_replies.jsonl", *c.file);
  const CommentTree tree = three_threads();
  LogCapture log(kPrCommentsRepliesHelperLogger, logging::DEBUG, rirorer::testing::Propagation::stop);
  warn_incomplete_replies(dir.str(), &tree);
  EXPECT_EQ(operator_log_lines(log), c.lines);
}

constexpr int WARN = logging::WARN_UI;
const std::string NO_ENTRY = " has no reply entry in pr_comments_replies.jsonl";
// The escaped bytes are an em dash in UTF-8. The space after them is needed, because a hex escape
// would go on reading any hex digits that follow.
const std::string STILL_PENDING = " still has reply_type='pending' \xE2\x80\x94 model did not update it";

// One pending entry is enough for a warning, even if a later line answers the same id, as with 203
// in IdTwiceOncePending. An entry for an id outside the tree, such as 999, gives no line. A
// missing file gives one warning with the number of threads instead of one for each thread.
INSTANTIATE_TEST_SUITE_P(
    Table, RepliesCompleteness,
    ::testing::Values(
        CompletenessCase{"MissingEntryAndStillPending", entry(101, "acknowledge") + entry(203, "pending") + entry(999, "pending"),
                         {{WARN, "Comment 203" + STILL_PENDING}, {WARN, "Comment 301" + NO_ENTRY}}},
        CompletenessCase{"AllAnswered", entry(301, "question") + entry(203, "fix_implemented") + entry(101, "disagree"),
                         {{logging::DEBUG_UI, "All 3 comment threads have replies"}}},
        CompletenessCase{"IdTwiceOncePending",
                         entry(101, "acknowledge") + entry(203, "pending") + entry(203, "acknowledge") + entry(301, "question"),
                         {{WARN, "Comment 203" + STILL_PENDING}}},
        CompletenessCase{"EmptyFile", "",
                         {{WARN, "Comment 101" + NO_ENTRY}, {WARN, "Comment 203" + NO_ENTRY}, {WARN, "Comment 301" + NO_ENTRY}}},
        CompletenessCase{"FileMissing", std::nullopt,
                         {{WARN, "PR comments replies file not found \xE2\x80\x94 3 comment(s) will have no reply"}}}),
    [](const auto& info) { return info.param.name; });

TEST(RepliesCompleteness, SaysNothingWithoutThreadsAndLetsOtherFaultsThrough) {
  TempDir dir;
  LogCapture log(kPrCommentsRepliesHelperLogger, logging::DEBUG, rirorer::testing::Propagation::stop);
  warn_incomplete_replies(dir.str(), nullptr);
  const CommentTree empty;
  // The replies file does not exist at this point, yet nothing is logged: without threads the
  // missing file is not worth a warning.
  warn_incomplete_replies(dir.str(), &empty);
  EXPECT_TRUE(log.logged_lines().empty());

  dir.write(".pelverin/pr_comments_replies.jsonl", "{broken");
  const CommentTree tree = three_threads();
  // Only a missing file is turned into a warning. A line that cannot be parsed still reaches the
  // caller as an exception.
  EXPECT_THROW(warn_incomplete_replies(dir.str(), &tree), core::InvalidValueError);
}

}  // namespace
}  // namespace rirorer::workflow::node_action
