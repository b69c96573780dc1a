// GitHub's lists read page by page against a loopback GitHub: where a list
// ends, where it is cut, and that no page is asked of another origin.
#include "services/git/hosting/github/github_client.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/http/curl_http_client.hpp"
#include "testing/fake_github.hpp"

namespace rirorer::services::git {
namespace {

using Json = core::Json;
using rirorer::testing::FakeGithub;
using rirorer::testing::FakeReply;
using rirorer::testing::RecordedRequest;
using ::testing::HasSubstr;

constexpr const char* kPagingToken = "ghp_PAGES-token-never-elsewhere-4242";
constexpr const char* kPagedList = "/repos/o/r/pulls/1/commits";
// The pages of a list "without end": a reader that follows them all fails
// by its count of requests instead of running for ever.
constexpr std::size_t kEndlessPages = 3000;

Json empty_list_page(std::size_t) { return Json::array(); }
Json one_element_page(std::size_t page) { return Json::array({{{"page", page}}}); }

GithubClient paging_client(const FakeGithub& github) {
  return GithubClient(std::make_shared<http::CurlHttpClient>(), github.base_url(), kPagingToken);
}

struct PagingCase {
  const char* name;
  std::size_t pages_served;  // each but the last links to the next
  std::function<Json(std::size_t)> page;
  std::size_t max_pages;
  std::size_t elements;  // handed to the visitor
  std::size_t requests;
  const char* cut;  // what the error names, or nullptr when the list is read to its end
};
std::ostream& operator<<(std::ostream& os, const PagingCase& c) { return os << c.name; }

class ListPagingTest : public ::testing::TestWithParam<PagingCase> {};

TEST_P(ListPagingTest, EndsAtAnEmptyPageAndFailsPastItsBound) {
  const PagingCase& c = GetParam();
  FakeGithub github;
  github.pages(kPagedList, c.pages_served, c.page);
  std::size_t elements = 0;
  const auto read = [&] {
    paging_client(github).for_each(
        kPagedList,
        [&](const Json&) {
          ++elements;
          return true;
        },
        c.max_pages);
  };
  if (c.cut == nullptr) {
    EXPECT_NO_THROW(read());
  } else {
    try {
      read();
      ADD_FAILURE() << "the list was not cut";
    } catch (const core::InvalidValueError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.cut));
      EXPECT_THAT(e.what(), HasSubstr(kPagedList));
      EXPECT_THAT(e.what(), HasSubstr(github.base_url() + " (GITHUB_API_URL)"));
    }
  }
  EXPECT_EQ(elements, c.elements);
  EXPECT_EQ(github.request_count(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListPagingTest,
    ::testing::Values(
        PagingCase{"endless_empty_pages_end_at_the_first", kEndlessPages, empty_list_page, DEFAULT_MAX_LIST_PAGES, 0, 1, nullptr},
        PagingCase{"an_empty_page_ends_the_list_though_it_links_on", kEndlessPages,
                   [](std::size_t page) { return page <= 2 ? one_element_page(page) : Json::array(); },
                   DEFAULT_MAX_LIST_PAGES, 2, 3, nullptr},
        PagingCase{"endless_pages_fail_past_a_lowered_bound", kEndlessPages, one_element_page, 5, 5, 5, "goes on past 5 pages"},
        PagingCase{"a_list_as_long_as_its_bound_is_read_whole", 5, one_element_page, 5, 5, 5, nullptr},
        PagingCase{"endless_pages_fail_past_the_default_bound", kEndlessPages, one_element_page, DEFAULT_MAX_LIST_PAGES,
                   DEFAULT_MAX_LIST_PAGES, DEFAULT_MAX_LIST_PAGES, "goes on past 1000 pages"},
        PagingCase{"many_real_pages_are_read_whole", 150,
                   [](std::size_t page) { return Json::array({{{"page", page}}, {{"page", page}}, {{"page", page}}}); },
                   DEFAULT_MAX_LIST_PAGES, 450, 150, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A Link header spelled otherwise than GitHub spells it, on a list of three
// pages of two elements: every spelling RFC 8288 allows leads to the last
// page, a header naming no next page ends the list, and one that cannot be
// read fails it rather than passing the first page on as the whole list.
struct SpellingCase {
  const char* name;
  // The Link fields every page but the last sends; {next}, {last} and {prev}
  // stand for the URLs of the next page, the last and the one before (page 1 on the first).
  std::vector<const char*> fields;
  std::size_t elements;
  std::size_t requests;
  const char* cut;  // what the error names, or nullptr when the list ends without one
};
std::ostream& operator<<(std::ostream& os, const SpellingCase& c) { return os << c.name; }

constexpr std::size_t kSpelledPages = 3;

class LinkSpellingTest : public ::testing::TestWithParam<SpellingCase> {};

TEST_P(LinkSpellingTest, IsFollowedToTheLastPage) {
  const SpellingCase& c = GetParam();
  FakeGithub github;
  github.pages(
      kPagedList, kSpelledPages, [](std::size_t page) { return Json::array({{{"page", page}}, {{"page", page}}}); },
      [&c](const std::string& url, std::size_t page, std::size_t count) {
        std::vector<std::string> fields;
        if (page == count) return fields;
        const auto at = [&url](std::size_t n) { return url + "?page=" + std::to_string(n); };
        for (const char* field : c.fields)
          fields.push_back(fmt::format(fmt::runtime(field), fmt::arg("next", at(page + 1)), fmt::arg("last", at(count)),
                                       fmt::arg("prev", at(page > 1 ? page - 1 : 1))));
        return fields;
      });
  std::size_t elements = 0;
  std::string error;
  try {
    paging_client(github).for_each(kPagedList, [&](const Json&) {
      ++elements;
      return true;
    });
  } catch (const core::InvalidValueError& e) {
    error = e.what();
  }
  if (c.cut == nullptr) {
    EXPECT_EQ(error, "");
  } else {
    EXPECT_THAT(error, HasSubstr(c.cut));
    EXPECT_THAT(error, HasSubstr(kPagedList));
    EXPECT_THAT(error, HasSubstr(github.base_url() + " (GITHUB_API_URL)"));
  }
  EXPECT_EQ(elements, c.elements);
  EXPECT_EQ(github.request_count(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinkSpellingTest,
    ::testing::Values(
        SpellingCase{"githubs_own", {R"(<{next}>; rel="next", <{last}>; rel="last")"}, 6, 3, nullptr},
        SpellingCase{"relation_not_quoted", {"<{next}>; rel=next, <{last}>; rel=last"}, 6, 3, nullptr},
        SpellingCase{"relation_in_capitals", {R"(<{next}>; REL="NEXT", <{last}>; Rel="Last")"}, 6, 3, nullptr},
        SpellingCase{"spaces_around_semicolon_and_equals", {R"(<{next}> ; rel = "next" ,<{last}>;rel= "last")"}, 6, 3,
                     nullptr},
        SpellingCase{"several_relation_types", {R"(<{next}>; rel="next last")"}, 6, 3, nullptr},
        SpellingCase{"comma_in_a_quoted_parameter",
                     {R"(<{next}>; title="page, next"; rel="next", <{last}>; rel="last")"}, 6, 3, nullptr},
        SpellingCase{"comma_in_the_url", {R"(<{next}&fields=a,b>; rel="next", <{last}&fields=a,b>; rel="last")"}, 6, 3,
                     nullptr},
        SpellingCase{"next_in_a_second_link_field", {R"(<{last}>; rel="last")", R"(<{next}>; rel="next")"}, 6, 3,
                     nullptr},
        SpellingCase{"only_prev_and_last_end_the_list", {R"(<{prev}>; rel="prev", <{last}>; rel="last")"}, 2, 1,
                     nullptr},
        SpellingCase{"an_unclosed_quote_fails_the_list", {R"(<{next}>; rel="next)"}, 2, 1,
                     "cannot be followed to its end: the Link header has a quoted string that is not closed at byte"},
        SpellingCase{"a_link_not_in_angle_brackets_fails_the_list", {R"({next}; rel="next")"}, 2, 1,
                     "cannot be followed to its end: the Link header has no '<' starting a link at byte 0"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LinkCase {
  const char* name;
  // The next link of the list's first page; {api} and {other} stand for the
  // ports of the API's server and of another loopback server.
  const char* next;
  // The origin the error names, or nullptr when the link is followed.
  const char* refused;
};
std::ostream& operator<<(std::ostream& os, const LinkCase& c) { return os << c.name; }

class NextLinkOriginTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(NextLinkOriginTest, IsFollowedOnlyOnTheApiRootsOrigin) {
  const LinkCase& c = GetParam();
  FakeGithub github;
  FakeGithub other;
  other.set_default_reply(FakeReply::json(200, Json::array({{{"page", 2}}})));
  const std::string next = fmt::format(fmt::runtime(c.next), fmt::arg("api", github.port()), fmt::arg("other", other.port()));
  github.on("GET", "/list", [next](const RecordedRequest& request) {
    if (request.param("page")) return FakeReply::json(200, Json::array({{{"page", 2}}}));
    FakeReply first = FakeReply::json(200, Json::array({{{"page", 1}}}));
    first.headers.emplace_back("Link", "<" + next + ">; rel=\"next\"");
    return first;
  });

  std::vector<Json> elements;
  std::string error;
  try {
    elements = paging_client(github).get_all("/list");
  } catch (const core::InvalidValueError& e) {
    error = e.what();
  }

  EXPECT_EQ(other.request_count(), 0u) << "the token went to another host";
  if (c.refused == nullptr) {
    EXPECT_EQ(error, "");
    EXPECT_EQ(elements.size(), 2u);
    EXPECT_EQ(github.request_count(), 2u);
  } else {
    EXPECT_THAT(error, HasSubstr(fmt::format(fmt::runtime(c.refused), fmt::arg("other", other.port()))));
    EXPECT_THAT(error, HasSubstr(github.base_url() + " (GITHUB_API_URL)"));
    EXPECT_TRUE(elements.empty());
    EXPECT_EQ(github.request_count(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NextLinkOriginTest,
    ::testing::Values(
        LinkCase{"same_origin_written_in_capitals", "HTTP://127.0.0.1:{api}/list?page=2", nullptr},
        LinkCase{"another_port", "http://127.0.0.1:{other}/list?page=2", "links its next page to http://127.0.0.1:{other},"},
        LinkCase{"another_host_name", "http://localhost:{other}/list?page=2",
                 "links its next page to http://localhost:{other},"},
        LinkCase{"another_scheme", "https://127.0.0.1:{other}/list?page=2",
                 "links its next page to https://127.0.0.1:{other},"},
        LinkCase{"no_absolute_url", "/list?page=2", "links its next page to '/list?page=***', not an http URL"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::services::git
