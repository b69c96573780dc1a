#pragma once
// One commit of the local history found related to a search text, with what
// its score was made of. Its JSON form (core::to_dict) has the keys "sha",
// "short_sha", "message", "subject", "author" ("name", "email", "time"),
// "changed_files", "diff", "relevance_score" and "recency_rank", in that order.
#include <optional>
#include <string>
#include <vector>

#include "support/core/json_fwd.hpp"

namespace rirorer::services::git {

struct CommitAuthor {
  std::string name;
  std::string email;
  std::string time;  // as git prints it (ISO-like, with the offset)
  bool operator==(const CommitAuthor&) const = default;
  static const core::JsonFields<CommitAuthor>& json_fields();
};

struct RelatedCommit {
  std::string sha;
  std::string short_sha;
  // The subject, or the subject, an empty line and the body when there is one.
  std::string message;
  std::string subject;
  CommitAuthor author;
  std::vector<std::string> changed_files;
  std::optional<std::string> diff;  // absent until the patch is read; text in every returned record
  double relevance_score = 0.0;
  int recency_rank = 0;  // 1 for the newest commit searched
  bool operator==(const RelatedCommit&) const = default;
  static const core::JsonFields<RelatedCommit>& json_fields();
};

}  // namespace rirorer::services::git
