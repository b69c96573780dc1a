#pragma once
// Steps of the context collectors that no graph calls yet, reached directly
// by their tests.
#include <string>
#include <vector>

#include "support/core/json_fwd.hpp"

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action::detail {

// The text of related-commit records (JSON objects), one block per record:
// its short_sha and message and, when the record has the key pr_title, the
// pull request's pr_number and pr_title, then the first 300 characters each
// of pr_description and of diff. The text's first 1000 characters are
// logged at DEBUG_UI, or a line that none were found. A record without a key
// it reads is a core::KeyError; a pr_description or diff that is no string a
// core::InvalidValueError.
std::string related_commits_text(const std::vector<core::Json>& records);

// The related commits of `changes_diff`: every project's repository asked in
// project order (each on its main branch, five at most), as one text.
std::string _get_related_commits_by_diff(const customer_project_manager::CustomerProjectsManager& projects,
                                         const std::string& changes_diff);

}  // namespace rirorer::workflow::node_action::detail
