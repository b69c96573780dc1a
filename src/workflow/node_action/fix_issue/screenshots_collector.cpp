#include "workflow/node_action/fix_issue/screenshots_collector.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <memory>
#include <utility>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/http/http_client.hpp"
#include "support/http/url.hpp"
#include "support/logging/file_logger.hpp"
#include "support/regex/regex.hpp"
#include "utils/hash_generator.hpp"
#include "workflow/node_action/fix_issue/screenshots_collector_detail.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

namespace fs = std::filesystem;

constexpr logging::FileLogger<"rirorer.workflow.node_action.fix_issue.screenshots_collector">
    screenshots_collector_logger{};

constexpr double PAGE_SOURCE_TIMEOUT_SECONDS = 10.0;

// ---- the page-source archive ----

using ArchiveHandle = std::unique_ptr<archive, decltype(&archive_read_free)>;

[[noreturn]] void archive_failure(archive* reader, const std::string& what) {
  const char* reason = archive_error_string(reader);
  throw core::InvalidValueError(what + (reason ? std::string(": ") + reason : std::string()));
}

// Whether `target` is `folder` or lies below it, element by element.
bool lies_within(const fs::path& target, const fs::path& folder) {
  auto t = target.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++t) {
    if (f->empty()) continue;  // a trailing separator
    if (t == target.end() || *t != *f) return false;
  }
  return true;
}

std::string entry_name(archive_entry* entry) {
  if (const char* name = archive_entry_pathname_utf8(entry)) return name;
  if (const char* name = archive_entry_pathname(entry)) return name;
  return "";
}

// Only folders and regular files are written: links, devices and stored
// modes never reach the disk.
bool is_restorable(archive_entry* entry) {
  if (archive_entry_hardlink(entry) != nullptr) return false;
  const auto type = archive_entry_filetype(entry);
  return type == AE_IFDIR || type == AE_IFREG;
}

class Extraction {
 public:
  Extraction(archive* reader, const fs::path& folder)
      : reader_(reader), folder_(folder), resolved_(fs::weakly_canonical(fs::absolute(folder))) {}

  void entry(archive_entry* entry) {
    if (++entries_ > detail::PAGE_SOURCE_MAX_ENTRIES)
      throw core::InvalidValueError("Page source archive holds more than " +
                                    std::to_string(detail::PAGE_SOURCE_MAX_ENTRIES) + " entries");
    const std::string name = entry_name(entry);
    const fs::path target = folder_ / name;
    if (!lies_within(fs::weakly_canonical(fs::absolute(target)), resolved_) || !is_restorable(entry)) {
      screenshots_collector_logger().warn_ui("Skipping unsafe zip entry: {}", name);
      return;
    }
    if (archive_entry_filetype(entry) == AE_IFDIR) {
      fs::create_directories(target);
      return;
    }
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    write_file(target);
  }

 private:
  void write_file(const fs::path& target) {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) core::throw_os_error(errno, "Cannot write " + target.string());
    char buffer[65536];
    for (;;) {
      const la_ssize_t n = archive_read_data(reader_, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) archive_failure(reader_, "Cannot extract " + target.string());
      written_ += static_cast<std::uint64_t>(n);
      if (written_ > detail::PAGE_SOURCE_MAX_EXTRACTED_BYTES)
        throw core::InvalidValueError("Page source archive extracts to more than " +
                                      std::to_string(detail::PAGE_SOURCE_MAX_EXTRACTED_BYTES) + " bytes");
      out.write(buffer, n);
    }
    if (!out.flush()) core::throw_os_error(errno, "Cannot write " + target.string());
  }

  archive* reader_;
  fs::path folder_;
  fs::path resolved_;
  std::size_t entries_ = 0;
  std::uint64_t written_ = 0;
};

std::string get_whole_body(http::HttpClient& http_client, const std::string& url) {
  const DownloadLimits limits;
  http::Request request;
  request.url = url;
  request.follow_redirects = true;
  request.max_redirects = limits.max_redirects;
  request.connect_timeout = core::Seconds(PAGE_SOURCE_TIMEOUT_SECONDS);
  request.read_timeout = core::Seconds(PAGE_SOURCE_TIMEOUT_SECONDS);
  std::string body;
  auto take = [&](std::string_view piece) {
    if (body.size() + piece.size() > limits.max_bytes)
      throw core::RequestError("Page source exceeds the limit of " + std::to_string(limits.max_bytes) + " bytes");
    body.append(piece);
  };
  const http::Response response = http_client.send_streaming(request, [&](std::string_view chunk) {
    take(chunk);
    return true;
  });
  if (!response.ok()) throw core::RequestError("HTTP status " + std::to_string(response.status));
  if (response.status < 200 || response.status >= 300) take(response.body);
  return body;
}

void make_folder(const fs::path& folder) {
  std::error_code error;
  if (fs::create_directory(folder, error) || fs::is_directory(folder)) return;
  core::throw_os_error(error ? error.value() : EEXIST, "Cannot create folder " + folder.string());
}

}  // namespace

