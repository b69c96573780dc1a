// The byte-pair encoding over small rank tables made here (the real
// encoding is held to the package it comes from by the CTest
// tokenizer_matches_js_tiktoken).
#include "support/tokenizer/bpe_encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::tokenizer {
namespace {

// Every byte at its own value as rank, then `merges` from rank 256 on.
BpeEncoding byte_level(const std::vector<std::string>& merges, std::string_view pattern = R"(\S+|\s+)") {
  // A sequence's index is its rank. With all 256 single bytes present, any text can be encoded
  // even when no merge applies.
  std::vector<std::string> sequences;
  for (int byte = 0; byte < 256; ++byte) sequences.emplace_back(1, static_cast<char>(byte));
  // The first merge gets rank 256, the next 257, so their order in the argument sets their
  // priority.
  sequences.insert(sequences.end(), merges.begin(), merges.end());
  return BpeEncoding(pattern, sequences);
}

// In `tokens` a character literal stands for a single-byte token, whose rank equals the byte's
// value.
struct MergeCase {
  std::string name;
  std::vector<std::string> merges;
  std::string text;
  std::vector<Token> tokens;
};
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class Encode : public ::testing::TestWithParam<MergeCase> {};

TEST_P(Encode, MergesTheLowestRankedPairFirst) {
  const BpeEncoding encoding = byte_level(GetParam().merges);
  EXPECT_EQ(encoding.encode(GetParam().text), GetParam().tokens);
  EXPECT_EQ(encoding.decode(GetParam().tokens), GetParam().text);
}

// With "bc" at 256 and "ab" at 257, "abc" joins "bc" first although "ab" stands further left, and
// "a" is left over. The row with only "abc" has no pair to start from, so the whole piece must be
// looked up before any merging. The default pattern splits "a b" into three pieces, so the merge
// "a b" never applies.
INSTANTIATE_TEST_SUITE_P(
    Table, Encode,
    ::testing::Values(
        MergeCase{"NoMergesGivesBytes", {}, "ab", {'a', 'b'}},
        MergeCase{"AWholePieceIsOneToken", {"abc"}, "abc", {256}},
        MergeCase{"LowestRankFirst", {"bc", "ab"}, "abc", {'a', 256}},
        MergeCase{"LeftmostOfEqualRanks", {"aa"}, "aaa", {256, 'a'}},
        MergeCase{"MergedPartsMergeAgain", {"ab", "cd", "abcd"}, "abcde", {258, 'e'}},
        MergeCase{"PiecesAreEncodedApart", {"a b"}, "a b", {'a', ' ', 'b'}},
        MergeCase{"SpecialTokenTextIsPlainText", {}, "<|endoftext|>", {'<', '|', 'e', 'n', 'd', 'o', 'f', 't', 'e', 'x',
                                                                         't', '|', '>'}},
        MergeCase{"EmptyText", {}, "", {}}),
    [](const auto& info) { return info.param.name; });

TEST(Decode, ACutCharacterReadsAsReplacementCharacter) {
  const BpeEncoding encoding = byte_level({});
  const std::vector<Token> tokens = encoding.encode("é!");
  // The next check indexes tokens 1 and 2, so a wrong count has to stop the test here.
  ASSERT_EQ(tokens.size(), 3u);
  // Dropping the first of the two bytes of "é" leaves a lone continuation byte.
  EXPECT_EQ(encoding.decode({tokens[1], tokens[2]}), "\uFFFD!");
  EXPECT_THROW(encoding.decode({999}), core::KeyError);
}

TEST(Encode, IllFormedTextIsReadAsReplacementCharacters) {
  const BpeEncoding encoding = byte_level({});
  // 0xff occurs nowhere in UTF-8, so this text does not survive the round trip unchanged.
  EXPECT_EQ(encoding.decode(encoding.encode("a\xff")), "a\uFFFD");
}

TEST(RankFile, ReadsThePatternAndTheBase64RankLines) {
  testing::TempDir dir;
  // "a" "b" at ranks 0 and 1, "ab" at 5 (a gap before it), the pattern one piece per run of letters.
  dir.write("tiny.js",
            R"(export default {"pat_str":"\\p{L}+|\\s","special_tokens":{"<|x|>":9},"bpe_ranks":"! 0 YQ== Yg==\n! 5 YWI= IA=="};)");
  const BpeEncoding encoding = BpeEncoding::from_rank_file(dir.path() / "tiny.js");
  // A line's number is the rank of its first entry and the others count up from it, so the space
  // gets 6. "ba" has no entry and falls back to 1 and 0.
  EXPECT_EQ(encoding.encode("ab ba"), (std::vector<Token>{5, 6, 1, 0}));
  EXPECT_EQ(encoding.decode({5, 6, 1, 0}), "ab ba");
  // Rank 2 lies in the gap between the two lines.
  EXPECT_THROW(encoding.decode({2}), core::KeyError);
  dir.write("other.js", "export default 3;");
  EXPECT_THROW(BpeEncoding::from_rank_file(dir.path() / "other.js"), core::InvalidValueError);
  EXPECT_THROW(BpeEncoding::from_rank_file(dir.path() / "missing.js"), core::FileNotFoundError);
}

TEST(EncodingNameForModel, KnowsGpt4Only) {
  EXPECT_EQ(encoding_name_for_model("gpt-4"), "cl100k_base");
  // An unknown or empty name throws instead of falling back to a default encoding.
  EXPECT_THROW(encoding_name_for_model("no-such-model"), core::KeyError);
  EXPECT_THROW(encoding_name_for_model(""), core::KeyError);
}

}  // namespace
}  // namespace rirorer::tokenizer
