// A model's reply cut into unified-diff edits: which lines open and end a
// block, how hunks are closed and kept, and how file names are taken.
#include "ai_v2/ai_tools/udiff_parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/core/u32text.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

// An edit written in UTF-8; a null name is an absent one.
struct ParsedEdit {
  // A pointer and not a string, because null and "" mean different things here: null is a name no
  // header gave, "" is the name read from a "+++ " line of blanks.
  const char* old_path;
  const char* path;
  std::vector<std::string> hunk;
};

// Builds the expected edits in the parser's own type, so one comparison covers their number,
// order, names and lines.
std::vector<UnifiedDiffEdit> parsed_edits(const std::vector<ParsedEdit>& edits) {
  // Null is handled before decoding, so decode_utf8 is given real strings only.
  auto name = [](const char* text) -> std::optional<std::u32string> {
    if (!text) return std::nullopt;
    return core::decode_utf8(text);
  };
  std::vector<UnifiedDiffEdit> result;
  for (const ParsedEdit& edit : edits) {
    HunkLines hunk;
    for (const std::string& line : edit.hunk) hunk.push_back(core::decode_utf8(line));
    // The order is old path, path, hunk. Both names have the same type, so swapping them would
    // still compile and would show only in rows where the two differ.
    result.push_back({name(edit.old_path), name(edit.path), hunk});
  }
  return result;
}

// One table row, used for find_diffs and get_edits alike. An empty `edits` means the reply must
// yield no edit at all.
struct ParserCase {
  const char* name;
  const char* reply;
  std::vector<ParsedEdit> edits;
};

// Several rows differ only in what closes a hunk. A separator drops a hunk holding nothing but
// context, while a "--- " / "+++ " pair keeps it. Such a pair is a header after other hunk lines,
// but a removal and an addition when it comes right after "@@". A later header in the same block
// changes the path and not the old path, which is why the second file there is {"f", "g"}. Without
// a closing fence the block's last line is lost, and with it the edit if that line was the only
// change.
TEST(UdiffParser, FindDiffsReadsOnlyDiffBlocks) {
  const ParserCase cases[] = {
      {"no fence", "Change b to c.\n-b\n+c\n", {}},
      {"a fence alone", "```\n-a\n+b\n```\n", {}},
      {"a fence with another word", "```python\n-a\n+b\n```\n", {}},
      {"an indented diff fence", "  ```diff\n-a\n+b\n```\n", {}},
      {"a quoted diff fence", "> ```diff\n-a\n+b\n```\n", {}},
      {"any backtick line ends the block; a diff fence ending one opens nothing",
       "```diff\n-a\n+b\n```diff\n-c\n+d\n```\n",
       {{nullptr, nullptr, {"-a\n", "+b\n"}}}},
      {"no closing fence: the last line, the only change, is lost", "```diff\n ctx\n+added\n", {}},
      {"no closing fence: earlier changes stay", "```diff\n-old\n+new\n ctx\n", {{nullptr, nullptr, {"-old\n", "+new\n"}}}},
      {"a fence on the reply's last line", "Here it comes:\n```diff", {}},
      {"no removed or added line", "```diff\n a\n b\n```\n", {}},
      {"an empty block", "```diff\n```\n", {}},
      {"a numbered separator", "```diff\n@@ -1,3 +1,4 @@\n a\n-b\n+c\n```\n", {{nullptr, nullptr, {" a\n", "-b\n", "+c\n"}}}},
      {"a bare separator", "```diff\n@@ @@\n a\n-b\n+c\n```\n", {{nullptr, nullptr, {" a\n", "-b\n", "+c\n"}}}},
      {"lines before the first separator are the first hunk",
       "```diff\n-x\n+y\n@@ @@\n-b\n+c\n```\n",
       {{nullptr, nullptr, {"-x\n", "+y\n"}}, {nullptr, nullptr, {"-b\n", "+c\n"}}}},
      {"context only, closed by a separator: dropped", "```diff\n a\n b\n@@ @@\n-c\n+d\n```\n",
       {{nullptr, nullptr, {"-c\n", "+d\n"}}}},
      {"context only, closed by a header pair: kept; the second file keeps the first old path",
       "```diff\n--- f\n+++ f\n a\n b\n--- g\n+++ g\n-c\n+d\n```\n",
       {{"f", "f", {" a\n", " b\n"}}, {"f", "g", {"-c\n", "+d\n"}}}},
      {"a second file in a block opened without header",
       "```diff\n-a\n+b\n--- g\n+++ g\n-c\n+d\n```\n",
       {{nullptr, nullptr, {"-a\n", "+b\n"}}, {nullptr, "g", {"-c\n", "+d\n"}}}},
      {"trailing context kept, the separator not", "```diff\n-a\n+b\n c\n d\n@@ @@\n```\n",
       {{nullptr, nullptr, {"-a\n", "+b\n", " c\n", " d\n"}}}},
      {"a bare line feed stays in its hunk", "```diff\n-a\n\n+b\n```\n", {{nullptr, nullptr, {"-a\n", "\n", "+b\n"}}}},
      {"one blank line before an inner header pair is dropped",
       "```diff\n-a\n+b\n\n--- g\n+++ g\n-c\n+d\n```\n",
       {{nullptr, nullptr, {"-a\n", "+b\n"}}, {nullptr, "g", {"-c\n", "+d\n"}}}},
      {"a CR LF blank line before it is not", "```diff\n-a\n+b\n\r\n--- g\n+++ g\n-c\n+d\n```\n",
       {{nullptr, nullptr, {"-a\n", "+b\n", "\r\n"}}, {nullptr, "g", {"-c\n", "+d\n"}}}},
      {"a removal of \"-- x\" and an addition of \"++ x\" read as a header pair",
       "```diff\n-a\n+b\n--- x\n+++ x\n```\n",
       {{nullptr, nullptr, {"-a\n", "+b\n"}}}},
      {"a \"+++ \" line opening a hunk is an added line", "```diff\n@@ @@\n+++ x\n-a\n```\n",
       {{nullptr, nullptr, {"+++ x\n", "-a\n"}}}},
      {"a \"--- \" / \"+++ \" pair opening a hunk is a removal and an addition", "```diff\n@@ @@\n--- x\n+++ x\n```\n",
       {{nullptr, nullptr, {"--- x\n", "+++ x\n"}}}},
      {"names are kept whole", "```diff\n--- a/docs/notes.txt\n+++ b/docs/notes.txt\n-x\n+y\n```\n",
       {{"a/docs/notes.txt", "b/docs/notes.txt", {"-x\n", "+y\n"}}}},
      {"a \"+++ \" line of blanks gives an empty name", "```diff\n--- a\n+++   \n-x\n+y\n```\n", {{"a", "", {"-x\n", "+y\n"}}}},
      {"characters, not bytes", "```diff\n--- \xc3\xa9t\xc3\xa9.txt\n+++ \xc3\xa9t\xc3\xa9.txt\n-\xe2\x82\xac\n+\xc2\xa3\n```\n",
       {{"\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.txt", {"-\xe2\x82\xac\n", "+\xc2\xa3\n"}}}},
  };
  // Each row compares the whole list, so an extra or a missing edit fails just as a wrong line
  // does.
  for (const ParserCase& c : cases) {
    EXPECT_EQ(find_diffs(core::decode_utf8(c.reply)), parsed_edits(c.edits)) << c.name;
  }
}

