// Hunks rewritten to tell their true difference, and applied to a file's
// text through the direct attempt and the run-by-run fallback.
#include "ai_v2/ai_tools/udiff_hunks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/core/u32text.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

namespace fs = std::filesystem;

// Decodes each UTF-8 line into the code points HunkLines holds, keeping the order and the line
// ends, so the tables below can be written as plain literals. An empty list gives an empty hunk.
HunkLines hunk_of(const std::vector<std::string>& lines) {
  HunkLines hunk;
  for (const std::string& line : lines) hunk.push_back(core::decode_utf8(line));
  return hunk;
}

// Keeps "no result" apart from "an empty result": nullopt stays nullopt and only a present text is
// encoded. Both outcomes occur in the ApplyHunk table, so folding one into the other would hide a
// failure.
std::optional<std::string> utf8_of(const std::optional<std::u32string>& text) {
  if (!text) return std::nullopt;
  return core::encode_utf8(*text);
}

// `count` context lines "common line <n>", of which those `kept` says the
// file holds, then one added line.
struct KeptLines {
  HunkLines hunk;
  std::u32string content;
};
KeptLines hunk_with_kept_lines(int count, int kept) {
  KeptLines made;
  for (int n = 0; n < count; ++n) {
    const std::u32string line = U"common line " + core::decode_utf8(std::to_string(n)) + U"\n";
    made.hunk.push_back(U" " + line);
    if (n < kept) made.content += line;
  }
  made.hunk.push_back(U"+added line\n");
  return made;
}

// Every line must hold at least its operation character, because front() on an empty string is
// undefined.
int count_starting(const HunkLines& hunk, char32_t op) {
  int count = 0;
  for (const std::u32string& line : hunk) count += line.front() == op ? 1 : 0;
  return count;
}

// Both sides of a hunk are compared again after blank lines are reduced. In the row with -a, -b,
// +a, +c the two sides are "a, b" and "a, c", so "a" turns into context and only b against c stays
// a change. "-    \n" beside "+\n" is a blank line on both sides and becomes " \n". If no change
// is left the result is an empty hunk, not a hunk of bare context.
TEST(UdiffHunks, NormalizeHunkKeepsOnlyTrueDifferences) {
  struct Case {
    const char* name;
    std::vector<std::string> hunk;
    std::vector<std::string> normalized;
  };
  const Case cases[] = {
      {"an empty hunk", {}, {}},
      {"context only", {" a\n", " b\n"}, {}},
      {"a line removed and added back", {"-a\n", "+a\n"}, {}},
      {"four blanks removed beside an added empty line, alone", {"-    \n", "+\n"}, {}},
      {"the same beside a true change", {"-    \n", "+\n", "-old\n", "+new\n"}, {" \n", "-old\n", "+new\n"}},
      {"a bare line feed beside a true change", {"\n", "-a\n", "+b\n"}, {" \n", "-a\n", "+b\n"}},
      {"a removal and re-addition around a change", {"-a\n", "-b\n", "+a\n", "+c\n"}, {" a\n", "-b\n", "+c\n"}},
      {"a line of another operation is dropped", {"#note\n", "-a\n", "+b\n"}, {"-a\n", "+b\n"}},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_hunk(hunk_of(c.hunk)), hunk_of(c.normalized)) << c.name;
}

TEST(UdiffHunks, CleanupReducesBlankLinesToTheirLineEnd) {
  // Only lines made of blanks and closed by a line end shrink: "\t \r\n" keeps its full "\r\n",
  // while the unterminated "  " stays as it is, having no line end to be reduced to. Blanks around
  // real text, as in " x \n", are left alone.
  const std::vector<std::u32string> lines = {U"\t \r\n", U" x \n", U"   \n", U"\n", U"  ", U"text"};
  const std::vector<std::u32string> cleaned = {U"\r\n", U" x \n", U"\n", U"\n", U"  ", U"text"};
  EXPECT_EQ(cleanup_pure_whitespace_lines(lines), cleaned);
  // Only neighbouring repeats merge, so the closing "aa" leaves a second "a" behind in "abcda".
  EXPECT_EQ(collapse_repeats(U"aaabccdaa"), U"abcda");
  EXPECT_EQ(collapse_repeats(U""), U"");
}

