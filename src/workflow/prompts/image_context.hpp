#pragma once
// The Markdown section that points the coding agent at the screenshots and
// saved page sources of the failing test steps.
//
// Per detail, only when its screenshot exists and is named as an image
// (judged by the file name's extension; the file is not read) or its
// page-source folder exists:
//   - `<absolute screenshot path>`                  when the image counts
//     - **Test case:** <name>
//     - **Failing step:** <step>
//     - **Page source directory:** `<absolute folder>/`  \  when the folder
//     - **Start with:** `meta.json` — maps ...          /   exists
// under "## Application Screenshot and Page Source Analysis Required"; no
// value when no detail gives an entry. Relative paths are joined to the
// current folder, nothing else is normalised.
#include <optional>
#include <string>
#include <vector>

#include "data/affected_testcase.hpp"

namespace rirorer::workflow::prompts {

std::optional<std::string> build_image_context(
    const std::optional<std::vector<data::ScreenshotDetail>>& screenshot_details = std::nullopt);

}  // namespace rirorer::workflow::prompts
