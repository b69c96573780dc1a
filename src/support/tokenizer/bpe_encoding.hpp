#pragma once
// A byte-level byte-pair encoding of text into model tokens, built from a
// rank file: the ranks of byte sequences (lower merges first) and the
// pattern that cuts a text into pieces before the merging.
//
//   encode(text)     the pattern's matches from left to right; a piece that
//                    is a ranked sequence as a whole is one token, any other
//                    starts as single bytes whose adjacent pair of lowest rank
//                    (the leftmost of equal ones) is merged until no pair is
//                    ranked. Special-token texts ("<|endoftext|>") are plain
//                    text. Ill-formed UTF-8 is read as U+FFFD first.
//   decode(tokens)   the tokens' bytes in order, read as UTF-8 with every
//                    ill-formed sequence (a character the tokens cut) as
//                    U+FFFD; a token without a sequence is a core::KeyError
//
// Rank file: the JavaScript module of the pinned npm package js-tiktoken
// (dist/ranks/<encoding>.js): `export default` an object with the pattern
// "pat_str" and "bpe_ranks", lines of "<label> <first rank> <base64
// sequence>..." whose sequences take consecutive ranks.
//
// An encoding is immutable after loading: any number of threads may use it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::tokenizer {

using Token = std::uint32_t;

class BpeEncoding {
 public:
  // Reads a rank file; a missing file is the file system's error, a file of
  // another form a core::InvalidValueError.
  static BpeEncoding from_rank_file(const std::filesystem::path& path);
  // An encoding from its pattern and its ranked sequences (rank = place in
  // `sequences` + `first_rank`).
  BpeEncoding(std::string_view pattern, const std::vector<std::string>& sequences, Token first_rank = 0);
  ~BpeEncoding();
  BpeEncoding(BpeEncoding&&) noexcept;
  BpeEncoding& operator=(BpeEncoding&&) noexcept;

  std::vector<Token> encode(std::string_view text) const;
  std::string decode(const std::vector<Token>& tokens) const;

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

// The encoding a chat model's name counts with ("gpt-4": "cl100k_base");
// a name without one is a core::KeyError.
std::string encoding_name_for_model(std::string_view model_name);

}  // namespace rirorer::tokenizer
