// The keyed string hash: keyed anew in each process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <sodium.h>

#include "support/core/keyed_string_hash.hpp"
#include "support/process/process.hpp"
#include "testing/locations.hpp"

namespace rirorer::core {
namespace {

// keyed_string_hash of each text, as a process of its own
// (keyed_string_hashes) prints it.
std::vector<std::string> hashes_in_a_process_of_its_own(const std::vector<std::string>& texts) {
  std::vector<std::string> argv = {rirorer::testing::test_program("keyed_string_hashes")};
  argv.insert(argv.end(), texts.begin(), texts.end());
  const auto run = process::run({.argv = argv}, std::chrono::seconds(60));
  EXPECT_TRUE(run.ok()) << run.status.describe() << "\n" << run.stderr_text;
  std::vector<std::string> hashes;
  std::istringstream lines(run.stdout_text);
  for (std::string line; std::getline(lines, line);) hashes.push_back(line);
  return hashes;
}

std::string hash_under_the_key_of_zeros(const std::string& text) {
  const unsigned char zeros[crypto_shorthash_KEYBYTES] = {};
  unsigned char out[crypto_shorthash_BYTES];
  crypto_shorthash(out, reinterpret_cast<const unsigned char*>(text.data()), text.size(), zeros);
  std::uint64_t hash = 0;
  std::memcpy(&hash, out, sizeof hash);
  return std::to_string(hash);
}

// The hash is keyed by a secret drawn at random in each process, so that
// keys cannot be chosen offline to collide: two other processes hash the
// same texts otherwise than this one and than each other (two random keys
// give one text the same hash with a chance of 2^-64), and no text hashes
// as under the public key of zeros.
TEST(KeyedStringHash, IsKeyedByASecretDrawnAtRandomInEachProcess) {
  const std::vector<std::string> texts = {"", "a", "k0", "a member's key"};
  std::vector<std::string> here;
  for (const std::string& text : texts) here.push_back(std::to_string(keyed_string_hash(text)));
  const std::vector<std::string> first = hashes_in_a_process_of_its_own(texts);
  const std::vector<std::string> second = hashes_in_a_process_of_its_own(texts);
  ASSERT_EQ(first.size(), texts.size());
  ASSERT_EQ(second.size(), texts.size());
  for (std::size_t text = 0; text < texts.size(); ++text) {
    const std::string shown = "\"" + texts[text] + "\"";
    EXPECT_NE(first[text], here[text]) << shown;
    EXPECT_NE(second[text], here[text]) << shown;
    EXPECT_NE(first[text], second[text]) << shown;
    EXPECT_NE(here[text], hash_under_the_key_of_zeros(texts[text])) << shown;
  }
}

}  // namespace
}  // namespace rirorer::core