// The rewrite depends on the share of the hunk's old lines that the file holds. 33 of 50 (0.66)
// and 2 of 3 (0.67) are enough, 32 of 50 (0.64) and 1 of 3 are not, so the first two rows pin the
// limit from both sides. The single line kept in the last row is 13 characters long without its
// line feed, so it is refused for its share and not for the 10-character minimum tested further
// down.
TEST(UdiffHunks, MakeNewLinesExplicitRewritesOnlyWhenEnoughIsKept) {
  struct Case {
    const char* name;
    int count;
    int kept;
    bool rewritten;
  };
  const Case cases[] = {
      {"50 lines, 33 kept", 50, 33, true},
      {"50 lines, 32 kept", 50, 32, false},
      {"3 lines, 2 kept", 3, 2, true},
      {"3 lines, 1 kept", 3, 1, false},
  };
  for (const Case& c : cases) {
    const KeptLines made = hunk_with_kept_lines(c.count, c.kept);
    const HunkLines result = make_new_lines_explicit(made.content, made.hunk);
    // A refused rewrite returns the hunk exactly as it came, so the whole hunk is compared and the
    // counts below do not apply.
    if (!c.rewritten) {
      EXPECT_EQ(result, made.hunk) << c.name;
      continue;
    }
    // The context lines the file lacks come back as added lines.
    EXPECT_EQ(count_starting(result, U' '), c.kept) << c.name;
    // The one extra is the hunk's own "+added line". For 50 lines with 33 kept that makes 17
    // missing lines plus 1, or 18 additions.
    EXPECT_EQ(count_starting(result, U'+'), c.count - c.kept + 1) << c.name;
    // A context line the file lacks cannot be removed from it, so the rewrite must produce no
    // removal.
    EXPECT_EQ(count_starting(result, U'-'), 0) << c.name;
  }
}

// The first three rows get their hunk back unchanged: there is nothing to look for, nothing is
// found, or what is found ("short") is too little to rely on. The last row differs. The file lacks
// "missing line" already, so the kept lines and the wanted lines are the same text, and the result
// is an empty hunk because no change remains.
TEST(UdiffHunks, MakeNewLinesExplicitFallsBackToTheGivenHunk) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> hunk;
    std::vector<std::string> result;
  };
  const Case cases[] = {
      {"added lines only", "some text here\n", {"+new\n"}, {"+new\n"}},
      {"no before line in the content", "abc\ndef\n", {" not in the file at all\n", "+new\n"},
       {" not in the file at all\n", "+new\n"}},
      {"under 10 characters kept", "short\nother\n", {" short\n", " not in the file\n", "+new\n"},
       {" short\n", " not in the file\n", "+new\n"}},
      {"the kept lines equal the after lines", "kept line one\nkept line two\n",
       {"-missing line\n", " kept line one\n", " kept line two\n"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make_new_lines_explicit(core::decode_utf8(c.content), hunk_of(c.hunk)), hunk_of(c.result)) << c.name;
  }
}

TEST(UdiffHunks, ContextCombinationsPreferMoreContextThenPrecedingContext) {
  using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
  // The pairs run by falling total: 5 once, 4 twice, 3 and 2 three times each, 1 twice, 0 once.
  // Within one total the larger first number leads, so {2, 1} comes before {1, 2}. All 12 pairings
  // of 0 to 3 with 0 to 2 appear, and {0, 0}, no context at all, comes last.
  EXPECT_EQ(context_combinations(3, 2), (Pairs{{3, 2}, {3, 1}, {2, 2}, {3, 0}, {2, 1}, {1, 2}, {2, 0}, {1, 1}, {0, 2},
                                               {1, 0}, {0, 1}, {0, 0}}));
  EXPECT_EQ(context_combinations(0, 0), (Pairs{{0, 0}}));
}

TEST(UdiffHunks, BeforeAndAfterTexts) {
  // Context goes to both texts without its leading space, and a bare "\n" counts as an empty
  // context line. "xray" and "#note" start with no known operation, so they reach neither text.
  const auto [before, after] = hunk_to_before_after(hunk_of({" ctx\n", "\n", "-old\n", "+new\n", "xray\n", "#note\n"}));
  EXPECT_EQ(before, U"ctx\n\nold\n");
  EXPECT_EQ(after, U"ctx\n\nnew\n");
}

