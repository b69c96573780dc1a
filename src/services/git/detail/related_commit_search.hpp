#pragma once
// The text steps of the related-commit search, apart from running git.
// Private to the git service; its tests include this header.
//
// A commit's score, added up in this order on a double:
//   5.0 when git's message search found it for one of the terms;
//   per term: 3.0 when the subject holds it, else 1.5 when the message does;
//   per term: 2.0 when the changed paths, joined by blanks, hold it;
//   5 x the word-set similarity of the message and the search text, when both
//     are longer than 20 characters.
// Holding a term means holding it as a substring, both sides in lower case.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "services/git/related_commit.hpp"

namespace rirorer::services::git {

// The first terms shown in the search's log line, and given to git's message search.
inline constexpr std::size_t SHOWN_SEARCH_TERMS = 5;
inline constexpr std::size_t GREP_SEARCH_TERMS = 10;
// Most characters of a returned patch, before the notice of the cut.
inline constexpr std::size_t RELATED_COMMIT_PATCH_MAX = 15000;
inline constexpr std::string_view PATCH_CUT_NOTICE = "\n\n... [diff truncated for brevity]";
// Weight of a commit's position: the newest of n candidates gets all of it,
// the one at index i gets RECENCY_WEIGHT * (1 - i / n).
inline constexpr double RECENCY_WEIGHT = 3.0;

// The search terms of a free text: the pieces between characters that are
// neither word characters (any script), hyphens nor full stops, in lower
// case, longer than two characters, no stop word, each once, in order.
std::vector<std::string> _extract_search_terms(const std::string& text);

// The Jaccard index of the two texts' sets of lower-case, blank-separated
// words (punctuation stays in the words); 0.0 when either set is empty.
double _text_similarity(const std::string& text1, const std::string& text2);

// The score of one commit record (see the table above).
double _calculate_relevance_score(const std::string& search_text, const std::vector<std::string>& search_terms,
                                  const RelatedCommit& commit_info, bool is_grep_match);

// The patch whole when it has at most `max_size` characters; else its first
// `max_size` characters and PATCH_CUT_NOTICE.
std::string _cut_patch(const std::string& patch, std::size_t max_size);

// A commit record from the trimmed output of
// `git show -s --format=%H%n%h%n%an%n%ae%n%ai%n%s%n%b`; absent when it has
// fewer than six lines (a commit with an empty message). No changed paths yet.
std::optional<RelatedCommit> _commit_from_details(const std::string& details);

}  // namespace rirorer::services::git
