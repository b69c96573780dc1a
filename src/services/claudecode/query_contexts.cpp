/*
 * Wraps a callback in a temporary condition and undoes it on return or on an exception, which
 * travels on to the caller. The prompt scope keeps its state in one local path: empty means no
 * file exists, otherwise the file is removed once the block has ended. The mask scope changes a
 * field of the caller's options object, so the block must start the agent from that same object to
 * see the mask.
 */
#include "services/claudecode/query_contexts.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

#include "support/agent_sdk/errors.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"

namespace rirorer::services::claudecode {

namespace {

namespace fs = std::filesystem;

constexpr logging::FileLogger<"rirorer.services.claudecode.claude_code_sdk_helper"> query_contexts_logger{};

constexpr mode_t kGroupWritableMask = 002;

// The stamp has one-second resolution, so two runs can share it; the unique part added by mkstemps
// keeps their file names apart.
std::string local_stamp(const core::Clock& clock) {
  std::time_t now = std::chrono::system_clock::to_time_t(clock.now());
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return text;
}

// A variable that is set but empty counts as unset, and the next name is tried.
std::string temporary_folder() {
  for (const char* name : {"TMPDIR", "TEMP", "TMP"})
    if (const char* value = std::getenv(name); value && *value) return value;
  return "/tmp";
}

// A new file "<tmp>/<prefix><unique>.txt" holding `text`; its path.
std::string write_prompt_file(const std::string& prefix, const std::string& text) {
  std::string path = (fs::path(temporary_folder()) / (prefix + "XXXXXX.txt")).string();
  // mkstemps overwrites the six X characters inside path itself, so path names the real file
  // afterwards. The 4 is the length of ".txt", which must stay behind the X characters.
  int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) throw core::OSError("Cannot create a temporary prompt file in " + temporary_folder() + ": " +
                                  std::strerror(errno));
  // write may accept only part of the text, so the loop goes on from the count already written.
  std::size_t written = 0;
  while (written < text.size()) {
    auto n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close and unlink may overwrite errno.
      int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw core::OSError("Cannot write the temporary prompt file " + path + ": " + std::strerror(error));
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return path;
}

// The error_code overloads keep file system failures from throwing, which inside a catch block
// would replace the block's own error.
void remove_prompt_file(const std::string& path) {
  std::error_code error;
  if (!fs::exists(path, error)) return;
  if (fs::remove(path, error) || !error) {
    query_contexts_logger().debug("Cleaned up temporary prompt file: {}", path);
    return;
  }
  query_contexts_logger().warning("Failed to clean up temporary file {}: {}", path, error.message());
}

// The creation mask of this process, read without changing it.
std::optional<mode_t> current_mask() {
  // The umask call can only report the mask by setting a new one, which would briefly affect other
  // threads. The field is octal text after the six characters of "Umask:".
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return std::nullopt;
}

}  // namespace

void large_prompt_context_manager(const std::string& prompt, const core::Clock& clock,
                                  const std::function<void(const std::string& modified_prompt)>& block) {
  std::string path;
  try {
    // The size is in bytes: 131072 * 8 / 10 truncates to 104857, so that length is still passed
    // directly and 104858 goes to a file.
    if (prompt.size() <= ARG_STRLEN_THRESHOLD) {
      block(prompt);
    } else {
      query_contexts_logger().info(
          "Prompt is large ({} chars), using file-based approach to prevent argument list too long error",
          core::code_point_count(prompt));
      path = write_prompt_file("ai_prompt_" + local_stamp(clock) + "_", prompt);
      query_contexts_logger().debug("Created temporary prompt file: {}", path);
      block("Please read and process the content from the file: " + path +
            "\n\nThe file contains the actual prompt/instructions that need to be processed. Please read the entire "
            "file content and follow the instructions provided in it.");
    }
  } catch (const std::exception& e) {
    query_contexts_logger().error("Error in large_prompt_context_manager: {}", e.what());
    if (!path.empty()) remove_prompt_file(path);
    throw;
  } catch (...) {
    if (!path.empty()) remove_prompt_file(path);
    throw;
  }
  if (!path.empty()) remove_prompt_file(path);
}

void unmask_context(agent_sdk::ClaudeAgentOptions& options, const std::function<void()>& block) {
  auto previous = options.file_mode_mask;
  // Used for the log alone; where the mask cannot be read, the line is left out.
  if (auto mask = current_mask()) query_contexts_logger().debug("Current umask set to: 0o{:o}", *mask);
  query_contexts_logger().debug("Setting umask to 002 (group writable)");
  options.file_mode_mask = kGroupWritableMask;
  try {
    block();
  } catch (...) {
    query_contexts_logger().debug("Restoring original umask");
    options.file_mode_mask = previous;
    throw;
  }
  query_contexts_logger().debug("Restoring original umask");
  options.file_mode_mask = previous;
}

void empty_context_manager(const std::function<void()>& block) { block(); }

}  // namespace rirorer::services::claudecode