TEST(UdiffParser, AFinalLineFeedChangesNothing) {
  // One reply ends on its closing fence, the other has no fence and ends inside the block. In the
  // second the last line, " ctx", is the one given up, so the change before it survives.
  for (const char* reply : {"```diff\n-a\n+b\n```", "```diff\n-a\n+b\n ctx"}) {
    const std::u32string without = core::decode_utf8(reply);
    EXPECT_EQ(find_diffs(without), find_diffs(without + U"\n")) << reply;
    // Two empty lists would also compare equal, so this makes sure that an edit was really found.
    EXPECT_FALSE(find_diffs(without).empty()) << reply;
  }
}

// find_diffs leaves names empty or absent where a block gives none; get_edits fills them from the
// edit before. Filling goes forward only: an edit ahead of the first header keeps null names. In
// the last row "+++  " gives an empty path, so the whole pair is replaced by the earlier {"a",
// "b"}, and "q" is dropped with it instead of being joined to "b".
TEST(UdiffParser, GetEditsCarriesPathsFromEditToEdit) {
  const ParserCase cases[] = {
      {"across blocks", "```diff\n--- a\n+++ b\n-x\n+y\n```\nThen:\n```diff\n-z\n+w\n```\n",
       {{"a", "b", {"-x\n", "+y\n"}}, {"a", "b", {"-z\n", "+w\n"}}}},
      {"edits before any header keep no path", "```diff\n-x\n+y\n```\n```diff\n--- a\n+++ b\n-z\n+w\n```\n",
       {{nullptr, nullptr, {"-x\n", "+y\n"}}, {"a", "b", {"-z\n", "+w\n"}}}},
      {"an empty name counts as none, its own old path dropped",
       "```diff\n--- a\n+++ b\n-x\n+y\n```\n```diff\n--- q\n+++  \n-z\n+w\n```\n",
       {{"a", "b", {"-x\n", "+y\n"}}, {"a", "b", {"-z\n", "+w\n"}}}},
  };
  for (const ParserCase& c : cases) {
    EXPECT_EQ(get_edits(core::decode_utf8(c.reply)), parsed_edits(c.edits)) << c.name;
  }
}

}  // namespace
}  // namespace rirorer::ai_v2::ai_tools
