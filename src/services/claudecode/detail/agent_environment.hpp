#pragma once
// Private to the coding-agent driver (tests may include it): the whole
// environment a fix-bug run gives the agent program.
//
// A copy of this program's environment, taken at the call, without the
// worker's own credentials (git and platform tokens: the agent runs shell and
// web tools on customer text and never pushes or calls the platform; the
// model's credentials stay), plus
//   QUORVELTA_PELVERIN_WORKDIR   the work directory, when one is given
//   AST_GREP_BIN                 the ast-grep program, when one is found
//   PATH                         that program's folder + ":" + PATH (even
//                                when PATH holds it already)
// The process environment itself never changes.
#include <map>
#include <optional>
#include <string>

namespace rirorer::services::claudecode::detail {

std::map<std::string, std::string> build_sdk_env(const std::optional<std::string>& workdir,
                                                 const std::optional<std::string>& ast_grep_bin);

}  // namespace rirorer::services::claudecode::detail
