#include "services/git/related_commit.hpp"

#include "support/core/json_map.hpp"

namespace rirorer::services::git {

const core::JsonFields<CommitAuthor>& CommitAuthor::json_fields() {
  static const auto fields = core::JsonFields<CommitAuthor>("CommitAuthor")
                                 .field("name", &CommitAuthor::name)
                                 .field("email", &CommitAuthor::email)
                                 .field("time", &CommitAuthor::time);
  return fields;
}

const core::JsonFields<RelatedCommit>& RelatedCommit::json_fields() {
  static const auto fields = core::JsonFields<RelatedCommit>("RelatedCommit")
                                 .field("sha", &RelatedCommit::sha)
                                 .field("short_sha", &RelatedCommit::short_sha)
                                 .field("message", &RelatedCommit::message)
                                 .field("subject", &RelatedCommit::subject)
                                 .field("author", &RelatedCommit::author)
                                 .field("changed_files", &RelatedCommit::changed_files)
                                 .field("diff", &RelatedCommit::diff)
                                 .field("relevance_score", &RelatedCommit::relevance_score)
                                 .field("recency_rank", &RelatedCommit::recency_rank);
  return fields;
}

}  // namespace rirorer::services::git
