/*
 * Turns text into tokens and back through two tables filled together, one from byte sequence to
 * rank and one from rank to byte sequence. Loading cuts a JSON object out of the rank file,
 * decodes its base64 rank lines and adds each sequence at its rank. Encoding repairs the UTF-8,
 * lets the pattern cut the text and merges each piece on its own; decoding joins the stored bytes
 * and repairs them at the end. The tables are filled before an encoding is handed out and only
 * read afterwards.
 */
#include "support/tokenizer/bpe_encoding.hpp"

#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <queue>
#include <tuple>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/regex/regex.hpp"

namespace rirorer::tokenizer {
namespace {

// The models whose encodings the system counts with.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kModelEncodings{{{"gpt-4", "cl100k_base"}}};

// Together with std::equal_to<> this lets the rank map be searched by string_view, so looking up a
// candidate pair builds no std::string.
struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

std::optional<std::uint8_t> base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return std::nullopt;
}

// Padding ends the text, and leftover bits short of a byte are dropped: "QUI=" holds 18 bits, of
// which 16 become "AB" and 2 are discarded.
std::string decode_base64(std::string_view text) {
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const std::optional<std::uint8_t> value = base64_value(c);
    if (!value) throw core::InvalidValueError("Invalid base64 in the rank file: " + std::string(text));
    bits = (bits << 6) | *value;
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

// The sequences of the rank lines, each at its rank.
std::vector<std::pair<Token, std::string>> parse_rank_lines(std::string_view ranks) {
  std::vector<std::pair<Token, std::string>> sequences;
  std::size_t line_start = 0;
  while (line_start < ranks.size()) {
    std::size_t line_end = ranks.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = ranks.size();
    const std::vector<std::string> fields = core::py_split(ranks.substr(line_start, line_end - line_start));
    line_start = line_end + 1;
    if (fields.empty()) continue;
    const std::optional<long long> first = fields.size() >= 2 ? core::py_int(fields[1]) : std::nullopt;
    if (!first || *first < 0) throw core::InvalidValueError("Invalid rank line in the rank file");
    // Field 0 is a label that is not read and field 1 the first rank: "x 5 YQ== Yg==" puts "a" at
    // 5 and "b" at 6.
    for (std::size_t k = 2; k < fields.size(); ++k)
      sequences.emplace_back(static_cast<Token>(*first + static_cast<long long>(k - 2)), decode_base64(fields[k]));
  }
  return sequences;
}

}  // namespace

struct BpeEncoding::Tables {
  explicit Tables(std::string_view pattern) : splitter(pattern) {}

  void add(Token rank, std::string sequence) {
    if (decoder.size() <= rank) decoder.resize(rank + 1);
    decoder[rank] = sequence;
    has_sequence.resize(decoder.size(), false);
    has_sequence[rank] = true;
    // Moved last, after decoder has taken its copy. A sequence added twice encodes to its latest
    // rank, while both ranks decode to it.
    ranks.insert_or_assign(std::move(sequence), rank);
  }

  std::optional<Token> rank_of(std::string_view bytes) const {
    auto found = ranks.find(bytes);
    if (found == ranks.end()) return std::nullopt;
    return found->second;
  }

  void encode_piece(std::string_view piece, std::vector<Token>& out) const;

