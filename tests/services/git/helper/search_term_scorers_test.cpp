// The search-string ranking's building blocks as tables: term extraction,
// every scorer's points and match texts, and the scaled similarity.
#include "services/git/helper/detail/search_term_scorers.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>


namespace rirorer::services::git::helper {
namespace {

using ::testing::IsEmpty;

struct TermsExtractCase {
  std::string name;
  std::string search_string;
  std::vector<std::string> terms;
};

class SearchTermExtraction : public ::testing::TestWithParam<TermsExtractCase> {};

TEST_P(SearchTermExtraction, KeepsLongEnoughWordsInTheirCase) {
  EXPECT_EQ(_extract_search_terms(GetParam().search_string), GetParam().terms);
}

INSTANTIATE_TEST_SUITE_P(
    SearchStrings, SearchTermExtraction,
    ::testing::Values(
        TermsExtractCase{"StopWordAndShortWordDropped", "update the login-page form in auth.js",
                         {"update", "login-page", "form", "auth.js"}},
        TermsExtractCase{"Empty", "", {}},
        TermsExtractCase{"Blank", "   \t ", {}},
        TermsExtractCase{"OnlyStopWordsAndShortWords", "the and in db to", {}},
        TermsExtractCase{"CaseKept", "The API", {"API"}},
        TermsExtractCase{"DuplicatesKept", "cache cache", {"cache", "cache"}},
        TermsExtractCase{"UnderscoreJoins", "user_id", {"user_id"}},
        TermsExtractCase{"SlashSplits", "src/auth", {"src", "auth"}},
        TermsExtractCase{"LengthInCodePoints", "über ÖÄ", {"über"}}),
    [](const auto& info) { return info.param.name; });

enum class Scorer { Message, Files, Functions, Content };

struct ScorerCase {
  std::string name;
  Scorer scorer;
  std::string text;  // the message or the diff
  std::string search_string;
  std::optional<std::vector<std::string>> terms;  // absent: extracted from the search string
  std::int64_t score;
  std::vector<std::string> matches;
};

MatchScore run_scorer(const ScorerCase& c) {
  const std::vector<std::string> terms = c.terms ? *c.terms : _extract_search_terms(c.search_string);
  switch (c.scorer) {
    case Scorer::Message: return _search_in_message(c.text, c.search_string, terms);
    case Scorer::Files: return _search_in_files(c.text, c.search_string, terms);
    case Scorer::Functions: return _search_in_functions(c.text, c.search_string, terms);
    case Scorer::Content: return _search_in_content(c.text, c.search_string, terms);
  }
  return {};
}

class SearchScorers : public ::testing::TestWithParam<ScorerCase> {};

TEST_P(SearchScorers, GiveTheirPointsAndMatchTexts) {
  EXPECT_EQ(run_scorer(GetParam()), (MatchScore{GetParam().score, GetParam().matches}));
}

INSTANTIATE_TEST_SUITE_P(
    Message, SearchScorers,
    ::testing::Values(
        ScorerCase{"MessageWholeStringAndTerms", Scorer::Message, "Fix login timeout handling", "login timeout",
                   std::nullopt, 14,
                   {"Exact match in message: 'login timeout'", "Message contains: 'login'",
                    "Message contains: 'timeout'"}},
        ScorerCase{"MessageTermIsAWholeWord", Scorer::Message, "login failed", "zzz", std::vector<std::string>{"log"},
                   0, {}},
        ScorerCase{"MessageTermInAnyCase", Scorer::Message, "LOGIN broken", "Login", std::nullopt, 11,
                   {"Exact match in message: 'Login'", "Message contains: 'Login'"}},
        ScorerCase{"MessageEmptySearchString", Scorer::Message, "anything", "", std::nullopt, 8,
                   {"Exact match in message: ''"}},
        ScorerCase{"MessageHyphenEdgedTermNeedsAWordCharacterOutside", Scorer::Message, "use --verbose here", "zzz",
                   std::vector<std::string>{"--verbose"}, 0, {}},
        ScorerCase{"MessageHyphenEdgedTermAfterAWordCharacter", Scorer::Message, "use x--verbose here", "zzz",
                   std::vector<std::string>{"--verbose"}, 3, {"Message contains: '--verbose'"}},
        ScorerCase{"MessageDotEdgedTermBeforeAWordCharacter", Scorer::Message, "set config.yaml", "zzz",
                   std::vector<std::string>{"config."}, 3, {"Message contains: 'config.'"}},
        ScorerCase{"MessageDotEdgedTermBeforeABlank", Scorer::Message, "edit config. now", "zzz",
                   std::vector<std::string>{"config."}, 0, {}},
        ScorerCase{"MessageTermGivenTwiceScoresTwice", Scorer::Message, "cache miss", "cache cache", std::nullopt, 6,
                   {"Message contains: 'cache'", "Message contains: 'cache'"}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Files, SearchScorers,
    ::testing::Values(
        ScorerCase{"FilesPathAndTerm", Scorer::Files, "diff --git a/src/auth/login.js b/src/auth/login.js\n+x",
                   "auth", std::nullopt, 8,
                   {"File path match: src/auth/login.js", "File contains term 'auth': src/auth/login.js"}},
        ScorerCase{"FilesWithoutHeaderLines", Scorer::Files, "--- a/src/auth.js\n+++ b/src/auth.js\n+x", "auth",
                   std::nullopt, 0, {}},
        ScorerCase{"FilesOnePathAfterTheOther", Scorer::Files,
                   "diff --git a/a/Login.js b/a/Login.js\ndiff --git a/b/login.py b/b/login.py", "login", std::nullopt,
                   16,
                   {"File path match: a/Login.js", "File contains term 'login': a/Login.js",
                    "File path match: b/login.py", "File contains term 'login': b/login.py"}},
        ScorerCase{"FilesEmptySearchString", Scorer::Files, "diff --git a/x.c b/x.c", "", std::nullopt, 6,
                   {"File path match: x.c"}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Functions, SearchScorers,
    ::testing::Values(
        ScorerCase{"FunctionsPartialAndTerm", Scorer::Functions, "+def process_login(self):", "login", std::nullopt,
                   6, {"Partial function match: process_login", "Function contains 'login': process_login"}},
        ScorerCase{"FunctionsExactInAnyCaseNoPartial", Scorer::Functions, "+class Login:", "login", std::nullopt, 10,
                   {"Exact class match: Login", "Class contains 'login': Login"}},
        ScorerCase{"FunctionsHunkHeaderMinusStartsTheMatch", Scorer::Functions,
                   "@@ -10,7 +10,8 @@ def process(self):", "process", std::nullopt, 10,
                   {"Exact function match: process", "Function contains 'process': process"}},
        ScorerCase{"FunctionsUpperCaseKeyword", Scorer::Functions, "+DEF Foo", "foo", std::nullopt, 10,
                   {"Exact function match: Foo", "Function contains 'foo': Foo"}},
        ScorerCase{"FunctionsKeywordEndingALongerWord", Scorer::Functions, "+ outlet x", "x", std::nullopt, 8,
                   {"Exact variable match: x"}},
        ScorerCase{"FunctionsEmptySearchStringIsPartialOnly", Scorer::Functions, "+const limit = 5", "",
                   std::nullopt, 4, {"Partial constant match: limit"}},
        ScorerCase{"FunctionsEveryPatternOnItsOwn", Scorer::Functions,
                   "+function loadUser() {\n-let userCount = 0\n+var user = 1", "user", std::nullopt, 22,
                   {"Partial function match: loadUser", "Function contains 'user': loadUser",
                    "Partial variable match: userCount", "Variable contains 'user': userCount",
                    "Exact variable match: user", "Variable contains 'user': user"}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Content, SearchScorers,
    ::testing::Values(
        ScorerCase{"ContentTermThreeTimes", Scorer::Content, "+cache a\n+Cache b\n-CACHE c", "cache", std::nullopt,
                   21, {"Exact match: 'cache'", "Term 'cache': 3 occurrences", "Code identifier match"}},
        ScorerCase{"ContentTermOnceStillPlural", Scorer::Content, "+x = token", "token", std::nullopt, 17,
                   {"Exact match: 'token'", "Term 'token': 1 occurrences", "Code identifier match"}},
        ScorerCase{"ContentNothingFound", Scorer::Content, "+abc", "zzz", std::nullopt, 0, {}},
        ScorerCase{"ContentEveryCodeContext", Scorer::Content,
                   "+import cache\n+def get_cache(): pass\n+class Cache_cache:\n+cache = 1", "cache", std::nullopt, 39,
                   {"Exact match: 'cache'", "Term 'cache': 2 occurrences", "Code identifier match",
                    "Function definition match", "Class definition match", "Variable assignment match",
                    "Import statement match"}},
        ScorerCase{"ContentContextsStayOnOneLine", Scorer::Content, "+def x\n+ cache", "cache", std::nullopt, 17,
                   {"Exact match: 'cache'", "Term 'cache': 1 occurrences", "Code identifier match"}},
        ScorerCase{"ContentEmptySearchString", Scorer::Content, "+a = 1", "", std::nullopt, 20,
                   {"Exact match: ''", "Code identifier match", "Variable assignment match"}},
        ScorerCase{"ContentSearchStringEscaped", Scorer::Content, "+total = a+b", "a+b", std::nullopt, 15,
                   {"Exact match: 'a+b'", "Code identifier match"}}),
    [](const auto& info) { return info.param.name; });

struct CalculateSimilarityCase {
  std::string name;
  std::string diff;
  std::string search_string;
  std::string compared_with;  // the changed lines as the cosine sees them; "" for 0
};

class SearchSimilarity : public ::testing::TestWithParam<CalculateSimilarityCase> {};

TEST_P(SearchSimilarity, IsThreeTimesTheCosineOfTheChangedLines) {
  const auto& c = GetParam();
  const double expected = c.compared_with.empty() ? 0.0 : 3.0 * _tfidf_cosine_similarity(c.search_string, c.compared_with);
  EXPECT_DOUBLE_EQ(_calculate_similarity(c.search_string, c.diff), expected);
  if (!c.compared_with.empty()) {
    EXPECT_GT(expected, 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Diffs, SearchSimilarity,
    ::testing::Values(
        CalculateSimilarityCase{"EmptyDiff", "", "cache", ""},
        CalculateSimilarityCase{"BlankDiff", " \n\t", "cache", ""},
        CalculateSimilarityCase{"OnlyLonePlusSigns", "+\n+\n", "cache", ""},
        CalculateSimilarityCase{"HeaderLinesAlone", "--- a/src/app.js\n+++ b/src/app.js", "src app",
                                "a/src/app.js b/src/app.js"},
        CalculateSimilarityCase{"SignedAndContextLines", "@@ -1,2 +1,2 @@ def load\n-db = old_cache\n total = a - b",
                                "db cache", "1,2 +1,2 @@ def load db = old_cache b"}),
    [](const auto& info) { return info.param.name; });

// The changed-line and declaration scans against the two patterns they stand
// for, which the engine runs here over the same text.
struct SignedLineScanCase {
  std::string name;
  std::string diff;
};

class SignedLineScans : public ::testing::TestWithParam<SignedLineScanCase> {};

TEST_P(SignedLineScans, FindWhatTheirPatternsFind) {
  const std::string& diff = GetParam().diff;
  static const regex::Regex changed_line(R"([+-](?![\+\-])(.+))");
  static const regex::Regex declaration(R"([+-].*?(?:def |class |function |const |let |var )(\w+))");
  std::vector<std::string_view> captures;
  changed_line.for_each_match(diff, [&](const regex::Match& m) { captures.push_back(m.group(1)); });
  std::set<std::string_view> names;
  declaration.for_each_match(diff, [&](const regex::Match& m) { names.insert(m.group(1)); });
  EXPECT_EQ(changed_line_captures(diff), captures);
  EXPECT_EQ(declared_identifiers(diff), std::vector<std::string_view>(names.begin(), names.end()));
  for (const std::string keyword : {"def", "class", "function", "const", "let", "var"}) {
    const regex::Regex caseless(R"([+-].*?)" + keyword + R"(\s+(\w+))", regex::Flags{.case_insensitive = true});
    std::vector<std::string_view> found;
    caseless.for_each_match(diff, [&](const regex::Match& m) { found.push_back(m.group(1)); });
    EXPECT_EQ(caseless_declaration_names(diff, keyword), found) << keyword;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Diffs, SignedLineScans,
    ::testing::Values(
        SignedLineScanCase{"HunkWithDeclarations",
                           "--- a/app.js\n+++ b/app.js\n@@ -1,2 +1,3 @@\n-const limit = 3;\n+let limit = 4;\n"
                           "+def load(x): pass\n class Kept:\n"},
        SignedLineScanCase{"SignAfterSignStartsNothingButTheSecondMay", "++x\n--\n+-y\n-+"},
        SignedLineScanCase{"SignAtTheEndOrBeforeALineFeed", "a+\n-\nb-"},
        SignedLineScanCase{"CarriageReturnIsAnyCharacter", "+x\r\n-var \rv\r\n"},
        SignedLineScanCase{"InvalidByteEndsTheLineForThePatterns", "+ab\xFF" "cd\n+var \xFF" "x = 1 var y\n-\xFF" "z"},
        SignedLineScanCase{"KeywordWithoutANameAndALaterOne", "+def (x) const  y function f2()\n-var\n"},
        SignedLineScanCase{"TwoDeclarationsAfterOneSign", "+let a = 1; let b = 2; - var c\n"},
        SignedLineScanCase{"KeywordInsideAWordAndTheClassConstPair", "+undef x; cla class Y\n+constant const Z\n"},
        SignedLineScanCase{"NamesBeyondAscii", "+const Über_größe = 1\n-function ǅx日本()\n+var Ⅻ\n+let ·x"},
        SignedLineScanCase{"KeywordOnALineWithoutSign", "+x\nconst y = 1\n"},
        // Caselessly "ſ" is an "s"; white space after a keyword runs on over line ends.
        SignedLineScanCase{"KeywordsInAnyCaseAndSpacesOverLineEnds",
                           "+DEF\n\n  load()\n-ClaſS\xC2\xA0Ü\n+conſt\xE2\x80\xA8x\n+Var\t\n(y)\n-LET \xFF" "z\n+let\tw"}),
    [](const auto& info) { return info.param.name; });

TEST(SearchTermExtraction, TermsAreTakenAsLiteralText) {
  const std::vector<std::string> terms = _extract_search_terms("a.b.c (x|y) [z]*");
  EXPECT_THAT(_search_in_message("nothing here", "zzz", {"(x|y)", "[z]*"}).matches, IsEmpty());
  EXPECT_EQ(terms, (std::vector<std::string>{"a.b.c"}));
}

}  // namespace
}  // namespace rirorer::services::git::helper
