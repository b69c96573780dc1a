#pragma once
// Private to the compose service matching (tests may include it).
#include <string_view>

namespace rirorer::services::devcontainer::detail {

// Whether a COPY or ADD line of `content` names `repo_name` as a source:
// "backend", "./backend", "backend/" and "./backend/" count; lines copying
// from another stage ("--from=") and lines with a single word after the
// instruction do not; options ("--chown=...") are skipped; the destination
// (last word) is never looked at. Continuation lines are not joined.
bool dockerfile_copies_repo(std::string_view content, std::string_view repo_name);

}  // namespace rirorer::services::devcontainer::detail
