/*
 * Redirects an agent's shell commands into a docker container by placing a generated script named
 * "bash" in a fresh temporary folder at the front of PATH. The changed options exist only while
 * the caller's block runs; afterwards the environment is put back and the folder removed, whether
 * the block returned or threw.
 */
#include "services/claudecode/detail/docker_bash_shim.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/core/errors.hpp"
#include "support/logging/file_logger.hpp"

namespace rirorer::services::claudecode::detail {

namespace {

namespace fs = std::filesystem;

constexpr logging::FileLogger<"rirorer.services.claudecode.claude_code_sdk_helper"> docker_bash_shim_logger{};

// The name is pasted unquoted into a shell script, so spaces, quotes and other shell characters
// must be refused. Requiring a letter or digit first also keeps docker from reading the name as an
// option.
bool is_docker_name(const std::string& name) {
  if (name.empty() || !std::isalnum(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-') return false;
  return true;
}

std::string make_private_folder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X characters in place, so the path
  // must be a writable string.
  std::string path = (fs::path(tmp && *tmp ? tmp : "/tmp") / "claude_docker_mock_XXXXXX").string();
  if (!::mkdtemp(path.data())) throw core::OSError(std::string("Cannot create the shim folder: ") + std::strerror(errno));
  return path;
}

void write_script(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Closing before the check flushes the buffer, so a write that fails only then, as on a full
  // disk, is still reported.
  file.close();
  if (!file) throw core::OSError("Cannot write " + path);
  fs::permissions(path, fs::perms(0755));
}

// Uses the error_code overloads because it runs inside catch handlers: a failed removal is logged
// and does not replace the exception being passed on. An empty name means no folder was created.
void remove_folder(const std::string& folder) {
  std::error_code error;
  if (folder.empty() || !fs::exists(folder, error)) return;
  fs::remove_all(folder, error);
  if (error)
    docker_bash_shim_logger().warning("Failed to clean up temporary directory {}: {}", folder, error.message());
  else
    docker_bash_shim_logger().debug("Cleaned up temporary directory: {}", folder);
}

}  // namespace

// Each branch uses exec, so docker replaces the script's process and its exit code reaches the
// agent directly. For example, bash -c "ls -l" becomes docker exec -i NAME /bin/bash -c "ls -l".
std::string mock_bash_script(const std::string& name) {
  return "#!/bin/bash\n"
         "# Mock bash script that redirects to docker container\n"
         "# Container: " + name + "\n"
         "\n"
         "# If no arguments provided, start interactive shell\n"
         "if [ $# -eq 0 ]; then\n"
         "    exec docker exec -it " + name + " /bin/bash\n"
         "fi\n"
         "\n"
         "# If -c flag is provided, execute the command\n"
         "if [ \"$1\" = \"-c\" ]; then\n"
         "    shift\n"
         "    # Combine all remaining arguments as a single command\n"
         "    cmd=\"$*\"\n"
         "    exec docker exec -i " + name + " /bin/bash -c \"$cmd\"\n"
         "fi\n"
         "\n"
         "# For other cases, pass all arguments to docker exec\n"
         "exec docker exec -i " + name + " /bin/bash \"$@\"\n";
}

// The block must finish its use of the options before it returns, since the script is deleted
// right after. An invalid name throws before anything is created or changed.
void mock_bash_for_docker(const std::string& container_name, agent_sdk::ClaudeAgentOptions& options,
                          const std::function<void(const std::string& mock_bash_path)>& block) {
  if (!is_docker_name(container_name))
    throw core::InvalidValueError("Not a docker container name: '" + container_name + "'");
  const auto original_env = options.env;
  // A PATH in the options wins over the process's own. With "/usr/bin" there, the agent gets the
  // shim folder, then ":/usr/bin", so its lookup of bash finds the script first.
  std::string original_path;
  if (auto it = options.env.find("PATH"); it != options.env.end())
    original_path = it->second;
  else if (const char* path = std::getenv("PATH"))
    original_path = path;
  std::string folder;
  // Captures by reference, so it sees the folder name assigned later; if creating the folder
  // fails, the name is still empty and only the environment is restored.
  auto restore = [&] {
    options.env = original_env;
    remove_folder(folder);
  };
  try {
    folder = make_private_folder();
    std::string script = folder + "/bash";
    write_script(script, mock_bash_script(container_name));
    options.env["PATH"] = folder + ":" + original_path;
    docker_bash_shim_logger().info("Mock bash created at {}", script);
    docker_bash_shim_logger().info("Commands will be executed in Docker container: {}", container_name);
    block(script);
  } catch (const std::exception& e) {
    docker_bash_shim_logger().error("Error setting up mock bash: {}", e.what());
    restore();
    // Rethrows the same exception with its type intact, so callers can still tell errors apart.
    throw;
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

}  // namespace rirorer::services::claudecode::detail