  regex::Regex splitter;
  std::unordered_map<std::string, Token, TransparentHash, std::equal_to<>> ranks;
  std::vector<std::string> decoder;
  // Tells a rank that was added from a gap between ranks, which decoder holds as an empty string.
  std::vector<bool> has_sequence;
};

// Merges the piece's bytes pair by pair, lowest rank first (the leftmost of
// equal ranks), over a linked list of parts and a queue of candidate pairs
// in which pairs that a merge has changed are skipped when they come up.
void BpeEncoding::Tables::encode_piece(std::string_view piece, std::vector<Token>& out) const {
  if (const std::optional<Token> whole = rank_of(piece)) {
    out.push_back(*whole);
    return;
  }
  const std::size_t n = piece.size();
  // A part is named by the index of its first byte; n means "no neighbour" at either end of the
  // list.
  std::vector<std::size_t> end(n), next(n), prev(n);
  std::vector<bool> alive(n, true);
  for (std::size_t i = 0; i < n; ++i) {
    end[i] = i + 1;
    next[i] = i + 1;
    prev[i] = i == 0 ? n : i - 1;
  }
  // (rank, start of the left part, end of the pair when it was queued)
  using Candidate = std::tuple<Token, std::size_t, std::size_t>;
  // std::greater puts the smallest tuple on top: lowest rank first, then the smallest start, which
  // gives the leftmost of equal ranks.
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
  auto offer = [&](std::size_t left) {
    if (left >= n || next[left] >= n) return;
    const std::size_t pair_end = end[next[left]];
    if (const std::optional<Token> rank = rank_of(piece.substr(left, pair_end - left)))
      queue.emplace(*rank, left, pair_end);
  };
  for (std::size_t i = 0; i + 1 < n; ++i) offer(i);
  // With "ab" at 4, "bc" at 5, "cd" at 6 and nothing longer ranked, "abcd" first merges "ab"; "bc"
  // is then skipped because its left part is gone, and "cd" merges, giving 4, 6.
  while (!queue.empty()) {
    const auto [rank, left, pair_end] = queue.top();
    queue.pop();
    // A pair with the same start and end still covers the same bytes, so its queued rank holds;
    // any other is stale.
    if (!alive[left] || next[left] >= n || end[next[left]] != pair_end) continue;
    const std::size_t right = next[left];
    alive[right] = false;
    end[left] = end[right];
    next[left] = next[right];
    if (next[left] < n) prev[next[left]] = left;
    // The grown part forms new pairs with both neighbours, and these are the only pairs the merge
    // created.
    offer(left);
    if (prev[left] < n) offer(prev[left]);
  }
  for (std::size_t i = 0; i < n; i = next[i]) {
    const std::optional<Token> rank = rank_of(piece.substr(i, end[i] - i));
    // A merged part was ranked when it was queued, so only a single byte never merged can fail
    // here.
    if (!rank) throw core::InvalidValueError("The encoding has no rank for a byte of the text");
    out.push_back(*rank);
  }
}

BpeEncoding BpeEncoding::from_rank_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) core::throw_os_error(errno, "Cannot read the rank file " + path.string());
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t open = text.find('{');
  const std::size_t close = text.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close < open)
    throw core::InvalidValueError("Not a rank file: " + path.string());
  // With exceptions off, malformed JSON gives a discarded value, which is no object and so fails
  // the check below.
  const nlohmann::json module = nlohmann::json::parse(text.substr(open, close - open + 1), nullptr, false);
  if (!module.is_object() || !module.contains("pat_str") || !module.contains("bpe_ranks") ||
      !module["pat_str"].is_string() || !module["bpe_ranks"].is_string())
    throw core::InvalidValueError("Not a rank file: " + path.string());
  BpeEncoding encoding(module["pat_str"].get<std::string>(), {});
  for (auto& [rank, sequence] : parse_rank_lines(module["bpe_ranks"].get<std::string>()))
    encoding.tables_->add(rank, std::move(sequence));
  return encoding;
}

BpeEncoding::BpeEncoding(std::string_view pattern, const std::vector<std::string>& sequences, Token first_rank)
    : tables_(std::make_unique<Tables>(pattern)) {
  for (std::size_t k = 0; k < sequences.size(); ++k) tables_->add(first_rank + static_cast<Token>(k), sequences[k]);
}

// Defaulted here, where Tables is complete, as unique_ptr needs to delete it. A moved-from
// encoding has no tables and may only be assigned to or destroyed.
BpeEncoding::~BpeEncoding() = default;
BpeEncoding::BpeEncoding(BpeEncoding&&) noexcept = default;
BpeEncoding& BpeEncoding::operator=(BpeEncoding&&) noexcept = default;

std::vector<Token> BpeEncoding::encode(std::string_view text) const {
  const std::string valid = core::is_valid_utf8(text) ? std::string(text) : core::replace_invalid_utf8(text);
  std::vector<Token> tokens;
  tables_->splitter.for_each_match(valid, [&](const regex::Match& match) {
    tables_->encode_piece(match.group(), tokens);
  });
  return tokens;
}

std::string BpeEncoding::decode(const std::vector<Token>& tokens) const {
  std::string bytes;
  for (Token token : tokens) {
    if (token >= tables_->decoder.size() || !tables_->has_sequence[token])
      throw core::KeyError("No such token: " + std::to_string(token));
    bytes += tables_->decoder[token];
  }
  // Repaired after joining, because tokens may split a character: E2 82 and AC are "€" only
  // together.
  return core::replace_invalid_utf8(bytes);
}

// Names are compared whole, so a longer name that starts with "gpt-4" is not found.
std::string encoding_name_for_model(std::string_view model_name) {
  for (const auto& [model, encoding] : kModelEncodings) {
    if (model == model_name) return std::string(encoding);
  }
  throw core::KeyError("No token encoding is known for the model " + core::py_repr(model_name));
}

}  // namespace rirorer::tokenizer
