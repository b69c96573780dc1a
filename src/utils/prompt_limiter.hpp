#pragma once
// Shortens a text to a number of model tokens, keeping its end.
//
//   limit_prompt_size(content, model_name, max_tokens)
//       the text of the last `max_tokens` tokens of `content` in the model's
//       encoding (support/tokenizer): the whole text when it has no more;
//       the cut falls on a token boundary, and a character it splits reads
//       as U+FFFD; a limit of 0 or below gives "". A model without a known
//       encoding is a core::KeyError, whatever the text.
//
// The encoding's rank file is read once, on first use, from
// program_data_dir() / "tokenizer".
#include <string>
#include <string_view>

namespace rirorer::utils {

std::string limit_prompt_size(std::string_view content, std::string_view model_name = "gpt-4", int max_tokens = 500);

// Prints a greeting line on standard output.
void print_test();

}  // namespace rirorer::utils
