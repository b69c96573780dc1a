// The character similarity of two texts: matching blocks, popular characters, asymmetry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/patch_analyzer/detail/patch_parsing.hpp"

namespace rirorer::helper::patch_analyzer {
namespace {

std::string repeated(std::size_t n, const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += text;
  return out;
}

struct SimilarityCase {
  const char* name;
  std::string text1;
  std::string text2;
  double similarity;
};

TEST(ContentSimilarity, IsTwiceTheMatchedCharactersOverAllCharacters) {
  // Long enough for "a" to count as popular when it stands in the second text.
  const std::string a300 = repeated(300, "a");
  // "abcd" and "bcde" share "bcd": 2 * 3 / 8 = 0.75. With "a" popular in the second text, just "q"
  // anchors a match, giving 2 * 1 / 602. Against the shorter second text of 151 characters "a" is
  // not popular, so 150 of them match: 2 * 150 / 452. Swapping these two texts leaves the single
  // "q".
  const std::vector<SimilarityCase> cases = {
      {"two empty texts", "", "", 1.0},
      {"one empty text", "", "abc", 0.0},
      {"the other empty text", "abc", "", 0.0},
      {"identical long texts", repeated(500, "ab\n"), repeated(500, "ab\n"), 1.0},
      {"a shifted text", "abcd", "bcde", 0.75},
      {"characters, not bytes", "é", "éa", 2.0 / 3.0},
      {"a popular character anchors nothing", "q" + a300, a300 + "q", 2.0 / 602.0},
      {"a run grows over popular characters at the window's start", repeated(250, "a") + "b", a300, 500.0 / 551.0},
      {"only the second text's popular characters count", "q" + a300, repeated(150, "a") + "q", 300.0 / 452.0},
      {"the same texts swapped", repeated(150, "a") + "q", "q" + a300, 2.0 / 452.0},
  };
  for (const auto& c : cases) {
    // Compared without tolerance; the expected values are written as quotients so that they round
    // like the result.
    EXPECT_EQ(_calculate_content_similarity(c.text1, c.text2), c.similarity) << c.name;
  }
}

}  // namespace
}  // namespace rirorer::helper::patch_analyzer
