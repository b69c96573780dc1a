#include "support/core/clock.hpp"
#include "support/core/errors.hpp"
#include "support/regex/regex.hpp"
#include "utils/hash_generator.hpp"
#include "utils/timer.hpp"
#include "utils/url_helper.hpp"

namespace rirorer::utils {
namespace {

using ::testing::HasSubstr;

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
  EXPECT_EQ(generate_hash("abc", 100), generate_hash("abc", 64));
  EXPECT_EQ(generate_hash("é", 64), "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c");
  EXPECT_EQ(generate_hash("abc", 0), "");
  EXPECT_EQ(generate_hash(""), "e3b0c442");
}

TEST(Timer, MeasuresTheMonotonicClock) {
  core::FakeClock clock;
  Timer timer(clock);
  EXPECT_EQ(timer.elapsed(), 0.0);
  EXPECT_EQ(timer.elapsed_formatted(), "0.00s");
  clock.advance(core::Seconds(1.234));
  EXPECT_NEAR(timer.elapsed(), 1.234, 1e-6);
  EXPECT_EQ(timer.elapsed_formatted(), "1.23s");
  clock.advance(core::Seconds(88.766));
  EXPECT_EQ(timer.elapsed_formatted(), "90.00s");
}

TEST(Timer, RunsOnTheSystemClockByDefault) {
  Timer timer;
  EXPECT_GE(timer.elapsed(), 0.0);
  EXPECT_LT(timer.elapsed(), 5.0);
}

struct PrCase {
  const char* name;
  const char* url;
  std::optional<std::int64_t> expected;
  friend std::ostream& operator<<(std::ostream& os, const PrCase& c) { return os << c.name; }
};

class ExtractPrNumber : public ::testing::TestWithParam<PrCase> {};

TEST_P(ExtractPrNumber, FindsTheNumberOfEitherForm) { EXPECT_EQ(extract_pr_number(GetParam().url), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Table, ExtractPrNumber,
    ::testing::Values(PrCase{"github", "https://github.com/acme/web/pull/42", 42},
                      PrCase{"github_trailing_path", "https://github.com/acme/web/pull/42/files", 42},
                      PrCase{"bitbucket", "https://bitbucket.org/acme/web/pull-requests/7", 7},
                      PrCase{"github_form_wins_even_when_later", "https://h/pull-requests/7/x/pull/9", 9},
                      PrCase{"leading_zeros", "https://github.com/a/b/pull/007", 7},
                      PrCase{"pulls", "https://github.com/a/b/pulls/3", std::nullopt},
                      PrCase{"not_a_number", "https://github.com/a/b/pull/abc", std::nullopt},
                      PrCase{"gitlab", "https://gitlab.com/a/b/merge_requests/5", std::nullopt},
                      PrCase{"empty", "", std::nullopt},
                      PrCase{"too_large", "https://github.com/a/b/pull/99999999999999999999999", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct PortCase {
  const char* name;
  const char* url;
  int expected;
  friend std::ostream& operator<<(std::ostream& os, const PortCase& c) { return os << c.name; }
};

class PortFromUrl : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortFromUrl, NamedOrImplied) { EXPECT_EQ(get_port_from_url(GetParam().url), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Table, PortFromUrl,
                         ::testing::Values(PortCase{"http_default", "http://localhost/app", 80},
                                           PortCase{"https_default", "https://example.com", 443},
                                           PortCase{"explicit", "https://example.com:8443/x", 8443},
                                           PortCase{"port_zero_is_absent", "http://example.com:0/", 80},
                                           PortCase{"upper_case_scheme", "HTTPS://Example.com", 443},
                                           PortCase{"other_scheme_with_port", "ftp://files:2121", 2121},
                                           PortCase{"credentials_and_ipv6", "http://u:p@[::1]:3000/", 3000},
                                           PortCase{"empty_port", "http://example.com:/", 80},
                                           PortCase{"no_host", "https://", 443}),
                         [](const auto& info) { return std::string(info.param.name); });

class PortNotFound : public ::testing::TestWithParam<const char*> {};

TEST_P(PortNotFound, RaisesForUnrecognizedSchemes) {
  try {
    get_port_from_url(GetParam());
    FAIL() << "no error";
  } catch (const core::InvalidValueError& e) {
    EXPECT_STREQ(e.what(), "Port not found in URL and scheme is unrecognized");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PortNotFound,
                         ::testing::Values("ftp://files.example.com/pub", "example.com", "", "localhost:8080",
                                           "mailto:dev@example.com"));

class BadPort : public ::testing::TestWithParam<const char*> {};

TEST_P(BadPort, RaisesInvalidValue) { EXPECT_THROW(get_port_from_url(GetParam()), core::InvalidValueError); }

INSTANTIATE_TEST_SUITE_P(Table, BadPort,
                         ::testing::Values("http://example.com:65536/", "http://example.com:abc/", "http://h:-1"));

}  // namespace
}  // namespace rirorer::utils
