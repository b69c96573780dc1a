// The tool-call trial: a chat model asked to change a sample page applies its
// unified diff through the tool apply_file_changes, in tmp/test_apply_changes
// below the current folder. Built for trials by hand, not installed.
#include <exception>
#include <iostream>
#include <memory>

#include "ai_v2/ai_tools/ai_apply_diff_changes.hpp"
#include "support/core/errors.hpp"
#include "support/http/curl_http_client.hpp"

int main() {
  try {
    rirorer::ai_v2::ai_tools::apply_changes(std::make_shared<rirorer::http::CurlHttpClient>(), std::cout);
    return 0;
  } catch (const rirorer::core::Error& error) {
    std::cout.flush();
    std::cerr << error.kind() << ": " << error.what() << "\n";
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "Error: " << error.what() << "\n";
  }
  return 1;
}
