// Link header values read as RFC 8288 writes them: each spelling it allows,
// and each malformed value failing with where it goes wrong.
#include "services/git/hosting/github/link_header.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/core/errors.hpp"

namespace rirorer::services::git {
namespace {

using ::testing::HasSubstr;

// The links as "target: type type" joined by " | ".
std::string shown(const std::vector<HeaderLink>& links) {
  // Flattens the parsed links into one string, so that a single comparison checks their order,
  // targets and relation types together, and a mismatch prints in readable form.
  std::string text;
  for (const HeaderLink& link : links) {
    // The separator goes in only once text holds something. Every link adds at least its colon, so
    // text is empty for the first link alone.
    text += (text.empty() ? "" : " | ") + link.target + ":";
    // The space comes before each type, so a link without relations ends in its bare colon: a
    // target a with type next, then b with none, gives "a: next | b:". Expected strings must not
    // have a space after that colon.
    for (const std::string& type : link.relations) text += " " + type;
  }
  return text;
}

// One header value and its outcome. Exactly one of links and error is set: links selects the
// branch in the test, and error is read only when links is null, where it must not be null itself.
struct HeaderCase {
  const char* name;
  const char* value;
  const char* links;  // as shown(), or nullptr when the value is refused
  const char* error;  // what the refusal says
};
// Lets GoogleTest print a failing case by its name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const HeaderCase& c) { return os << c.name; }

class LinkHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

// Handles both kinds of row. A value that should parse is compared as a whole through shown(), and
// one that should be refused must throw InvalidValueError with the expected text.
TEST_P(LinkHeaderTest, ReadsTheLinks) {
  const HeaderCase& c = GetParam();
  // The test is for null and not for an empty string, because "" is a real expectation: an empty
  // header, or one made only of commas and whitespace, parses to no links.
  if (c.links != nullptr) {
    EXPECT_EQ(shown(parse_link_header(c.value)), c.links);
    return;
  }
  // Only InvalidValueError counts as a refusal. An exception of another type leaves the test body
  // and is reported by GoogleTest as a failure.
  try {
    const std::vector<HeaderLink> links = parse_link_header(c.value);
    // Reached only if the parser accepted a malformed value. The links it read go into the
    // message, which shows how the value was misunderstood.
    ADD_FAILURE() << "read as " << shown(links);
  } catch (const core::InvalidValueError& e) {
    // A substring match, so a row can give just the part that matters, such as the reason and its
    // offset, without repeating the whole message.
    EXPECT_THAT(e.what(), HasSubstr(c.error));
  }
}

// Offsets in the errors count bytes from 0 and point at the spot where reading stopped making
// sense. In <a>; rel="next"x the quoted value closes at byte 14, so the stray x is at 15; an
// unclosed quote is reported where it opens, at byte 9 in <a>; rel="next. Multibyte characters
// count by their bytes. When editing a value, recount its offset. Case names become test names, so
// they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkHeaderTest,
    ::testing::Values(
        HeaderCase{"githubs_own", R"(<https://h/x?page=2>; rel="next", <https://h/x?page=5>; rel="last")",
                   "https://h/x?page=2: next | https://h/x?page=5: last", nullptr},
        HeaderCase{"empty", "", "", nullptr},
        HeaderCase{"only_empty_elements", " , ,\t,", "", nullptr},
        HeaderCase{"empty_elements_between_links", ",<a>; rel=next,, ,<b>; rel=last,", "a: next | b: last", nullptr},
        HeaderCase{"token_value", "<a>; rel=next", "a: next", nullptr},
        HeaderCase{"types_and_names_in_any_case", R"(<a>; REL="Next PREV")", "a: next prev", nullptr},
        HeaderCase{"whitespace_around_separators", "  <a>\t;  rel \t=\t \"next\"  ,  <b>;rel=last  ",
                   "a: next | b: last", nullptr},
        HeaderCase{"types_separated_by_several_spaces", R"(<a>; rel="  next   last ")", "a: next last", nullptr},
        HeaderCase{"comma_and_semicolon_in_the_target", R"(<https://h/x?f=a,b;c>; rel="next")",
                   "https://h/x?f=a,b;c: next", nullptr},
        HeaderCase{"comma_and_semicolon_in_a_quoted_parameter", R"(<a>; title="x, y; rel=last"; rel="next", <b>)",
                   "a: next | b:", nullptr},
        HeaderCase{"escaped_quote_in_a_quoted_parameter", R"(<a>; title="say \"hi\", <z>; rel=last"; rel=next)",
                   "a: next", nullptr},
        HeaderCase{"multibyte_text_in_a_quoted_parameter",
                   "<a>; title=\"G\xC3\xBC\xE2\x82\xAC, \xF0\x9F\x98\x80\"; rel=next", "a: next", nullptr},
        HeaderCase{"a_second_rel_is_ignored", "<a>; rel=prev; rel=next", "a: prev", nullptr},
        HeaderCase{"rel_star_is_another_parameter", "<a>; rel*=UTF-8''next; rel=last", "a: last", nullptr},
        HeaderCase{"parameter_without_value", "<a>; crossorigin; rel=next", "a: next", nullptr},
        HeaderCase{"link_without_rel", "<a>; title=x, <b>; rel=next", "a: | b: next", nullptr},
        HeaderCase{"extension_type_and_other_parameters",
                   R"(<a>; rel="https://example.com/rel/Next"; type="text/html")", "a: https://example.com/rel/next",
                   nullptr},
        HeaderCase{"no_angle_brackets", R"(https://h/x?page=2; rel="next")", nullptr,
                   "the Link header has no '<' starting a link at byte 0"},
        HeaderCase{"target_not_closed", R"(<a>; rel=last, <https://h/x; rel="next")", nullptr,
                   "a '<' that no '>' closes at byte 15"},
        HeaderCase{"quote_not_closed", R"(<a>; rel="next, <b>; rel=last)", nullptr,
                   "a quoted string that is not closed at byte 9"},
        HeaderCase{"backslash_at_the_end_of_a_quote", "<a>; rel=\"next\\", nullptr,
                   "a quoted string that is not closed at byte 9"},
        HeaderCase{"text_after_the_target", R"(<a> rel="next")", nullptr,
                   "no ';' or ',' after a link's target or parameter at byte 4"},
        HeaderCase{"text_after_a_quoted_value", R"(<a>; rel="next"x)", nullptr,
                   "no ';' or ',' after a link's target or parameter at byte 15"},
        HeaderCase{"two_links_without_a_comma", "<a>; rel=next <b>; rel=last", nullptr,
                   "no ';' or ',' after a link's target or parameter at byte 14"},
        HeaderCase{"semicolon_without_a_parameter", "<a>; ; rel=next", nullptr, "no parameter name at byte 5"},
        HeaderCase{"equals_without_a_value", "<a>; rel=, <b>", nullptr, "no parameter value at byte 9"},
        HeaderCase{"multibyte_text_outside_quotes", "<a>; title=G\xC3\xBC; rel=next", nullptr,
                   "no ';' or ',' after a link's target or parameter at byte 12"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::services::git
