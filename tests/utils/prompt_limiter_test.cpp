// The prompt limiter over the installed cl100k_base rank file.
#include "utils/prompt_limiter.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/core/errors.hpp"

namespace rirorer::utils {
namespace {

// "a" and then `count` times " a": one token each.
std::string tokens_of_a(int count) {
  std::string text = "a";
  for (int i = 0; i < count; ++i) text += " a";
  return text;
}

TEST(LimitPromptSize, KeepsATextWithinTheLimitWhole) {
  EXPECT_EQ(limit_prompt_size(""), "");
  EXPECT_EQ(limit_prompt_size(tokens_of_a(499)), tokens_of_a(499));  // 500 tokens
  const std::string code = "def f(x):\n    return x  # Grüße 😀 日本語\n\n\n<|endoftext|>";
  EXPECT_EQ(limit_prompt_size(code), code);
}

TEST(LimitPromptSize, KeepsTheLastTokens) {
  const std::string text = tokens_of_a(500);  // 501 tokens
  EXPECT_EQ(limit_prompt_size(text), text.substr(1));
  EXPECT_EQ(limit_prompt_size(text, "gpt-4", 1), " a");
  EXPECT_EQ(limit_prompt_size(text, "gpt-4", 0), "");
  EXPECT_EQ(limit_prompt_size(text, "gpt-4", -3), "");
}

TEST(LimitPromptSize, ACutCharacterReadsAsReplacementCharacter) {
  // An emoji is more than one token: its last token alone is part of a character.
  EXPECT_EQ(limit_prompt_size("😀", "gpt-4", 1), "\uFFFD");
}

TEST(LimitPromptSize, AnUnknownModelFailsWhateverTheText) {
  EXPECT_THROW(limit_prompt_size("", "no-such-model"), core::KeyError);
  EXPECT_THROW(limit_prompt_size("text", "gpt-2"), core::KeyError);
}

TEST(PrintTest, SaysHello) {
  ::testing::internal::CaptureStdout();
  print_test();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Hello world!\n");
}

}  // namespace
}  // namespace rirorer::utils
