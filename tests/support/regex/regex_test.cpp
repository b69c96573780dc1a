/*
 * Checks the regex wrapper from compiling a pattern through searching, replacing and splitting to
 * sharing one object between threads. A search yields a Match, whose groups are asked for by
 * number or name and whose offsets count bytes, not characters. Flags and replacement templates
 * are covered by two tables that feed parameterized tests; the remaining tests spell out their
 * cases. Misuse is expected to surface as exceptions, while a search that finds nothing gives an
 * empty result.
 */
#include "support/regex/regex.hpp"

#include <atomic>
#include <thread>

#include "support/core/errors.hpp"

namespace rirorer::regex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Copies the whole text of each match into a string of its own, so that a list of matches can be
// compared with plain literals.
std::vector<std::string> texts(const std::vector<Match>& matches) {
  std::vector<std::string> out;
  for (const auto& m : matches) out.emplace_back(m.group());
  return out;
}

TEST(Regex, SearchGivesGroupsByNumberAndNameWithOffsets) {
  // The (?:...) around the @ part does not capture, so there are three groups; size() is 4 because
  // it also counts the whole match as group 0.
  Regex re(R"((?<owner>\w+)/(?<repo>[\w.-]+)(?:@(\w+))?)");
  const std::string subject = "clone acme/web-app.git now";
  auto m = re.search(subject);
  ASSERT_TRUE(m);
  EXPECT_EQ(re.group_count(), 3u);
  EXPECT_EQ(m->size(), 4u);
  EXPECT_EQ(m->group(), "acme/web-app.git");
  EXPECT_EQ(m->group(1), "acme");
  EXPECT_EQ(m->group("repo"), "web-app.git");
  // "clone " takes 6 bytes and the match 16, so it spans 6 to 22; "acme/" puts the repo at 6 + 5 =
  // 11.
  EXPECT_EQ(m->start(), 6u);
  EXPECT_EQ(m->end(), 22u);
  EXPECT_EQ(m->start("repo"), 11u);
  EXPECT_TRUE(m->matched("owner"));
  // The optional group did not take part.
  EXPECT_FALSE(m->matched(3));
  // A group that took no part reads as empty text, so the text alone cannot tell it from a group
  // that matched nothing; matched() and start() can.
  EXPECT_EQ(m->group(3), "");
  EXPECT_EQ(m->start(3), Match::npos);
}

TEST(Regex, UnknownGroupsRaiseKeyError) {
  Regex re("(a)");
  auto m = re.search("a");
  ASSERT_TRUE(m);
  // The pattern has only group 1. Asking for a group that does not exist throws, unlike asking for
  // one that exists but did not take part.
  EXPECT_THROW((void)m->group(2), core::KeyError);
  EXPECT_THROW((void)m->group("missing"), core::KeyError);
}

TEST(Regex, SearchFromAnOffsetStillSeesTheTextBefore) {
  Regex re(R"((?<=-)\d+)");
  const std::string subject = "1-22-333";
  auto m = re.search(subject, 4);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(), "333");
  // The subject is 8 bytes long, so 9 lies beyond its end; that counts as no match, not as an
  // error.
  EXPECT_FALSE(re.search(subject, 9));
  EXPECT_FALSE(Regex("x").search("abc"));
}

// One row of the flag table. The stream operator lets gtest print a failing row by its name.
struct FlagCase {
  const char* name;
  const char* pattern;
  Flags flags;
  const char* subject;
  const char* expected;  // nullptr: no match
  friend std::ostream& operator<<(std::ostream& os, const FlagCase& c) { return os << c.name; }
};

class RegexFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(RegexFlags, ChangeWhatMatches) {
  const auto& c = GetParam();
  auto m = Regex(c.pattern, c.flags).search(c.subject);
  if (!c.expected) {
    EXPECT_FALSE(m);
  } else {
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegexFlags,
    ::testing::Values(FlagCase{"case_sensitive_by_default", "token", {}, "TOKEN", nullptr},
                      FlagCase{"case_insensitive", "token", {.case_insensitive = true}, "a TOKEN", "TOKEN"},
                      FlagCase{"caseless_non_ascii", "ärger", {.case_insensitive = true}, "ÄRGER", "ÄRGER"},
                      FlagCase{"anchors_whole_text_by_default", "^b$", {}, "a\nb\nc", nullptr},
                      FlagCase{"multiline_anchors_lines", "^b$", {.multiline = true}, "a\nb\nc", "b"},
                      FlagCase{"dot_stops_at_newline", "a.b", {}, "a\nb", nullptr},
                      FlagCase{"dotall", "a.b", {.dotall = true}, "a\nb", "a\nb"},
                      FlagCase{"dot_is_one_character", "^.$", {}, "ё", "ё"},
                      FlagCase{"unicode_whitespace", R"(a\sb)", {}, "a\u00a0b", "a\u00a0b"},
                      FlagCase{"ascii_whitespace_only", R"(a\sb)", {.ascii = true}, "a\u00a0b", nullptr},
                      FlagCase{"ascii_digits_only", R"(\d+)", {.ascii = true}, "\u0663 7", "7"},
                      FlagCase{"ascii_word_boundary", R"(\bx)", {.ascii = true}, "\u00e9x", "x"},
                      FlagCase{"ascii_caseless_only_ascii", "\u00e4rger", {.case_insensitive = true, .ascii = true},
                               "\u00c4RGER", nullptr},
                      FlagCase{"ascii_caseless_ascii_letters", "fail", {.case_insensitive = true, .ascii = true},
                               "\u00c4 FAIL", "FAIL"},
                      FlagCase{"ascii_other_bytes_match_themselves", "\u00e4 (x)", {.ascii = true}, "\u00e4 x",
                               "\u00e4 x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Regex, FullMatchMustSpanTheWholeSubject) {
  Regex re(R"(\d+)");
  EXPECT_TRUE(re.full_match("12345"));
  EXPECT_FALSE(re.full_match("12345x"));
  EXPECT_FALSE(re.full_match("x12345"));
  // The first alternative alone would stop after "a"; a full match has to go on and try "ab".
  EXPECT_TRUE(Regex("a|ab").full_match("ab"));
}

TEST(Regex, FindAllHandlesEmptyMatchesAndMultibyteCharacters) {
  EXPECT_THAT(texts(Regex(R"(\d+)").find_all("a1b22c333")), ElementsAre("1", "22", "333"));
  // "aé" is 3 bytes long and x* matches emptily before a, before é and at the end, which gives the
  // offsets 0, 1 and 3.
  auto empty = Regex("x*").find_all("aé");
  ASSERT_EQ(empty.size(), 3u);
  EXPECT_EQ(empty[0].start(), 0u);
  EXPECT_EQ(empty[1].start(), 1u);
  EXPECT_EQ(empty[2].start(), 3u);  // é is two bytes: the step never splits it
  EXPECT_TRUE(Regex("z").find_all("abc").empty());
}

TEST(Regex, ForEachMatchVisitsInOrder) {
  std::vector<std::size_t> starts;
  Regex("o").for_each_match("foo bob", [&](const Match& m) { starts.push_back(m.start()); });
  EXPECT_THAT(starts, ElementsAre(1u, 2u, 5u));
}

// One row of the replacement table: every match of the pattern in the subject is replaced by the
// template, in which $ introduces a group reference.
struct ReplaceCase {
  const char* name;
  const char* pattern;
  const char* subject;
  const char* replacement;
  const char* expected;
  friend std::ostream& operator<<(std::ostream& os, const ReplaceCase& c) { return os << c.name; }
};

class RegexReplace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(RegexReplace, WithGroupReferences) {
  const auto& c = GetParam();
  EXPECT_EQ(Regex(c.pattern).replace_all(c.subject, c.replacement), c.expected);
}

// In the row empty_matches, x* matches emptily before a and b, then takes the x, then matches
// emptily before d and at the end: five dashes, two of them adjacent where the x stood. The last
// row turns 10 bytes into 100, so the result is far longer than its subject.
INSTANTIATE_TEST_SUITE_P(
    Table, RegexReplace,
    ::testing::Values(ReplaceCase{"numbered", R"((\w+)=(\w+))", "a=1 b=2", "$2:$1", "1:a 2:b"},
                      ReplaceCase{"braced_number", R"((\w+))", "ab", "${1}x", "abx"},
                      ReplaceCase{"named", R"((?<k>\w+)=(?<v>\w+))", "a=1", "${v}<-${k}", "1<-a"},
                      ReplaceCase{"dollar_escape", "cost", "cost", "$$5", "$5"},
                      ReplaceCase{"unset_group_is_empty", "a(b)?", "a ab", "[$1]", "[] [b]"},
                      ReplaceCase{"no_match_unchanged", "zz", "abc", "x", "abc"},
                      ReplaceCase{"empty_matches", "x*", "abxd", "-", "-a-b--d-"},
                      ReplaceCase{"whole_subject_empty", "^", "", "x", "x"},
                      ReplaceCase{"grows_past_first_buffer", "a", "aaaaaaaaaa", "0123456789",
                                  "01234567890123456789012345678901234567890123456789"
                                  "01234567890123456789012345678901234567890123456789"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Regex, ReplacementNamingAMissingGroupRaises) {
  // A bad reference in a template is an InvalidValueError, whereas asking a Match for a missing
  // group is a KeyError.
  EXPECT_THROW((void)Regex("(a)").replace_all("a", "$2"), core::InvalidValueError);
  EXPECT_THROW((void)Regex("(a)").replace_all("a", "${nope}"), core::InvalidValueError);
}

TEST(Regex, ReplaceWithCallbackSeesEachMatch) {
  Regex re(R"((\w+)@(\w+))");
  // The callback's result is inserted for each match, and the text between matches, including the
  // final dot, is kept.
  std::string out = re.replace_all("mail ann@host and bob@box.", [](const Match& m) {
    return std::string(m.group(2)) + "!" + std::string(m.group(1));
  });
  EXPECT_EQ(out, "mail host!ann and box!bob.");
  EXPECT_EQ(Regex("x*").replace_all("ab", [](const Match&) { return std::string("-"); }), "-a-b-");
}

TEST(Regex, CompileErrorNamesTheFaultAndItsOffset) {
  try {
    // The pattern is 5 characters long, so offset 5 is its end, where the parenthesis is still
    // open.
    Regex bad("ab(cd");
    FAIL() << "no error";
  } catch (const core::InvalidValueError& e) {
    EXPECT_THAT(e.what(), HasSubstr("ab(cd"));
    EXPECT_THAT(e.what(), HasSubstr("missing closing parenthesis"));
    EXPECT_THAT(e.what(), HasSubstr("at offset 5"));
  }
}

TEST(Regex, InvalidUtf8SubjectIsSearchedNotRejected) {
  const std::string subject = "bad \xff\xfe bytes --token abc";
  Regex re(R"(--token\s+\S+)");
  auto m = re.search(subject);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(), "--token abc");
  EXPECT_EQ(re.replace_all(subject, "X"), "bad \xff\xfe bytes X");
  // The dot matches neither of the two invalid bytes, and all the others are ASCII characters of
  // one byte each, hence the size less 2.
  EXPECT_EQ(Regex(".").find_all(subject).size(), subject.size() - 2);
}

TEST(Regex, SplitGivesThePiecesBetweenMatchesWithEmptyOnesAtTheEnds) {
  const Regex separator(R"([^\w\-\.]+)");
  // The separators at both ends leave an empty piece there, while ") " and ": " each count as one
  // separator. The dot in lexer.c belongs to the excluded set and does not split.
  EXPECT_EQ(separator.split("(crash) in: lexer.c!"), (std::vector<std::string>{"", "crash", "in", "lexer.c", ""}));
  EXPECT_EQ(separator.split("one"), (std::vector<std::string>{"one"}));
  EXPECT_EQ(separator.split(""), (std::vector<std::string>{""}));
}

TEST(Regex, OneCompiledRegexServesSeveralThreads) {
  const Regex re(R"((\d+)-(\d+))");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // Each thread searches subjects built from its own t and i, so match data mixed up between
  // threads would show as wrong groups. t is captured by value because the loop goes on changing
  // it.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        std::string subject = fmt::format("x {}-{} y", t, i);
        auto m = re.search(subject);
        if (!m || m->group(1) != std::to_string(t) || m->group(2) != std::to_string(i)) ++wrong;
      }
    });
  // The threads use re and wrong by reference, so they must have ended before the count is read
  // and the locals go away.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace rirorer::regex
