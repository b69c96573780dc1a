// Loads the YAML file named by its argument with yaml::load and prints
// "loaded", or "refused: " and the error's message (exit status 1): the
// tests of what a document costs run it with its memory bounded.
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/core/errors.hpp"
#include "support/yaml/yaml.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: yaml_load_file <file>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  std::string text(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0).read(text.data(), static_cast<std::streamsize>(text.size()));
  try {
    rirorer::yaml::load(text);
  } catch (const rirorer::core::InvalidValueError& error) {
    std::printf("refused: %s\n", error.what());
    return 1;
  }
  std::printf("loaded\n");
  return 0;
}
