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
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rirorer::services::git::helper {

std::vector<std::string> _tokenize(std::string_view text);
// Whether one character (its UTF-8 bytes, at most four) is a word character
// of the finder's patterns: a letter or digit of any script, or "_".
bool is_word_character(std::string_view character);
// Whether it is white space to those patterns (\s: blanks, line ends and the
// spaces and separators of Unicode).
bool is_space_character(std::string_view character);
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
  TermCounts count(std::string_view text) { return count(std::span(&text, 1)); }
  // The counts of the parts joined by blanks, without joining them.
  TermCounts count(std::span<const std::string_view> parts);

 private:
  static constexpr std::uint32_t kDropped = UINT32_MAX;  // the id of a stop word
  // A token's first sixteen bytes as two words, zeros past its end: most
  // tokens are shorter, so the words alone hash and compare them.
  struct Head {
    std::uint64_t words[2];
    bool operator==(const Head&) const = default;
  };
  // A distinct token: its head, its bytes in texts_ and its id.
  struct Token {
    Head head;
    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t id;
  };
  // A place of the open-addressed table: a token's index in tokens_ + 1 (0
  // for a free place) and the upper half of its hash, compared first.
  struct Place {
    std::uint32_t token = 0;
    std::uint32_t tag = 0;
  };
  // `readable`: how many bytes from the token's start may be read.
  static Head head_of(std::string_view token, std::size_t readable);
  static std::uint64_t hash_of(const Head& head, std::string_view token);
  std::uint32_t id_of(std::string_view token, std::size_t readable);
  // Puts a new token at the free place `at` of the table.
  std::uint32_t add(std::string_view token, const Head& head, std::uint32_t tag, std::size_t at);
  std::string_view text_of(const Token& token) const { return std::string_view(texts_).substr(token.offset, token.size); }
  void grow();

  std::vector<Token> tokens_;  // every distinct token met, stop words included
  std::string texts_;          // their bytes, one after the other, close together for the compares
  std::vector<Place> places_;  // a power of two, at most half full
  std::uint32_t next_id_ = 0;
  std::vector<std::uint32_t> tally_;    // by id: the current text's count, 0 between texts
  std::vector<std::uint32_t> scratch_;  // the ids the current text counts, once each
  std::string joined_;                  // short parts of the current text, gathered
  std::string lowered_;                 // the current text, lowered
};

double tfidf_cosine(const TermCounts& a, const TermCounts& b);

}  // namespace rirorer::services::git::helper
