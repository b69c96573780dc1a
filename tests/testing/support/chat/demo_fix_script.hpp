#pragma once
// The demo's fix of the sample application, as the scripted model makes the
// real agent program carry it out: the demo's model server and the suite's
// end-to-end run of the demo share it.
#include <filesystem>

#include "testing/support/chat/file_edit_script.hpp"

namespace rirorer::demo {

// The application's checkout inside the worker's work directory.
inline std::filesystem::path sample_app_checkout(const std::filesystem::path& workdir) {
  return workdir / "sample-app";
}

inline chat::testing::FileEditScript sample_app_fix(const std::filesystem::path& workdir) {
  return {(sample_app_checkout(workdir) / "app.py").string(), "\"visitor\"", "\"name\"",
          "The greeting read the query parameter \"visitor\", but the page sends \"name\"; app.py now reads "
          "\"name\", so /greet?name=Ada answers \"Hello, Ada\"."};
}

// The one line of the replies file the agent writes: a well-formed reply
// left "pending", which the workflow never posts (the demo task has no
// review comments to answer).
inline constexpr const char* DEMO_REPLY_LINE =
    R"({"comment_id": 1, "repo_name": "sample-app", "reply_type": "pending", "message": ""})"
    "\n";

// The demo model's whole script: in an agent step that may change files the
// agent first checks its own output with the validators' tools (the replies
// file before and after it writes DEMO_REPLY_LINE there, then the
// documentation), then carries out the fix.
inline chat::testing::Responder demo_responder(const std::filesystem::path& workdir) {
  return chat::testing::validator_checks_responder(
      {(workdir / ".pelverin" / "pr_comments_replies.jsonl").string(), DEMO_REPLY_LINE},
      chat::testing::file_edit_responder(sample_app_fix(workdir)));
}

}  // namespace rirorer::demo
