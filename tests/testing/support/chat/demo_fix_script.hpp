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

}  // namespace rirorer::demo
