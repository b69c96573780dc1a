// The related-commit finder's three rankings over a history held in memory:
// reads one input file, writes the rankings and, apart, the median time of
// each ranking over several runs. scripts/bench.sh runs it beside
// reference/related_commits.py on the same input and compares both.
//
//   related_commits_bench <input.json> <results.json> <timings.json> [runs]
//
// Input: {"repo", "branch", "commits": [{"sha", "message", "files":
// [{"filename", "status", "patch"}]}], "diff", "phrase", "search_string",
// "modes": [...]}, commits newest first.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_program.hpp"
#include "median_time.hpp"
#include "services/git/helper/github_commit_api_finder.hpp"
#include "services/git/helper/github_commit_reader.hpp"
#include "support/core/json_value.hpp"

namespace {

using Json = rirorer::core::Json;
using namespace rirorer::services::git::helper;

// The history as the host would serve it, without a network.
class HistoryReader final : public GithubCommitReader {
 public:
  // The index is built from the member commits_, not from the parameter, which has already been
  // moved from by then.
  HistoryReader(std::string branch, std::vector<CommitRecord> commits)
      : branch_(std::move(branch)), commits_(std::move(commits)) {
    // Maps each sha to its position in commits_. If a sha occurs twice, say at positions 0 and 3,
    // the later position wins, so get_commit returns the record at 3 for both visits.
    for (std::size_t i = 0; i < commits_.size(); ++i) index_[commits_[i].sha] = i;
  }
  RepositoryRecord get_repository(const std::string&) override { return {branch_}; }
  // Repository and branch are ignored: the stored order is the visiting order, so the input must
  // already be newest first. A visitor that returns false ends the walk at once.
  void for_each_commit(const std::string&, const std::string&,
                       const std::function<bool(const std::string&)>& visit) override {
    for (const CommitRecord& commit : commits_)
      if (!visit(commit.sha)) return;
  }
  // Returns a copy, so a caller cannot alter the history that later runs and rankings read. An
  // unknown sha throws std::out_of_range.
  CommitRecord get_commit(const std::string&, const std::string& sha) override { return commits_.at(index_.at(sha)); }
  std::optional<PullRequestRecord> first_pull_request(const std::string&, const std::string&) override {
    return std::nullopt;
  }

 private:
  std::string branch_;
  std::vector<CommitRecord> commits_;
  std::map<std::string, std::size_t> index_;
};

// Null and any other non-string value become nullopt, while an empty string stays a present, empty
// text.
std::optional<std::string> optional_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

// A commit must have sha and files, and a file its filename, or at() throws; message, status and
// patch may be absent or null. Input order is kept, since the reader walks it as it stands.
std::vector<CommitRecord> read_commits(const Json& list) {
  std::vector<CommitRecord> commits;
  for (const Json& item : list) {
    CommitRecord commit{.sha = item.at("sha"), .message = optional_text(item.value("message", Json()))};
    for (const Json& file : item.at("files"))
      commit.files.push_back({file.at("filename"), optional_text(file.value("status", Json())),
                              optional_text(file.value("patch", Json()))});
    commits.push_back(std::move(commit));
  }
  return commits;
}

// The list keeps the order of the matches, so a comparison covers the ranking as well as the
// scores.
Json diff_results(const std::vector<DiffCommitMatch>& matches) {
  Json list = Json::array();
  for (const auto& m : matches)
    list.push_back({{"sha", m.commit.sha},
                    {"score", m.relevance_score},
                    {"matching_files", m.matching_files},
                    {"matching_functions", m.matching_functions}});
  return list;
}

Json text_results(const std::vector<SimilarCommit>& matches) {
  Json list = Json::array();
  for (const auto& m : matches) list.push_back({{"sha", m.commit.sha}, {"score", m.similarity_score}});
  return list;
}

Json string_results(const std::vector<StringCommitMatch>& matches) {
  Json list = Json::array();
  for (const auto& m : matches)
    list.push_back({{"sha", m.commit.sha},
                    {"score", m.relevance_score},
                    {"content_matches", m.match_details.content_matches},
                    {"message_matches", m.match_details.message_matches},
                    {"file_matches", m.match_details.file_matches},
                    {"function_matches", m.match_details.function_matches},
                    {"search_terms_found", m.search_terms_found}});
  return list;
}

// The commits are read into one reader before any timing starts, and all the rankings share it.
void rank_history(const Json& input, int runs, Json& results, Json& timings) {
  const std::string repo = input.at("repo");
  const std::string branch = input.at("branch");
  HistoryReader reader(branch, read_commits(input.at("commits")));
  // Every commit that scores is kept, so that whole rankings are compared.
  const int all = static_cast<int>(input.at("commits").size());

  // Each ranking turns its matches into JSON inside the timed call, so that conversion counts
  // towards the median. The same name keys the result and its time.
  auto record = [&](const std::string& name, const std::function<Json()>& ranking) {
    auto [ranked, ms] = rirorer::bench::median_time(runs, ranking);
    results[name] = std::move(ranked);
    timings[name] = ms;
  };
  record("diff", [&] { return diff_results(find_commits_by_diff(reader, input.at("diff"), repo, branch, all)); });
  record("text", [&] { return text_results(search_related_commits(reader, repo, input.at("phrase"), branch, all)); });
  // Each mode gets a row of its own: a mode "x" is stored as "string x". A repeated mode
  // overwrites its earlier row.
  for (const Json& mode : input.at("modes")) {
    record("string " + mode.get<std::string>(), [&] {
      return string_results(find_commits_by_string(reader, input.at("search_string"), repo, branch, all, mode));
    });
  }
}

}  // namespace

// An exception in rank_history ends the program with status 1 before either output file is
// written.
int main(int argc, char** argv) {
  return rirorer::bench::run_bench_program("related_commits_bench", argc, argv, rank_history);
}
