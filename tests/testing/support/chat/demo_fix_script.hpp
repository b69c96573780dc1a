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

// The demo model's whole script: in an agent step that may change files the
// agent first checks its own output with the validators' tools (an empty
// replies file, the demo task having no review comments), then carries out
// the fix.
inline chat::testing::Responder demo_responder(const std::filesystem::path& workdir) {
  return chat::testing::validator_checks_responder(
      {(workdir / ".pelverin" / "pr_comments_replies.jsonl").string(), ""},
      chat::testing::file_edit_responder(sample_app_fix(workdir)));
}

}  // namespace rirorer::demo
