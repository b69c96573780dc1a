#include "services/git/helper/detail/commit_text_similarity.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/core/pytext.hpp"
#include "support/core/text_numbers.hpp"
#include "support/regex/regex.hpp"

namespace rirorer::services::git::helper {

namespace {

// Sorted, for a binary search.
constexpr std::array<std::string_view, 62> SIMILARITY_STOP_WORDS = {
    "a",     "an",    "and",   "are",  "as",    "at",   "be",    "but",  "by",    "for",   "from",  "had",  "has",
    "have",  "he",    "her",   "his",  "how",   "i",    "if",    "in",   "into",  "is",    "it",    "its",  "just",
    "my",    "no",    "nor",   "not",  "of",    "on",   "or",    "our",  "own",   "so",    "some",  "than", "that",
    "the",   "their", "them",  "then", "there", "these", "they", "this", "to",    "too",   "very",  "was",  "we",
    "were",  "what",  "when",  "which", "who",  "will", "with",  "would", "you",  "your"};

static_assert(std::is_sorted(SIMILARITY_STOP_WORDS.begin(), SIMILARITY_STOP_WORDS.end()));

bool is_similarity_stop_word(std::string_view token) {
  return std::binary_search(SIMILARITY_STOP_WORDS.begin(), SIMILARITY_STOP_WORDS.end(), token);
}

// By byte: whether it is "[a-zA-Z_]", and whether it is an ASCII word character.
constexpr auto kTokenStart = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return table;
}();
constexpr auto kAsciiWord = [] {
  std::array<bool, 256> table = kTokenStart;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  return table;
}();

#if defined(__SSE2__)
// A mask of the sixteen bytes at `bytes` (bit k for byte k) that are in
// kTokenStart, or with `digits` in kAsciiWord, found by vector comparisons.
unsigned ascii_word_bytes(const char* bytes, bool digits) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  // Bytes within [low, low + span], unsigned: moved down by low, at most span.
  const auto within = [&](char low, char span) {
    const __m128i moved = _mm_sub_epi8(block, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(moved, _mm_set1_epi8(span)), moved);
  };
  __m128i found = _mm_or_si128(_mm_or_si128(within('a', 25), within('A', 25)), _mm_cmpeq_epi8(block, _mm_set1_epi8('_')));
  if (digits) found = _mm_or_si128(found, within('0', 9));
  return static_cast<unsigned>(_mm_movemask_epi8(found));
}
#endif

// The first byte at or after `at` that starts a token, or the size. Tokens
// and what parts them are short, and a byte-by-byte scan pays a mispredicted
// branch at most of their ends: where SSE2 is there, sixteen bytes are
// classified at once and the place found by their mask.
std::size_t next_token_start(std::string_view text, std::size_t at) {
#if defined(__SSE2__)
  for (; at + 16 <= text.size(); at += 16)
    if (const unsigned found = ascii_word_bytes(text.data() + at, false)) return at + std::countr_zero(found);
#endif
  while (at < text.size() && !kTokenStart[static_cast<unsigned char>(text[at])]) ++at;
  return at;
}

// The end of the run of ASCII word characters at `at`.
std::size_t ascii_word_end(std::string_view text, std::size_t at) {
#if defined(__SSE2__)
  for (; at + 16 <= text.size(); at += 16)
    if (const unsigned other = ~ascii_word_bytes(text.data() + at, true) & 0xFFFFu) return at + std::countr_zero(other);
#endif
  while (at < text.size() && kAsciiWord[static_cast<unsigned char>(text[at])]) ++at;
  return at;
}

// Hands each match of "[a-zA-Z_]\w*" in `lowered` to `emit`, left to right;
// the same matches the pattern finds, without a regular-expression engine.
template <class Emit>
void scan_tokens(std::string_view lowered, Emit&& emit) {
  std::size_t at = 0;
  while (true) {
    // No byte of a character beyond ASCII starts a token.
    at = next_token_start(lowered, at);
    if (at == lowered.size()) return;
    const std::size_t start = at++;
    while (true) {
      at = ascii_word_end(lowered, at);
      if (at == lowered.size() || static_cast<unsigned char>(lowered[at]) < 0x80) break;
      const std::size_t length = core::utf8_character_length(lowered, at);
      if (length == 0 || !is_word_character(lowered.substr(at, length))) break;
      at += length;
    }
    emit(lowered.substr(start, at - start));
  }
}

