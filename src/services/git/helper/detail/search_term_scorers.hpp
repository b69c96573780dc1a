#pragma once
// The search-string ranking's building blocks: the search terms of a search
// string, four scorers of one commit and the scaled similarity of its changed
// lines. Private to the related-commit finder; its tests include this header.
//
// Points per successful test, each with one match text in `matches`:
//   message    8  the lowered message contains the lowered search string
//              3  per term found as a whole word (caseless)
//   files      6  per path of a "diff --git a/<path> b/" line that contains the search string
//              2  per path and term contained in it
//   functions  8  per declared identifier equal to the search string, else
//              4  per identifier that contains it; then 2 per term it contains
//   content   10  the lowered diff contains the lowered search string
//              2  per whole-word occurrence of each term
//              5  per code context of the whole search string found (five of them)
// "Contains" compares the fully lower-cased texts; the empty search string is
// contained in every text. Terms and the search string enter patterns escaped.
// A pattern that meets PCRE2's match limit raises core::RuntimeError.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/git/helper/detail/commit_text_similarity.hpp"
#include "support/regex/regex.hpp"

namespace rirorer::services::git::helper {

struct MatchScore {
  std::int64_t score = 0;
  std::vector<std::string> matches;  // one per successful test, in the order the points were added
  bool operator==(const MatchScore&) const = default;
};

// The pieces of the stripped search string between runs of characters that
// are neither word characters nor "-" nor ".", longer than two code points
// and, lowered, none of 18 stop words; in order, case kept, duplicates kept.
std::vector<std::string> _extract_search_terms(std::string_view search_string);

// A search string and its terms with everything the scorers derive from
// them made once: lowered forms and compiled patterns.
class SearchQuery {
 public:
  SearchQuery(std::string search_string, std::vector<std::string> search_terms);

  const std::string& search_string() const { return search_string_; }
  const std::vector<std::string>& terms() const { return terms_; }
  const std::string& lowered_search_string() const { return lowered_search_string_; }
  const std::vector<std::string>& lowered_terms() const { return lowered_terms_; }
  // "\b<term>\b", caseless, per term.
  const std::vector<regex::Regex>& term_word_patterns() const { return term_word_patterns_; }
  // The five code contexts of the whole search string, caseless, in their order.
  const std::vector<regex::Regex>& code_context_patterns() const { return code_context_patterns_; }

 private:
  std::string search_string_;
  std::vector<std::string> terms_;
  std::string lowered_search_string_;
  std::vector<std::string> lowered_terms_;
  std::vector<regex::Regex> term_word_patterns_;
  std::vector<regex::Regex> code_context_patterns_;
};

MatchScore search_in_message(std::string_view commit_message, const SearchQuery& query);
MatchScore search_in_files(std::string_view commit_diff, const SearchQuery& query);
MatchScore search_in_functions(std::string_view commit_diff, const SearchQuery& query);
MatchScore search_in_content(std::string_view commit_diff, const SearchQuery& query);
// 3 x the TF-IDF cosine of the search string (counted as `query_counts` by
// `interner`) and the diff's changed lines; 0 for a blank diff or one
// without changed lines.
double calculate_similarity(const TermCounts& query_counts, TokenInterner& interner, std::string_view commit_diff);

// The same, each from the texts alone.
MatchScore _search_in_message(std::string_view commit_message, std::string_view search_string,
                              const std::vector<std::string>& search_terms);
MatchScore _search_in_files(std::string_view commit_diff, std::string_view search_string,
                            const std::vector<std::string>& search_terms);
MatchScore _search_in_functions(std::string_view commit_diff, std::string_view search_string,
                                const std::vector<std::string>& search_terms);
MatchScore _search_in_content(std::string_view commit_diff, std::string_view search_string,
                              const std::vector<std::string>& search_terms);
double _calculate_similarity(std::string_view search_string, std::string_view commit_diff);

// The changed-line captures "[+-](?![\+\-])(.+)" of a diff, in order, as
// they stand: the rest of each line from its first sign not followed by another.
std::vector<std::string_view> changed_line_captures(std::string_view diff);
// The captures "[+-].*?(?:def |class |function |const |let |var )(\w+)" of a
// diff, sorted, each once: the names declared on its signed lines.
std::vector<std::string_view> declared_identifiers(std::string_view diff);
// The captures "[+-].*?<keyword>\s+(\w+)" of a diff, caseless, in order: the
// names the function scorer reads for a keyword of lower-case ASCII letters.
std::vector<std::string_view> caseless_declaration_names(std::string_view diff, std::string_view keyword);

}  // namespace rirorer::services::git::helper
