#pragma once
// The related-commit finder's one measure of textual likeness: word tokens
// and the TF-IDF cosine of two texts that are themselves the whole corpus.
// Private to the finder; its tests include this header.
//
// A token is a run that begins with an ASCII letter or "_" and goes on with
// word characters (letters and digits of any script, "_"), found left to
// right in the fully lower-cased text; tokens of one code point and the 62
// English stop words are dropped. With n = 2 texts, a term's weight in a
// text is its count there times ln(3 / (df + 1)) + 1, and the similarity is
// dot / (sqrt(norm_a) * sqrt(norm_b)), 0.0 when either text has no token.
//
//   _tokenize("Handle 2FA in Über-Client_v2: e.g. x=1")  -> handle, fa, ber, client_v2
//   _tfidf_cosine_similarity("Fix the login timeout", "login page timeout fix")  -> 0.7765...
//
// For many comparisons against one text, TokenInterner counts each text once
// by interned token id and tfidf_cosine compares two counts; the result is
// that of _tfidf_cosine_similarity up to the rounding of the sums.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rirorer::services::git::helper {

std::vector<std::string> _tokenize(std::string_view text);
double _tfidf_cosine_similarity(std::string_view text_a, std::string_view text_b);

// The tokens of one text as (token id, count) pairs, ordered by id.
struct TermCounts {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> terms;
  bool empty() const { return terms.empty(); }
};

// Gives each distinct token an id for as long as it lives; one interner
// serves the texts of one search.
class TokenInterner {
 public:
  TermCounts count(std::string_view text);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  static constexpr std::uint32_t kDropped = UINT32_MAX;  // the id of a stop word
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> ids_;
  std::uint32_t next_id_ = 0;
  std::vector<std::uint32_t> tally_;    // by id: the current text's count, 0 between texts
  std::vector<std::uint32_t> scratch_;  // the ids the current text counts, once each
};

double tfidf_cosine(const TermCounts& a, const TermCounts& b);

}  // namespace rirorer::services::git::helper
