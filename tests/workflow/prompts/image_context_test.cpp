// The screenshots and page sources section of the agent's context.
#include "workflow/prompts/prompt_helpers.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.hpp"

namespace rirorer::workflow::prompts {
namespace {

using rirorer::testing::TempDir;

struct ImageCase {
  // Used as the suffix of the generated test name.
  const char* name;
  std::optional<std::string> path;         // relative to the temp folder
  std::optional<std::string> page_source;  // likewise
  std::optional<std::string> entry;        // "{dir}" stands for the temp folder
};

class ImageContext : public ::testing::TestWithParam<ImageCase> {};

// The 5 is the length of "{dir}". Each search starts again from the front, so the folder's own
// path must not contain that marker, or the loop would not end.
std::string with_dir(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
    text.replace(at, 5, dir);
  return text;
}

TEST_P(ImageContext, ShowsWhatExists) {
  TempDir dir;
  // The upper-case extension is deliberate: it still has to be taken for an image. shot.log also
  // exists, but must be passed over because of its type.
  dir.write("shot.PNG", "x");
  dir.write("shot.log", "x");
  // Creates the pages folder along with the file, so the same call supplies both the directory and
  // the meta.json that the section points to.
  dir.write("pages/meta.json", "{}");
  // Keeps an absent path absent, rather than turning it into the temp folder itself.
  auto absolute = [&](const std::optional<std::string>& rel) -> std::optional<std::string> {
    if (!rel) return std::nullopt;
    return (dir.path() / *rel).string();
  };
  const data::ScreenshotDetail detail{"Login", "Click save", absolute(GetParam().path), absolute(GetParam().page_source)};
  const auto section = build_image_context(std::vector<data::ScreenshotDetail>{detail});
  // With nothing to show, the result is nullopt and not a lone heading.
  if (!GetParam().entry) {
    EXPECT_EQ(section, std::nullopt);
    return;
  }
  EXPECT_EQ(section, "## Application Screenshot and Page Source Analysis Required\n\n" +
                         with_dir(*GetParam().entry, dir.str()) + "\n");
}

// Starts without a newline because it can open an entry: when the image is gone but its pages
// exist, these lines follow the heading directly. kPageLines is always appended, so it brings its
// own newline.
const std::string kCaseLines = "  - **Test case:** Login\n  - **Failing step:** Click save";
const std::string kPageLines =
    "\n  - **Page source directory:** `{dir}/pages/`\n  - **Start with:** `meta.json` — maps HTML files to their page "
    "URLs";

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageContext,
    ::testing::Values(ImageCase{"image_only", "shot.PNG", std::nullopt, "- `{dir}/shot.PNG`\n" + kCaseLines},
                      ImageCase{"both", "shot.PNG", "pages", "- `{dir}/shot.PNG`\n" + kCaseLines + kPageLines},
                      ImageCase{"missing_image_with_pages", "gone.png", "pages", kCaseLines + kPageLines},
                      ImageCase{"text_file_only", "shot.log", std::nullopt, std::nullopt},
                      ImageCase{"nothing_exists", "gone.png", "nopages", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageContextEntries, FollowOneAnotherAndRelativePathsJoinTheCurrentFolder) {
  TempDir dir;
  dir.write("a.jpg", "x");
  // The working directory belongs to the whole process, so it is saved here and put back right
  // after the build, before any expectation runs.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // Read back from the system instead of taken from dir.path(), since the two spellings can
  // differ, for instance where the temp folder is reached through a symbolic link.
  const std::string cwd = std::filesystem::current_path().string();
  const std::vector<data::ScreenshotDetail> details{{"One", "s1", "a.jpg", std::nullopt},
                                                    {"Skip", "s", "missing.jpg", std::nullopt},
                                                    {"Two", "s2", "./a.jpg", std::nullopt}};
  const auto section = build_image_context(details);
  std::filesystem::current_path(previous);
  // The relative path is appended to the current folder without being normalised, hence
  // "/./a.jpg". The entry whose image is missing leaves no gap between its neighbours.
  EXPECT_EQ(section, "## Application Screenshot and Page Source Analysis Required\n\n- `" + cwd +
                         "/a.jpg`\n  - **Test case:** One\n  - **Failing step:** s1\n- `" + cwd +
                         "/./a.jpg`\n  - **Test case:** Two\n  - **Failing step:** s2\n");
  // No argument and an empty list both give nullopt.
  EXPECT_EQ(build_image_context(), std::nullopt);
  EXPECT_EQ(build_image_context(std::vector<data::ScreenshotDetail>{}), std::nullopt);
}

}  // namespace
}  // namespace rirorer::workflow::prompts
