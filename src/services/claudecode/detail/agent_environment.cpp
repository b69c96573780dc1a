/*
 * Builds the environment map for an agent run by starting from a filtered copy and layering the
 * optional work folder and ast-grep entries on top, so later entries replace inherited ones of the
 * same name.
 */
#include "services/claudecode/detail/agent_environment.hpp"

#include "services/claudecode/ast_grep_env.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/worker_credentials.hpp"

namespace rirorer::services::claudecode::detail {

namespace {

constexpr logging::FileLogger<"rirorer.services.claudecode.claude_code_sdk_helper"> agent_environment_logger{};

}  // namespace

std::map<std::string, std::string> build_sdk_env(const std::optional<std::string>& workdir,
                                                 const std::optional<std::string>& ast_grep_bin) {
  auto env = utils::environment_without_credentials(utils::RegisteredSecrets::Keep);
  if (core::has_text(workdir)) env["QUORVELTA_PELVERIN_WORKDIR"] = *workdir;
  if (core::has_text(ast_grep_bin)) {
    env["AST_GREP_BIN"] = *ast_grep_bin;
    // When PATH is missing, operator[] creates it empty and agent_search_path receives "". With
    // "/opt/ag/ast-grep" and "/usr/bin" the result is "/opt/ag:/usr/bin".
    env["PATH"] = agent_search_path(ast_grep_bin, env["PATH"]);
    agent_environment_logger().debug("Embedded ast-grep resolved to {}", *ast_grep_bin);
  } else {
    agent_environment_logger().debug(
        "ast-grep not found on PATH or in the program's installation; AST_GREP_BIN will not be set");
  }
  return env;
}

}  // namespace rirorer::services::claudecode::detail