// Kept tokens: more than one code point (the first is one ASCII byte) and no stop word.
bool keeps_token(std::string_view token) { return token.size() > 1 && !is_similarity_stop_word(token); }

// ln((n + 1) / (df + 1)) + 1 with n = 2.
double similarity_idf(int df) { return std::log(3.0 / static_cast<double>(df + 1)) + 1.0; }

}  // namespace

namespace {

// Whether `pattern` matches the whole of one character. The same few
// characters come back all the time: each is asked of the pattern engine once
// per thread and class (`known`). A character's bytes, at most four, are its key.
bool in_class(const regex::Regex& pattern, std::unordered_map<std::uint32_t, bool>& known,
              std::string_view character) {
  std::uint32_t key = 0;
  std::memcpy(&key, character.data(), std::min<std::size_t>(character.size(), sizeof key));
  auto [it, added] = known.try_emplace(key, false);
  if (added) it->second = pattern.full_match(character).has_value();
  return it->second;
}

}  // namespace

bool is_word_character(std::string_view character) {
  if (character.size() == 1) return kAsciiWord[static_cast<unsigned char>(character[0])];
  static const regex::Regex word(R"([\p{L}\p{N}_])");
  thread_local std::unordered_map<std::uint32_t, bool> known;
  return in_class(word, known, character);
}

bool is_space_character(std::string_view character) {
  static const regex::Regex space(R"(\s)");
  thread_local std::unordered_map<std::uint32_t, bool> known;
  return in_class(space, known, character);
}

std::vector<std::string> _tokenize(std::string_view text) {
  const std::string lowered = core::py_lower(text);
  std::vector<std::string> tokens;
  scan_tokens(lowered, [&](std::string_view token) {
    if (keeps_token(token)) tokens.emplace_back(token);
  });
  return tokens;
}

namespace {

// By token size up to sixteen: which bits of the two head words hold its bytes.
constexpr auto kHeadMasks = [] {
  std::array<std::array<std::uint64_t, 2>, 17> masks{};
  for (std::size_t size = 0; size <= 16; ++size) {
    for (std::size_t byte = 0; byte < size; ++byte) masks[size][byte / 8] |= std::uint64_t{0xFF} << (8 * (byte % 8));
  }
  return masks;
}();

}  // namespace

inline TokenInterner::Head TokenInterner::head_of(std::string_view token, std::size_t readable) {
  Head head{{0, 0}};
  const std::size_t size = std::min(token.size(), sizeof head.words);
  if (std::endian::native == std::endian::little && readable >= sizeof head.words) {
    // One fixed-size read, then the bytes past the token cleared: what
    // copying only the token's bytes gives, without a call or a branch.
    std::memcpy(head.words, token.data(), sizeof head.words);
    head.words[0] &= kHeadMasks[size][0];
    head.words[1] &= kHeadMasks[size][1];
  } else {
    std::memcpy(head.words, token.data(), size);
  }
  return head;
}

inline std::uint64_t TokenInterner::hash_of(const Head& head, std::string_view token) {
  if (token.size() > sizeof head.words) return core::text_bytes_hash(token.data(), token.size());
  // The two words and the size, mixed by MurmurHash3's finalizer.
  std::uint64_t hash = (head.words[0] * 0x9E3779B97F4A7C15ULL) ^ std::rotl(head.words[1] * 0xC2B2AE3D27D4EB4FULL, 31) ^
                       token.size();
  hash = (hash ^ (hash >> 33)) * 0xFF51AFD7ED558CCDULL;
  hash = (hash ^ (hash >> 33)) * 0xC4CEB9FE1A85EC53ULL;
  return hash ^ (hash >> 33);
}

// Small, as it runs once per token: a token met before is found here, and
// only a new one goes to `add`. The table always has a free place.
inline std::uint32_t TokenInterner::id_of(std::string_view token, std::size_t readable) {
  const Head head = head_of(token, readable);
  const std::uint64_t hash = hash_of(head, token);
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  const std::size_t mask = places_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Place& place = places_[at];
    if (place.token == 0) return add(token, head, tag, at);
    if (place.tag != tag) continue;
    const Token& known = tokens_[place.token - 1];
    if (known.size == token.size() && known.head == head &&
        (token.size() <= sizeof head.words || text_of(known).substr(sizeof head.words) == token.substr(sizeof head.words)))
      return known.id;
  }
}