// A hunk is applied as a whole or not at all. In the row with two runs the first could turn "beta
// line two" into "BETA", but the second looks for lines the file lacks, so the result is nullopt
// and not a half-changed text. The row before it fails in a similar way: an addition whose context
// is not found has no known place.
TEST(UdiffHunks, ApplyHunk) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> hunk;
    std::optional<std::string> result;
  };
  const Case cases[] = {
      {"the whole hunk at once", "one line\ntwo line\nthree line\n", {" one line\n", "-two line\n", "+TWO\n"},
       "one line\nTWO\nthree line\n"},
      {"a context line the file lacks becomes an addition", "alpha line one\nbeta line two\n",
       {" alpha line one\n", " inserted by the model\n", "-beta line two\n", "+BETA\n"},
       "alpha line one\ninserted by the model\nBETA\n"},
      {"added lines whose context fails", "a line here\nanother\n", {" not present context\n", "+new\n"}, std::nullopt},
      {"two runs, the second failing: nothing applied", "alpha line one\nbeta line two\ngamma line three\n",
       {" alpha line one\n", "-beta line two\n", "+BETA\n", " gamma line three\n", "-missing one\n", "-missing two\n",
        "+X\n"},
       std::nullopt},
      {"no change line: the content unchanged", "one line of text\n", {" another line entirely\n"},
       "one line of text\n"},
      // The exact match would leave nothing, which counts as failure; the
      // row that strips blank lines puts a line feed back.
      {"removing the whole text leaves a line feed", "only this line here\n", {"-only this line here\n"}, "\n"},
      {"no change line over an empty text: an empty result", "", {" a line to keep\n"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_of(apply_hunk(core::decode_utf8(c.content), hunk_of(c.hunk))), c.result) << c.name;
  }
}

// An anchor found twice is refused at 9 and at 10 characters alike, while one found once is
// accepted even when short. The search is by text and not by whole lines: "abcdefgh\n" also
// matches the end of "    abcdefgh\n", which makes two hits. A hunk of additions alone has no
// anchor, so it is refused too.
TEST(UdiffHunks, DirectlyApplyHunkRefusesAmbiguousAnchors) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> hunk;
    std::optional<std::string> result;
  };
  const Case cases[] = {
      {"a 9-character anchor twice", "abcdefghi\nabcdefghi\n", {" abcdefghi\n", "+new\n"}, std::nullopt},
      {"a 10-character anchor twice", "abcdefghij\nabcdefghij\n", {" abcdefghij\n", "+new\n"}, std::nullopt},
      {"a 9-character anchor once", "abcdefghi\nrest\n", {" abcdefghi\n", "+new\n"}, "abcdefghi\nnew\nrest\n"},
      {"an anchor inside a longer line counts too", "    abcdefgh\nabcdefgh\n", {" abcdefgh\n", "+new\n"},
       std::nullopt},
      {"added lines only", "abc\n", {"+new\n"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_of(directly_apply_hunk(core::decode_utf8(c.content), hunk_of(c.hunk))), c.result) << c.name;
  }
}

TEST(UdiffHunks, DoReplaceSettlesNewFilesAndAppends) {
  rirorer::testing::TempDir dir;
  const fs::path missing = dir.path() / "new.txt";
  // A missing file with nothing to find: created empty, the after text returned.
  EXPECT_EQ(utf8_of(do_replace(missing, std::nullopt, hunk_of({"+first\n"}))), "first\n");
  EXPECT_TRUE(fs::exists(missing));
  // do_replace creates the file but does not write the new text into it. The text is only
  // returned, so storing it is left to the caller.
  EXPECT_EQ(fs::file_size(missing), 0u);

  const fs::path present = dir.write("present.txt", "kept\n");
  // The text to find here is a single blank line, which counts as nothing to find. The after text
  // "\nmore\n" is therefore appended to "kept\n", blank line included.
  EXPECT_EQ(utf8_of(do_replace(present, U"kept\n", hunk_of({" \n", "+more\n"}))), "kept\n\nmore\n");

  // Absent content and something to find: nothing, and no file made.
  const fs::path absent = dir.path() / "absent.txt";
  EXPECT_EQ(do_replace(absent, std::nullopt, hunk_of({" something to find\n", "+x\n"})), std::nullopt);
  EXPECT_FALSE(fs::exists(absent));

  // A missing file with nothing to find starts empty, whatever content is given.
  const fs::path missing_with_content = dir.path() / "given.txt";
  // "old\n" plays no part in the result: because the file does not exist, the after text starts
  // from nothing.
  EXPECT_EQ(utf8_of(do_replace(missing_with_content, U"old\n", hunk_of({"+first\n"}))), "first\n");
  EXPECT_TRUE(fs::exists(missing_with_content));
  EXPECT_EQ(fs::file_size(missing_with_content), 0u);

  // apply_hunk's result would be empty: nothing.
  const fs::path empty = dir.write("empty.txt", "");
  // The last ApplyHunk row gives "" for the same content and hunk. do_replace turns that into
  // nullopt, so its callers cannot tell an emptied text from a failed edit.
  EXPECT_EQ(do_replace(empty, U"", hunk_of({" a line to keep\n"})), std::nullopt);
}

}  // namespace
}  // namespace rirorer::ai_v2::ai_tools
