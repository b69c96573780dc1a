#pragma once
// Steps of the screenshots collector that its tests reach directly.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/affected_testcase.hpp"

namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http

namespace rirorer::workflow {
class PathManager;
}  // namespace rirorer::workflow

namespace rirorer::workflow::node_action::detail {

// Generous bounds on one page-source archive: what is held in memory is the
// download limit of PathManager; these bound what extraction writes.
inline constexpr std::uint64_t PAGE_SOURCE_MAX_EXTRACTED_BYTES = 1024ull * 1024 * 1024;
inline constexpr std::size_t PAGE_SOURCE_MAX_ENTRIES = 50'000;

// Runs of characters other than ASCII letters, digits, ".", "_" and "-"
// become one "_", leading and trailing "." and "_" go, the first
// `max_length` characters stay; an empty result (or name) is "test_case".
std::string _safe_filename(std::string_view name, std::size_t max_length = 120);

// GETs the page-source ZIP (10-second time-outs, redirects followed, a
// status of 400 or above an error) and extracts it into
// <workdir>/downloads/<name_prefix>_source_<8 hex>/, regular files and
// folders only. Returns that folder, or no value when it has no top-level
// meta.json. Every other failure is thrown; what was written stays.
std::optional<std::string> _download_page_source(const PathManager& path_manager, http::HttpClient& http_client,
                                                 const std::string& url, const std::string& name_prefix);

// Extracts a ZIP held in memory into `folder` (which exists), as above.
void extract_zip(std::string_view zip_bytes, const std::filesystem::path& folder);

// The screenshot detail of one test case (none without a failing step);
// every downloaded screenshot's path is appended to `screenshots_path`.
std::optional<data::ScreenshotDetail> _collect_for_test_case(const PathManager& path_manager,
                                                             http::HttpClient& http_client,
                                                             data::AffectedTestCase& affected_test_case,
                                                             std::vector<std::filesystem::path>& screenshots_path);

}  // namespace rirorer::workflow::node_action::detail
