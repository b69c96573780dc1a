#include "utils/sanitizer_utils.hpp"

namespace rirorer::utils {
namespace {

struct RedactionCase {
  const char* name;
  const char* command;
  const char* expected;
  friend std::ostream& operator<<(std::ostream& os, const RedactionCase& c) { return os << c.name; }
};

class SanitizeCommand : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(SanitizeCommand, HidesTheTokenOnly) {
  EXPECT_EQ(sanitize_command_for_logging(GetParam().command), GetParam().expected);
}

TEST_P(SanitizeCommand, IsStableWhenAppliedAgain) {
  const std::string once = sanitize_command_for_logging(GetParam().command);
  EXPECT_EQ(sanitize_command_for_logging(once), once);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SanitizeCommand,
    ::testing::Values(
        RedactionCase{"no_token", "runner retest --suite 12 --env qa", "runner retest --suite 12 --env qa"},
        RedactionCase{"empty", "", ""},
        RedactionCase{"separate_word", "runner retest --token abc123 --suite 12",
                      "runner retest --token [REDACTED] --suite 12"},
        RedactionCase{"every_occurrence", "a --token one b --token two c", "a --token [REDACTED] b --token [REDACTED] c"},
        RedactionCase{"whitespace_run_becomes_one_blank", "x --token \t\n  secret y", "x --token [REDACTED] y"},
        RedactionCase{"value_runs_to_next_whitespace", "--token a/b?c=d&e next", "--token [REDACTED] next"},
        RedactionCase{"token_at_start_of_value_list", "--token abc", "--token [REDACTED]"},
        RedactionCase{"other_option_prefix_unchanged", "run --tokenfile /tmp/t --token-x 1",
                      "run --tokenfile /tmp/t --token-x 1"},
        RedactionCase{"bare_token_at_end_unchanged", "run --token", "run --token"},
        RedactionCase{"token_then_only_whitespace_unchanged", "run --token   ", "run --token   "},
        RedactionCase{"equals_form", "run --token=abc123 --suite 12", "run --token=[REDACTED] --suite 12"},
        RedactionCase{"equals_without_value_unchanged", "run --token= x", "run --token= x"},
        RedactionCase{"url_user_and_password", "git clone https://bot:ghp_abc@github.com/o/r.git dir",
                      "git clone https://bot:[REDACTED]@github.com/o/r.git dir"},
        RedactionCase{"url_token_only", "fetch https://ghp_abc@github.com/o/r", "fetch https://[REDACTED]@github.com/o/r"},
        RedactionCase{"url_password_with_at_sign", "https://x-access-token:p@ss@host:8443/x",
                      "https://x-access-token:[REDACTED]@host:8443/x"},
        RedactionCase{"url_upper_case_other_scheme", "SSH://git:pw@host/repo", "SSH://git:[REDACTED]@host/repo"},
        RedactionCase{"url_without_credentials_unchanged", "http://host:8080/path@v1?q=a@b",
                      "http://host:8080/path@v1?q=a@b"},
        RedactionCase{"mail_address_unchanged", "mail dev@example.com", "mail dev@example.com"},
        RedactionCase{"several_forms_together", "push https://u:v@h/r --token t1 --token=t2",
                      "push https://u:[REDACTED]@h/r --token [REDACTED] --token=[REDACTED]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SecretRegistry, HidesRegisteredValuesWhereverTheyAppear) {
  register_secret("zq-registry-long-secret");
  register_secret("zq-reg");
  register_secret("zq-reg");  // twice changes nothing
  EXPECT_EQ(redact_secrets("a zq-registry-long-secret b zq-regzq-reg c"), "a [REDACTED] b [REDACTED][REDACTED] c");
}

TEST(SecretRegistry, IgnoresVeryShortValues) {
  register_secret("");
  register_secret("zqx");
  EXPECT_EQ(redact_secrets("zqx stays"), "zqx stays");
}

TEST(SecretRegistry, RedactionAlsoSanitizesCommands) {
  EXPECT_EQ(redact_secrets("cmd --token abc https://u:p@h"), "cmd --token [REDACTED] https://u:[REDACTED]@h");
}

}  // namespace
}  // namespace rirorer::utils
