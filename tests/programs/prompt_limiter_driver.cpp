// Prints, for each text file, one JSON line: its cl100k_base token ids and
// its cuts by the prompt limiter at a few limits:
// prompt_limiter_driver TEXT... -> {"tokens": [...], "cuts": {"1": ..., ...}}
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "support/core/json_value.hpp"
#include "support/tokenizer/bpe_encoding.hpp"
#include "utils/program_location.hpp"
#include "utils/prompt_limiter.hpp"

int main(int argc, char** argv) {
  try {
    const auto encoding = rirorer::tokenizer::BpeEncoding::from_rank_file(rirorer::utils::program_data_dir() /
                                                                          "tokenizer" / "cl100k_base.js");
    for (int i = 1; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      rirorer::core::Json answer{{"tokens", encoding.encode(text)}, {"cuts", rirorer::core::Json::object()}};
      for (int limit : {1, 2, 3, 7, 500})
        answer["cuts"][std::to_string(limit)] = rirorer::utils::limit_prompt_size(text, "gpt-4", limit);
      std::cout << answer.dump() << "\n";
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
