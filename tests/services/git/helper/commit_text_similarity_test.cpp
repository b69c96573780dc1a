// The finder's similarity measure: the tokenizer and the TF-IDF cosine as
// tables of their edge cases.
#include "services/git/helper/detail/commit_text_similarity.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace rirorer::services::git::helper {
namespace {

struct TokenizeCase {
  std::string name;
  std::string text;
  std::vector<std::string> tokens;
};

class CommitTokenize : public ::testing::TestWithParam<TokenizeCase> {};

TEST_P(CommitTokenize, GivesTheLoweredTokensInOrder) {
  EXPECT_EQ(_tokenize(GetParam().text), GetParam().tokens);
  // Counting by interned id sees the same tokens.
  TokenInterner interner;
  // Counts are per distinct token, so their sum must equal the length of the list with repeats:
  // "cache Cache CACHE" is one term counted three times.
  const TermCounts counts = interner.count(GetParam().text);
  std::size_t total = 0;
  for (const auto& [id, count] : counts.terms) total += count;
  EXPECT_EQ(total, GetParam().tokens.size());
}

// A token has at least two characters and starts with an ASCII letter or an underscore; digits and
// non-ASCII letters may only follow. So "2FA" gives "fa", "Über" gives "ber" and "grüße" stays
// whole. Single letters such as those of "e.g." vanish, as do stop words.
INSTANTIATE_TEST_SUITE_P(
    Texts, CommitTokenize,
    ::testing::Values(
        TokenizeCase{"StopWordDroppedCaseFolded", "Fix the login timeout", {"fix", "login", "timeout"}},
        TokenizeCase{"DigitsAndNonAsciiLettersCannotStartAToken",
                     "Handle 2FA in Über-Client_v2: e.g. x=1",
                     {"handle", "fa", "ber", "client_v2"}},
        TokenizeCase{"LeadingUnderscoreStartsAToken", "__init__", {"__init__"}},
        TokenizeCase{"DigitsAfterTheFirstCharacter", "b2", {"b2"}},
        TokenizeCase{"NonAsciiLettersContinueAToken", "grüße straße", {"grüße", "straße"}},
        TokenizeCase{"OnlyStopWordsLettersDigitsAndPunctuation", "the a I 42 -- !! of", {}},
        TokenizeCase{"EmptyText", "", {}},
        TokenizeCase{"DuplicatesStay", "cache Cache CACHE", {"cache", "cache", "cache"}}),
    [](const auto& info) { return info.param.name; });

struct InternCase {
  std::string name;
  std::string text;
  std::vector<std::uint32_t> counts;  // of each distinct token, in the order first met
};

class CommitTokenInterner : public ::testing::TestWithParam<InternCase> {};

// Tokens that share their first 8 or 16 bytes, or differ in their length
// alone, stay apart; a token ending the text counts like one inside it.
TEST_P(CommitTokenInterner, CountsEachDistinctTokenApart) {
  TokenInterner interner;
  // The terms must come in the order the tokens are first met, since the loop below drops the ids
  // and compares the bare counts by position.
  const TermCounts counts = interner.count(GetParam().text);
  std::vector<std::uint32_t> by_id;
  for (const auto& [id, count] : counts.terms) by_id.push_back(count);
  EXPECT_EQ(by_id, GetParam().counts);
  // A second text sees the same ids for the same tokens.
  EXPECT_EQ(interner.count(GetParam().text).terms, counts.terms);
}

// The lengths sit around 8 and 16 bytes. In the prefix case the tokens have 2, 3, 4, 15 and 16
// bytes, and only "ab" occurs twice, hence {2, 1, 1, 1, 1}.
INSTANTIATE_TEST_SUITE_P(
    Texts, CommitTokenInterner,
    ::testing::Values(
        InternCase{"ShareTheirFirstEightBytes", "abcdefgh1 abcdefgh2 abcdefgh1 abcdefgh", {2, 1, 1}},
        InternCase{"ShareTheirFirstSixteenBytes",
                   "abcdefghijklmnop1 abcdefghijklmnop2 abcdefghijklmnop abcdefghijklmnop1",
                   {2, 1, 1}},
        InternCase{"LongTokensDifferingAtTheEnd",
                   "a_long_identifier_of_many_bytes_x a_long_identifier_of_many_bytes_y a_long_identifier_of_many_bytes_x",
                   {2, 1}},
        InternCase{"PrefixesOfEachOther", "ab abc abcd abcdefghijklmno abcdefghijklmnop ab", {2, 1, 1, 1, 1}},
        InternCase{"TokenEndsTheText", "short_name other short_name", {2, 1}}),
    [](const auto& info) { return info.param.name; });

struct SimilarityCase {
  std::string name;
  std::string text_a;
  std::string text_b;
  double expected;
};

class CommitSimilarity : public ::testing::TestWithParam<SimilarityCase> {};

TEST_P(CommitSimilarity, IsTheCosineOfTheTwoTexts) {
  const SimilarityCase& c = GetParam();
  const double forward = _tfidf_cosine_similarity(c.text_a, c.text_b);
  EXPECT_NEAR(forward, c.expected, 1e-12);
  // Swapping the texts may change the result by rounding only, so the tolerance is far tighter
  // than the one against the expected value.
  EXPECT_NEAR(_tfidf_cosine_similarity(c.text_b, c.text_a), forward, 1e-15) << "the order of the texts matters";
}

// The weight of a term found in one of the two texts, 1 + ln((1 + 2) / (1 + 1)), about 1.405. A
// term in both weighs 1 + ln(3 / 3) = 1, which is why shared terms appear below as plain counts.
const double kPageIdf = 1.0 + std::log(1.5);

// In the first pair fix, login and timeout are shared, so the dot product is 3 and the lengths are
// sqrt(3) and sqrt(3 + 1.405²), with "page" only in the second. Repeats scale a term: (2, 1)
// against (1, 1) gives 3 / sqrt(10), about 0.949. A text without tokens gives 0, even against
// itself.
INSTANTIATE_TEST_SUITE_P(
    Pairs, CommitSimilarity,
    ::testing::Values(
        SimilarityCase{"ThreeSharedTermsAndOneOfItsOwn", "Fix the login timeout", "login page timeout fix",
                       3.0 / (std::sqrt(3.0) * std::sqrt(3.0 + kPageIdf * kPageIdf))},
        SimilarityCase{"NoTokensInOneText", "", "login page", 0.0},
        SimilarityCase{"NoTokensInEitherEvenWhenEqual", "the a 42", "the a 42", 0.0},
        SimilarityCase{"NoSharedToken", "login page", "cache miss", 0.0},
        SimilarityCase{"OrderAndCaseDoNotMatter", "Login PAGE", "page login", 1.0},
        SimilarityCase{"RepetitionCounts", "login login page", "login page",
                       (2.0 + 1.0) / (std::sqrt(5.0) * std::sqrt(2.0))}),
    [](const auto& info) { return info.param.name; });

TEST(CommitSimilarityExample, MatchesTheWorkedFigure) {
  // The first pair again as a plain number: 3 / (1.7321 × 2.2306) is about 0.7765, and the
  // tolerance is half a unit of its last digit.
  EXPECT_NEAR(_tfidf_cosine_similarity("Fix the login timeout", "login page timeout fix"), 0.7765, 5e-5);
}

TEST(CommitSimilarityExample, EqualTextsGiveOneWithinOneUlp) {
  for (const std::string text : {"alpha beta gamma", "alpha alpha beta delta_2 epsilon zeta eta theta",
                                 "x_1 y_2 z_3 w_4 v_5 u_6 t_7"}) {
    const double similarity = _tfidf_cosine_similarity(text, text);
    // Rounding in the square roots and the division can leave equal texts just off 1, so callers
    // can't count on exactly 1.0. The bound is the gap between 1.0 and the next larger double.
    EXPECT_LE(std::abs(similarity - 1.0), std::numeric_limits<double>::epsilon()) << text;
  }
}

}  // namespace
}  // namespace rirorer::services::git::helper
