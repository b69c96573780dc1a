#pragma once
// One commit of the local history found related to a search text, with what
// its score was made of.
#include <optional>
#include <string>
#include <vector>

namespace rirorer::services::git {

struct CommitAuthor {
  std::string name;
  std::string email;
  std::string time;  // as git prints it (ISO-like, with the offset)
};

struct RelatedCommit {
  std::string sha;
  std::string short_sha;
  std::string message;
  std::string subject;
  CommitAuthor author;
  std::vector<std::string> changed_files;
  std::optional<std::string> diff;  // absent until the patch is read
  double relevance_score = 0.0;
  int recency_rank = 0;
  bool operator==(const RelatedCommit&) const = default;
};

}  // namespace rirorer::services::git
