#pragma once
// The demo's fix of the sample application, as the scripted model makes the
// real agent program carry it out: the demo's model server and the suite's
// end-to-end run of the demo share it.
#include <filesystem>
#include <string>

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

// The sample application's commands as pre-build validation's discovery
// finds them: a syntax check as its build, its import as its test, no CI
// test and no lint. Python writes no byte code, so the checkout stays clean.
inline std::string sample_app_toolchain(const std::string& test_command = "python3 -B -c \"import app\"") {
  return "## sample-app\n"
         "- Build: python3 -B -c \"import ast; ast.parse(open('app.py').read())\"\n"
         "- Lint: none\n"
         "- Test: " + test_command + "\n"
         "- CI-Test: none\n"
         "- Deps-Check: none\n"
         "- Source: app.py, README.md\n"
         "- CI-Source: none\n"
         "- Discovered: yes\n";
}

// The demo model's whole script: in an agent step that may change files the
// agent first checks its own output with the validators' tools (the replies
// file before and after it writes DEMO_REPLY_LINE there, then the
// documentation), then carries out the fix; asked to discover the
// application's commands on the dev-container road, it writes `toolchain` as
// the toolchain file.
inline chat::testing::Responder demo_responder(const std::filesystem::path& workdir,
                                               const std::string& toolchain = sample_app_toolchain()) {
  return chat::testing::toolchain_discovery_responder(
      {(workdir / ".pelverin" / "toolchain.md").string(), toolchain,
       "Recorded the sample application's build and test commands in .pelverin/toolchain.md."},
      chat::testing::validator_checks_responder(
          {(workdir / ".pelverin" / "pr_comments_replies.jsonl").string(), DEMO_REPLY_LINE},
          chat::testing::file_edit_responder(sample_app_fix(workdir))));
}

}  // namespace rirorer::demo
