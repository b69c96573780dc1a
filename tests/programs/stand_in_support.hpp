#pragma once
// What the stand-in programs built from one source each share: reading a
// setting of their driver, output given in hex, and recording the call they
// received (testing/fake_program.hpp reads the record back).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

extern char** environ;

namespace fake_program {

inline std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The bytes of a text of hexadecimal digit pairs (output that is not UTF-8
// cannot be a JSON string).
inline std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The whole environment as a JSON object.
inline nlohmann::json environment() {
  nlohmann::json env = nlohmann::json::object();
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    const auto eq = text.find('=');
    if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  return env;
}

// Appends `line` with the current folder as "cwd" to the record file named
// by `record_variable` (nothing when it is unset).
inline void record(const char* record_variable, nlohmann::json line) {
  const std::string path = env_or_empty(record_variable);
  if (path.empty()) return;
  line["cwd"] = std::filesystem::current_path().string();
  std::ofstream(path, std::ios::app) << line.dump() << "\n";
}

}  // namespace fake_program