std::uint32_t TokenInterner::add(std::string_view token, const Head& head, std::uint32_t tag, std::size_t at) {
  // A stop word is looked up once and remembered as dropped.
  const std::uint32_t id = is_similarity_stop_word(token) ? kDropped : next_id_++;
  if (id != kDropped) tally_.push_back(0);
  tokens_.push_back({head, static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(token.size()), id});
  texts_.append(token);
  places_[at] = {static_cast<std::uint32_t>(tokens_.size()), tag};
  if (2 * (tokens_.size() + 1) > places_.size()) grow();
  return id;
}

void TokenInterner::grow() {
  places_.assign(std::max<std::size_t>(1024, 2 * places_.size()), Place{});
  const std::size_t mask = places_.size() - 1;
  for (std::size_t k = 0; k < tokens_.size(); ++k) {
    const std::uint64_t hash = hash_of(tokens_[k].head, text_of(tokens_[k]));
    std::size_t at = hash & mask;
    while (places_[at].token != 0) at = (at + 1) & mask;
    places_[at] = {static_cast<std::uint32_t>(k + 1), static_cast<std::uint32_t>(hash >> 32)};
  }
}

TermCounts TokenInterner::count(std::span<const std::string_view> parts) {
  // Lowered into a buffer kept between texts. A blank ends every case
  // context, so the text may be lowered in parts that end with one: a long
  // part is lowered where it stands, short ones (lines, mostly) are first
  // gathered, as lowering each costs more than copying it. Zeros after the
  // lowered text let every token's head be read at once.
  constexpr std::size_t kLongPart = 256;
  lowered_.clear();
  joined_.clear();
  const auto lower_gathered = [&] {
    core::append_py_lower(joined_, lowered_);
    joined_.clear();
  };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined_ += ' ';
    if (parts[i].size() < kLongPart) {
      joined_ += parts[i];
      continue;
    }
    lower_gathered();
    core::append_py_lower(parts[i], lowered_);
  }
  lower_gathered();
  const std::size_t size = lowered_.size();
  lowered_.append(sizeof(Head), '\0');
  const std::string_view lowered(lowered_.data(), size);
  if (places_.empty()) grow();
  scan_tokens(lowered, [&](std::string_view token) {
    if (token.size() < 2) return;
    const std::uint32_t id = id_of(token, lowered_.size() - static_cast<std::size_t>(token.data() - lowered_.data()));
    if (id == kDropped) return;
    if (tally_[id]++ == 0) scratch_.push_back(id);
  });
  std::sort(scratch_.begin(), scratch_.end());
  TermCounts counts;
  counts.terms.reserve(scratch_.size());
  for (const std::uint32_t id : scratch_) {
    counts.terms.emplace_back(id, tally_[id]);
    tally_[id] = 0;
  }
  scratch_.clear();
  return counts;
}

double tfidf_cosine(const TermCounts& a, const TermCounts& b) {
  if (a.empty() || b.empty()) return 0.0;
  static const double shared_idf = similarity_idf(2);
  static const double single_idf = similarity_idf(1);
  double dot = 0.0, norm_a = 0.0, norm_b = 0.0;
  auto ia = a.terms.begin();
  auto ib = b.terms.begin();
  // Both lists are ordered by id: walk them together, as the vocabulary of the two.
  while (ia != a.terms.end() || ib != b.terms.end()) {
    if (ib == b.terms.end() || (ia != a.terms.end() && ia->first < ib->first)) {
      const double wa = ia->second * single_idf;
      norm_a += wa * wa;
      ++ia;
    } else if (ia == a.terms.end() || ib->first < ia->first) {
      const double wb = ib->second * single_idf;
      norm_b += wb * wb;
      ++ib;
    } else {
      const double wa = ia->second * shared_idf;
      const double wb = ib->second * shared_idf;
      dot += wa * wb;
      norm_a += wa * wa;
      norm_b += wb * wb;
      ++ia;
      ++ib;
    }
  }
  const double denom = std::sqrt(norm_a) * std::sqrt(norm_b);
  return denom > 0.0 ? dot / denom : 0.0;
}

double _tfidf_cosine_similarity(std::string_view text_a, std::string_view text_b) {
  TokenInterner interner;
  const TermCounts a = interner.count(text_a);
  if (a.empty()) return 0.0;
  return tfidf_cosine(a, interner.count(text_b));
}

}  // namespace rirorer::services::git::helper
