// Per-repository pull-request state and its insertion-ordered mapping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "workflow/builder/create_pull_request/repo_dict.hpp"

namespace rirorer::services::git {
// Stand-in for the hosting layer's record: this layer only carries it.
struct PullRequestData {
  // The tests need a complete type, because they build a record and read its title back through
  // the shared pointer.
  std::string title;
};
}  // namespace rirorer::services::git

namespace rirorer::data {
namespace {

using ::testing::ElementsAre;

// An absent value and an empty one differ here: optional fields start as nullopt, the replies as
// an empty list, the hosting record as a null pointer.
TEST(RepoPullRequestState, DefaultsDescribeARepositoryNothingHappenedTo) {
  const RepoPullRequestState state;
  EXPECT_EQ(state.branch_name(), std::nullopt);
  EXPECT_FALSE(state.has_commit_to_push());
  EXPECT_EQ(state.pr_url(), std::nullopt);
  EXPECT_EQ(state.pr_title(), std::nullopt);
  EXPECT_EQ(state.pr_number(), std::nullopt);
  EXPECT_TRUE(state.comment_replies().empty());
  EXPECT_EQ(state.commit_description_info(), std::nullopt);
  EXPECT_EQ(state.pull_request_data(), nullptr);
}

TEST(RepoPullRequestState, WithUpdateMakesANewRecordAndLeavesTheOldOne) {
  // Fields not named in the braces keep their defaults, so has_commit_to_push starts false and
  // pr_number absent.
  const RepoPullRequestState original({.branch_name = "rirorer/fix-1", .pr_title = "Old"});
  const RepoPullRequestState updated =
      original.with_update(RepoPullRequestState::Changes().has_commit_to_push(true).pr_number(17));
  EXPECT_TRUE(updated.has_commit_to_push());
  EXPECT_EQ(updated.pr_number(), 17);
  EXPECT_EQ(updated.branch_name(), "rirorer/fix-1");
  EXPECT_EQ(updated.pr_title(), "Old");
  EXPECT_FALSE(original.has_commit_to_push());
  EXPECT_EQ(original.pr_number(), std::nullopt);

  // Both ways of changing nothing, no argument and an empty Changes, must give a record equal to
  // the original.
  EXPECT_EQ(original.with_update(), original);
  EXPECT_EQ(original.with_update(RepoPullRequestState::Changes()), original);
  // Naming a field with an empty value clears it; naming none keeps it.
  EXPECT_EQ(original.with_update(RepoPullRequestState::Changes().pr_title(std::nullopt)).pr_title(), std::nullopt);
  // The cleared title alone makes the records unequal, so equality must take pr_title into
  // account.
  EXPECT_NE(original.with_update(RepoPullRequestState::Changes().pr_title(std::nullopt)), original);
}

TEST(RepoPullRequestState, HostingRecordsTravelUnchanged) {
  auto data = std::make_shared<const services::git::PullRequestData>(services::git::PullRequestData{"Fix"});
  const RepoPullRequestState state =
      RepoPullRequestState().with_update(RepoPullRequestState::Changes().pull_request_data(data).branch_name("feature"));
  // Comparing raw addresses rather than titles proves that the record is shared; a deep copy would
  // fail here.
  EXPECT_EQ(state.pull_request_data().get(), data.get());
  EXPECT_EQ(state.with_update(RepoPullRequestState::Changes().pr_url("u")).pull_request_data()->title, "Fix");
  // Changes has to tell a field named with nullptr, which clears it, from a field not named, which
  // keeps the old pointer as the line above shows.
  EXPECT_EQ(state.with_update(RepoPullRequestState::Changes().pull_request_data(nullptr)).pull_request_data(), nullptr);
}

TEST(RepoDict, KeepsInsertionOrderAndReplacesInPlace) {
  RepoDict<RepoPullRequestState> repos;
  repos.set("web", RepoPullRequestState());
  repos.set("api", RepoPullRequestState());
  repos.set("docs", RepoPullRequestState());
  // The second set of web replaces the value but not the position: web stays first and the size
  // stays 3, not 4.
  repos.set("web", RepoPullRequestState({.pr_url = "https://github.com/acme/web/pull/3"}));
  EXPECT_THAT(repos.names(), ElementsAre("web", "api", "docs"));
  EXPECT_EQ(repos.at("web").pr_url(), "https://github.com/acme/web/pull/3");
  EXPECT_EQ(repos.size(), 3u);
  EXPECT_TRUE(repos.contains("api"));
  // A missing name has four outcomes, depending on the call: find gives a null pointer, get gives
  // the fallback or nullopt, and at throws KeyError.
  EXPECT_EQ(repos.find("nope"), nullptr);
  EXPECT_EQ(repos.get("nope", RepoPullRequestState({.branch_name = "fallback"})).branch_name(), "fallback");
  EXPECT_EQ(repos.get("nope"), std::nullopt);
  EXPECT_THROW(repos.at("nope"), core::KeyError);

  std::vector<std::string> order;
  // Iteration yields name and state pairs in the same order as names().
  for (const auto& [name, state] : repos) order.push_back(name);
  EXPECT_THAT(order, ElementsAre("web", "api", "docs"));

  // Erasing the middle entry closes the gap without reordering its neighbours, and the result true
  // reports that the name was present.
  EXPECT_TRUE(repos.erase("api"));
  EXPECT_THAT(repos.names(), ElementsAre("web", "docs"));
}

TEST(RepoDict, TextFormShowsEveryEntryInOrder) {
  const RepoDict<std::string> instructions{{"web", "Use tabs."}, {"api", "Run make."}};
  // The text form follows Python's notation: quoted strings, None for absent values and False for
  // a false flag.
  EXPECT_EQ(repr(instructions), "{'web': 'Use tabs.', 'api': 'Run make.'}");
  const RepoDict<RepoPullRequestState> repos{
      {"api", RepoPullRequestState({.branch_name = "b", .pr_number = 4,
                                    .commit_description_info = CommitDescriptionInfo{"Fix it", "Details"}})}};
  // The replies appear as a count, not as their contents, while the commit description is written
  // out field by field.
  EXPECT_EQ(repr(repos),
            "{'api': RepoPullRequestState(branch_name='b', has_commit_to_push=False, pr_url=None, pr_title=None, "
            "pr_number=4, comment_replies=<0 CommentReply>, commit_description_info=CommitDescriptionInfo("
            "commit_message='Fix it', description='Details'), pull_request_data=None)}");
}

}  // namespace
}  // namespace rirorer::data
