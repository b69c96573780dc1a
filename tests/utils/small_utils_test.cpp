/*
 * Checks three small helpers: random identifiers by their shape, since their value can't be
 * predicted, hashes against fixed SHA-256 digests, and the timer against a fake clock that moves
 * by hand. One last test runs the timer on its default clock with loose bounds.
 */
#include "support/core/clock.hpp"
#include "support/regex/regex.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"
#include "utils/hash_generator.hpp"
#include "utils/timer.hpp"

namespace rirorer::utils {
namespace {

using ::testing::HasSubstr;

// The pattern also matches an empty string, so callers check the length separately.
bool is_lower_hex(const std::string& text) {
  static const regex::Regex hex("[0-9a-f]*");
  return hex.full_match(text).has_value();
}

TEST(GenerateUniqueUuid, GivesLowercaseHexOfARandomVersion4Uuid) {
  std::string a = generate_unique_uuid();
  EXPECT_EQ(a.size(), 8u);
  EXPECT_TRUE(is_lower_hex(a)) << a;
  EXPECT_NE(generate_unique_uuid(32), generate_unique_uuid(32));
  std::string full = generate_unique_uuid(32);
  ASSERT_EQ(full.size(), 32u);
  EXPECT_TRUE(is_lower_hex(full)) << full;
  EXPECT_EQ(full[12], '4');  // version
  EXPECT_THAT(std::string("89ab"), HasSubstr(std::string(1, full[16])));  // variant
  EXPECT_EQ(generate_unique_uuid(40).size(), 32u);
  EXPECT_EQ(generate_unique_uuid(0), "");
}

TEST(GenerateHash, IsAPrefixOfTheSha256Digest) {
  EXPECT_EQ(generate_hash("abc"), "ba7816bf");
  EXPECT_EQ(generate_hash("abc", 64), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A digest has 64 hex digits, so asking for 100 gives those 64 without padding.
  EXPECT_EQ(generate_hash("abc", 100), generate_hash("abc", 64));
  EXPECT_EQ(generate_hash("é", 64), "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c");
  EXPECT_EQ(generate_hash("abc", 0), "");
  EXPECT_EQ(generate_hash(""), "e3b0c442");
}

TEST(Timer, MeasuresTheMonotonicClock) {
  rirorer::testing::FakeClock clock;
  Timer timer(clock);
  EXPECT_EQ(timer.elapsed(), 0.0);
  EXPECT_EQ(timer.elapsed_formatted(), "0.00s");
  clock.advance(core::Seconds(1.234));
  EXPECT_NEAR(timer.elapsed(), 1.234, 1e-6);
  EXPECT_EQ(timer.elapsed_formatted(), "1.23s");
  // 1.234 + 88.766 makes 90 seconds, which stays in seconds instead of turning into minutes.
  clock.advance(core::Seconds(88.766));
  EXPECT_EQ(timer.elapsed_formatted(), "90.00s");
}

TEST(Timer, RunsOnTheSystemClockByDefault) {
  Timer timer;
  EXPECT_GE(timer.elapsed(), 0.0);
  EXPECT_LT(timer.elapsed(), 5.0);
}

}  // namespace
}  // namespace rirorer::utils
