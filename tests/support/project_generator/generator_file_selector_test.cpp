// Our stand-in for the project generator's file selector.
#include "support/project_generator/generator_file_selector.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

namespace rirorer::project_generator {
namespace {

// Two of the five files remain: .env is hidden itself, and the other two lie below directories
// whose names begin with a dot. The empty directory adds no entry. The vectors are compared in
// order, so README.md must come before src/app.js.
TEST(GeneratorFileSelector, CurrentFilesAreTheVisibleRegularFilesRelativeWithSlashes) {
  testing::TempDir project;
  project.write("src/app.js", "");
  project.write("README.md", "");
  project.write(".env", "");
  project.write(".gpteng/file_selection.toml", "");
  project.write("src/.cache/x", "");
  std::filesystem::create_directories(project.path() / "empty");
  const GeneratorFileSelector selector(project.path());
  const std::vector<std::string> expected{"README.md", "src/app.js"};
  EXPECT_EQ(selector.get_current_files(project.path()), expected);
  EXPECT_EQ(selector.ask_for_files(), expected);
}

TEST(GeneratorFileSelector, HeaderTextsAreTomlCommentLines) {
  for (std::string_view text : {GeneratorFileSelector::COMMENT, GeneratorFileSelector::LINTING_STRING}) {
    ASSERT_TRUE(text.ends_with('\n'));
    // Goes from line start to line start. The closing newline asserted above means find always
    // succeeds; otherwise npos + 1 would wrap to 0 and the loop would never end.
    for (std::size_t start = 0; start < text.size(); start = text.find('\n', start) + 1) {
      EXPECT_EQ(text[start], '#') << text;
    }
  }
}

}  // namespace
}  // namespace rirorer::project_generator