namespace detail {

std::string _safe_filename(std::string_view name, std::size_t max_length) {
  static const regex::Regex unsafe_runs("[^A-Za-z0-9._-]+");
  if (name.empty()) return "test_case";
  std::string cleaned = unsafe_runs.replace_all(name, "_");
  const std::size_t first = cleaned.find_first_not_of("._");
  if (first == std::string::npos) return "test_case";
  cleaned = cleaned.substr(first, cleaned.find_last_not_of("._") - first + 1);
  cleaned = cleaned.substr(0, max_length);
  return cleaned.empty() ? "test_case" : cleaned;
}

void extract_zip(std::string_view zip_bytes, const fs::path& folder) {
  ArchiveHandle reader(archive_read_new(), archive_read_free);
  if (!reader) throw core::InvalidValueError("Cannot open the page source archive");
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_memory(reader.get(), zip_bytes.data(), zip_bytes.size()) != ARCHIVE_OK)
    archive_failure(reader.get(), "File is not a zip file");
  Extraction extraction(reader.get(), folder);
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) archive_failure(reader.get(), "File is not a zip file");
    extraction.entry(entry);
  }
}

std::optional<std::string> _download_page_source(const PathManager& path_manager, http::HttpClient& http_client,
                                                 const std::string& url, const std::string& name_prefix) {
  auto& log = screenshots_collector_logger();
  log.debug_ui("Downloading page source from {}", http::redact_url(url));
  const std::string body = get_whole_body(http_client, url);
  const fs::path downloads = fs::path(path_manager.get_workdir()) / DOWNLOADS_FOLDER;
  make_folder(downloads);
  const fs::path folder = downloads / (name_prefix + "_source_" + utils::generate_unique_uuid());
  make_folder(folder);
  extract_zip(body, folder);
  if (!fs::exists(folder / "meta.json")) {
    log.warn_ui("Page source zip missing meta.json: {}", folder.string());
    return std::nullopt;
  }
  log.debug_ui("Extracted page source to {}", folder.string());
  return folder.string();
}

std::optional<data::ScreenshotDetail> _collect_for_test_case(const PathManager& path_manager,
                                                             http::HttpClient& http_client,
                                                             data::AffectedTestCase& affected_test_case,
                                                             std::vector<fs::path>& screenshots_path) {
  auto& log = screenshots_collector_logger();
  data::Step* failing_step = data::find_failing_step(&affected_test_case);
  if (!failing_step) return std::nullopt;
  const std::string name = affected_test_case.name.value_or("");
  const std::string formatted_name = _safe_filename(name);
  data::ScreenshotDetail detail{.test_case_name = name,
                                .failing_step_description = failing_step->stepDescription.value_or("")};

  if (core::has_text(failing_step->screenshotPath)) {
    const std::string& url = *failing_step->screenshotPath;
    log.debug_ui("Downloading screenshot for {} from {}", name, http::redact_url(url));
    std::optional<std::string> path;
    try {
      path = path_manager.download_file(http_client, url, formatted_name);
    } catch (const std::exception& error) {
      log.warn_ui("Failed to download screenshot for {}: {}", name, error.what());
    }
    if (path) {
      log.debug_ui("Downloaded screenshot for {}: {}", name, *path);
      failing_step->downloaded_screenshot_path = *path;
      screenshots_path.emplace_back(*path);
      detail.path = *path;
    }
  }

  if (core::has_text(failing_step->originalScreenSourcePath)) {
    try {
      detail.page_source_dir =
          _download_page_source(path_manager, http_client, *failing_step->originalScreenSourcePath, formatted_name);
    } catch (const std::exception& error) {
      log.warn_ui("Failed to download page source for {}: {}", name, error.what());
    }
  }
  return detail;
}

}  // namespace detail

ScreenshotsCollector::ScreenshotsCollector(std::shared_ptr<const PathManager> path_manager,
                                           std::shared_ptr<http::HttpClient> http_client)
    : path_manager(std::move(path_manager)), http_client_(std::move(http_client)) {
  if (!http_client_) throw core::InvalidValueError("The screenshots collector needs an HTTP client");
}

RirorerContextPatch ScreenshotsCollector::collect(const state::FixIssueGraphState& state) {
  auto& log = screenshots_collector_logger();
  RirorerContextPatch patch;
  std::vector<fs::path> screenshots_path;
  std::vector<data::ScreenshotDetail> screenshot_details;
  if (!state.test_cases_run_errors || state.test_cases_run_errors->empty()) {
    log.debug_ui("No test cases run errors found, skipping screenshots collection.");
  } else {
    log.debug_ui("Downloading screenshots for failing test cases");
    std::vector<data::Error> errors = *state.test_cases_run_errors;
    for (data::Error& error : errors) {
      if (!error.affectedTestCases) continue;
      for (data::AffectedTestCase& test_case : *error.affectedTestCases) {
        try {
          auto detail = detail::_collect_for_test_case(*path_manager, *http_client_, test_case, screenshots_path);
          if (detail && (detail->path || detail->page_source_dir)) screenshot_details.push_back(std::move(*detail));
        } catch (const std::exception& failure) {
          log.warn_ui("Skipping screenshot collection for '{}': {}", test_case.name.value_or(""), failure.what());
        }
      }
    }
  }
  patch.screenshots_path = std::move(screenshots_path);
  patch.screenshot_details = std::move(screenshot_details);
  return patch;
}

}  // namespace rirorer::workflow::node_action
