// The pull requests' committed files handed to the iteration self-review.
#include "workflow/node_action/agent/pr_committed_files.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/git/hosting/git_api_service.hpp"
#include "testing/log_capture.hpp"
#include "workflow/fix_task_graph.hpp"

namespace rirorer::workflow::node_action {
namespace {

using Lines = std::vector<rirorer::testing::LoggedLine>;
using Names = std::vector<std::string>;

// The log capture attaches to this logger by name, so it has to stay equal to the name the
// extraction logs under.
constexpr const char* kPrCommittedFilesLogger = "rirorer.workflow.builder.rirorer.rirorer_workflow_builder";

// ---- pull-request committed files ------------------------------------------------------------------

// Distinct pull-request records; this layer never looks inside them.
data::PullRequestDataPtr pull_request(int id) {
  // Only the addresses of these slots matter: each id gives a different non-null pointer that
  // lasts for the whole run. Ids must stay within 0 to 7, so a case can have at most eight
  // repositories with a record.
  static int tokens[8];
  // The aliasing constructor with an empty owner gives a shared_ptr that holds the address but
  // owns nothing, so no deleter ever runs on the static slot.
  return data::PullRequestDataPtr(std::shared_ptr<int>(), static_cast<const services::git::PullRequestData*>(
                                                              static_cast<const void*>(&tokens[id])));
}

// An empty list and an absent one differ: the first gives the repository a pull-request record
// without files, the second gives it no record. Both end in the same "No PR changed files found"
// line.
struct RepoEntry {
  std::string name;
  std::optional<std::vector<std::string>> changed_files;  // absent: no pull-request data
};

// One row of the table: the state and the lookups going in, then the result, the log lines and the
// project lookups that must come out. An absent expected value means that the extraction returns
// nullopt, not an empty list.
struct FilesCase {
  std::string name;
  std::optional<std::vector<RepoEntry>> repos;  // absent: no repos_pull_request key
  std::map<std::string, std::string> local_dirs;
  std::optional<std::vector<std::string>> expected;
  Lines lines;
  Names asked;  // projects looked up
};
void PrintTo(const FilesCase& c, std::ostream* os) { *os << c.name; }

class PrCommittedFiles : public ::testing::TestWithParam<FilesCase> {};

TEST_P(PrCommittedFiles, JoinsChangedPathsOntoTheRepositoryFolder) {
  const FilesCase& c = GetParam();
  FixTaskState state;
  std::map<const void*, std::vector<std::string>> files_by_pull_request;
  if (c.repos) {
    state::RepoPullRequestDict repos;
    // Counts only the repositories that have a record, so each of those gets its own address as
    // the key of files_by_pull_request.
    int id = 0;
    for (const RepoEntry& repo : *c.repos) {
      data::RepoPullRequestFields fields;
      if (repo.changed_files) {
        fields.pull_request_data = pull_request(id++);
        files_by_pull_request[fields.pull_request_data.get()] = *repo.changed_files;
      }
      repos.set(repo.name, data::RepoPullRequestState(fields));
    }
    state.repos_pull_request = repos;
  }
  // Records each lookup in call order, which shows more than the result does: a repository without
  // changed files must not be looked up at all, so that case expects an empty list.
  Names asked;
  PrCommittedFilesSources sources{
      .project_local_dir = [&](const std::string& name) -> std::optional<std::string> {
        asked.push_back(name);
        auto dir = c.local_dirs.find(name);
        // A name missing from the case's folders plays the project that is not found, as "ghost"
        // does in the table.
        if (dir == c.local_dirs.end()) return std::nullopt;
        return dir->second;
      },
      .changed_files = [&](const data::PullRequestDataPtr& data) { return files_by_pull_request.at(data.get()); }};
  // Attached only once the state is built, so the captured lines come from the extraction alone.
  rirorer::testing::LogCapture capture(kPrCommittedFilesLogger);
  EXPECT_EQ(extract_pr_committed_files(state, sources), c.expected);
  EXPECT_EQ(capture.logged_lines(), c.lines);
  EXPECT_EQ(asked, c.asked);
}

// Short form for the cases where every line has the DEBUG_UI level. Cases that also expect
// warnings spell out each level.
Lines ui(std::initializer_list<std::string> messages) {
  Lines out;
  for (const auto& m : messages) out.push_back({logging::DEBUG_UI, m});
  return out;
}

// Paths are judged by where they lead but returned as joined. Under "/w/shop", "docs/../a.py"
// leads to "/w/shop/a.py" and is returned with its dots, while "a/../../shop2/x" leads to
// "/w/shop2/x" and is dropped although that text also begins with "/w/shop". A leading slash does
// not restart the path: "/etc/hosts" becomes "/w/shop//etc/hosts". Duplicates are kept and
// counted, so "a.ts" twice logs 2. When every path is dropped the count logged is 0 and the result
// is nullopt.
INSTANTIATE_TEST_SUITE_P(
    Table, PrCommittedFiles,
    ::testing::Values(
        FilesCase{"NoReposKey", std::nullopt, {}, std::nullopt, ui({"No PR committed files found in any repo"}), {}},
        FilesCase{"TwoRepositoriesInOrder",
                  std::vector<RepoEntry>{{"shop", std::vector<std::string>{"a.py", "b/c.py"}},
                                         {"web", std::vector<std::string>{"index.ts"}}},
                  {{"shop", "/w/D1"}, {"web", "/w/D2"}},
                  std::vector<std::string>{"/w/D1/a.py", "/w/D1/b/c.py", "/w/D2/index.ts"},
                  ui({"Extracted 2 PR committed files for repo: shop", "Extracted 1 PR committed files for repo: web",
                      "Total PR committed files across all repos: 3"}),
                  {"shop", "web"}},
        FilesCase{"NoChangedFilesOrNoPullRequest",
                  std::vector<RepoEntry>{{"shop", std::vector<std::string>{}}, {"web", std::nullopt}},
                  {{"shop", "/w/D1"}, {"web", "/w/D2"}},
                  std::nullopt,
                  ui({"No PR changed files found for repo: shop", "No PR changed files found for repo: web",
                      "No PR committed files found in any repo"}),
                  {}},
        FilesCase{"UnknownProjectIsSkipped",
                  std::vector<RepoEntry>{{"ghost", std::vector<std::string>{"a.py"}},
                                         {"web", std::vector<std::string>{"a.ts", "a.ts"}}},
                  {{"web", "/w/D2/"}},
                  std::vector<std::string>{"/w/D2//a.ts", "/w/D2//a.ts"},
                  ui({"No project found for repo: ghost, skipping PR committed files",
                      "Extracted 2 PR committed files for repo: web", "Total PR committed files across all repos: 2"}),
                  {"ghost", "web"}},
        FilesCase{"PathsLeavingTheRepositoryAreDropped",
                  std::vector<RepoEntry>{
                      {"shop", std::vector<std::string>{"../../etc/passwd", "docs/../a.py", "/etc/hosts",
                                                        "a/../../shop2/x"}}},
                  {{"shop", "/w/shop"}},
                  std::vector<std::string>{"/w/shop/docs/../a.py", "/w/shop//etc/hosts"},
                  {{logging::WARN_UI, "Skipping PR changed file outside the repository for repo: shop: ../../etc/passwd"},
                   {logging::WARN_UI, "Skipping PR changed file outside the repository for repo: shop: a/../../shop2/x"},
                   {logging::DEBUG_UI, "Extracted 2 PR committed files for repo: shop"},
                   {logging::DEBUG_UI, "Total PR committed files across all repos: 2"}},
                  {"shop"}},
        FilesCase{"RelativeFolderAndNothingLeftInside",
                  std::vector<RepoEntry>{{"shop", std::vector<std::string>{"../other/x.py"}}},
                  {{"shop", "repos/shop"}},
                  std::nullopt,
                  {{logging::WARN_UI, "Skipping PR changed file outside the repository for repo: shop: ../other/x.py"},
                   {logging::DEBUG_UI, "Extracted 0 PR committed files for repo: shop"},
                   {logging::DEBUG_UI, "No PR committed files found in any repo"}},
                  {"shop"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow::node_action
