#include "workflow/prompts/prompt_helpers.hpp"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include <cctype>

namespace rirorer::workflow::prompts {
namespace {

namespace fs = std::filesystem;

// File-name extensions registered for image/ media types.
constexpr std::string_view IMAGE_EXTENSIONS[] = {
    ".avif", ".bmp", ".gif", ".heic", ".heif", ".ico", ".ief", ".jpe", ".jpeg", ".jpg", ".pbm", ".pgm",
    ".png",  ".pnm", ".ppm", ".ras",  ".rgb",  ".svg", ".tif", ".tiff", ".webp", ".xbm", ".xpm", ".xwd",
};

bool named_as_image(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(std::begin(IMAGE_EXTENSIONS), std::end(IMAGE_EXTENSIONS), extension) != std::end(IMAGE_EXTENSIONS);
}

std::string absolute_form(const std::string& path) {
  const fs::path given(path);
  return (given.is_absolute() ? given : fs::current_path() / given).string();
}

bool exists(const std::optional<std::string>& path) {
  std::error_code error;
  return path && !path->empty() && fs::exists(*path, error);
}

std::optional<std::string> entry_of(const data::ScreenshotDetail& detail) {
  std::optional<std::string> image_line;
  if (exists(detail.path) && named_as_image(*detail.path)) image_line = "- `" + absolute_form(*detail.path) + "`";
  const bool has_page_source = exists(detail.page_source_dir);
  if (!image_line && !has_page_source) return std::nullopt;
  std::string entry;
  if (image_line) entry += *image_line + "\n";
  entry += "  - **Test case:** " + detail.test_case_name + "\n";
  entry += "  - **Failing step:** " + detail.failing_step_description;
  if (has_page_source) {
    entry += "\n  - **Page source directory:** `" + absolute_form(*detail.page_source_dir) + "/`";
    entry += "\n  - **Start with:** `meta.json` — maps HTML files to their page URLs";
  }
  return entry;
}

}  // namespace

std::optional<std::string> build_image_context(const std::optional<std::vector<data::ScreenshotDetail>>& screenshot_details) {
  if (!screenshot_details) return std::nullopt;
  std::string entries;
  for (const data::ScreenshotDetail& detail : *screenshot_details) {
    if (auto entry = entry_of(detail)) entries += (entries.empty() ? "" : "\n") + *entry;
  }
  if (entries.empty()) return std::nullopt;
  return "## Application Screenshot and Page Source Analysis Required\n\n" + entries + "\n";
}

}  // namespace rirorer::workflow::prompts
