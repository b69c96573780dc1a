/*
 * Downloads the screenshot and the page-source archive of each failing test step and reports where
 * they were stored. collect walks the test cases of the run errors and calls
 * _collect_for_test_case for each, which fetches the two items independently; archives go through
 * _download_page_source and extract_zip into a folder of their own. Failures are contained at the
 * level of one download or one test case, logged as warnings, and the rest goes on. Extraction
 * keeps the entry and byte counts of one archive and checks where each entry would land before
 * writing it.
 */
#include "workflow/node_action/fix_issue/screenshots_collector.hpp"

#include <fstream>
#include <memory>
#include <utility>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/http/http_client.hpp"
#include "support/http/url.hpp"
#include "support/logging/file_logger.hpp"
#include "support/regex/regex.hpp"
#include "utils/bounded_download.hpp"
#include "utils/hash_generator.hpp"
#include "utils/zip_reader.hpp"
#include "workflow/node_action/fix_issue/screenshots_collector_detail.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

namespace fs = std::filesystem;

constexpr logging::FileLogger<"rirorer.workflow.node_action.fix_issue.screenshots_collector">
    screenshots_collector_logger{};

// Applied to the connect and the read timeout separately, so one download may take longer than
// this in total.
constexpr double PAGE_SOURCE_TIMEOUT_SECONDS = 10.0;

// ---- the page-source archive ----

// Whether `target` is `folder` or lies below it, element by element.
bool lies_within(const fs::path& target, const fs::path& folder) {
  // Compares whole path elements, so /w/ab/x is not within /w/a although the texts share a prefix.
  // Nothing is resolved here: both paths must come in canonical form, or a ".." would be compared
  // as a plain name. A target that ends before the folder does is outside.
  auto t = target.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++t) {
    if (f->empty()) continue;  // a trailing separator
    if (t == target.end() || *t != *f) return false;
  }
  return true;
}

// Only folders and regular files are written: links, devices and stored
// modes never reach the disk.
bool is_restorable(const utils::ZipMember& member) {
  return !member.hard_link && (member.is_folder() || member.is_regular_file());
}

// Writes the entries of one archive below one folder. entry must be called right after the
// reader's next, since write_file reads the data of the member the reader stands on. The limits
// hold for the archive as a whole, so one object serves one archive.
class Extraction {
 public:
  Extraction(utils::ZipReader& reader, const fs::path& folder)
      : reader_(reader), folder_(folder), resolved_(fs::weakly_canonical(fs::absolute(folder))) {}

  void entry(const utils::ZipMember& member) {
    // Counted before the entry is judged, so skipped entries use up the limit too. An archive with
    // exactly the maximum passes, and the next entry throws.
    if (++entries_ > detail::PAGE_SOURCE_MAX_ENTRIES)
      throw core::InvalidValueError("Page source archive holds more than " +
                                    std::to_string(detail::PAGE_SOURCE_MAX_ENTRIES) + " entries");
    // With the path operator an absolute member name replaces folder_ altogether, and "../x"
    // climbs out of it. The check below therefore looks at the resolved target and not at the
    // name.
    const fs::path target = folder_ / member.name;
    if (!lies_within(fs::weakly_canonical(fs::absolute(target)), resolved_) || !is_restorable(member)) {
      screenshots_collector_logger().warn_ui("Skipping unsafe zip entry: {}", member.name);
      return;
    }
    if (member.is_folder()) {
      fs::create_directories(target);
      return;
    }
    // An archive may list "a/b.txt" without an entry for "a/", so the parents are made here as
    // well.
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    write_file(target);
  }

 private:
  void write_file(const fs::path& target) {
    // Truncates, so when two entries share a name the later one replaces the earlier.
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) core::throw_os_error(errno, "Cannot write " + target.string());
    reader_.read_data(
        [&](std::string_view piece) {
          // Adds up the bytes that really come out, over all files of the archive, and does so
          // before the write: the piece that crosses the limit is not written. Files finished
          // earlier stay on disk.
          written_ += piece.size();
          if (written_ > detail::PAGE_SOURCE_MAX_EXTRACTED_BYTES)
            throw core::InvalidValueError("Page source archive extracts to more than " +
                                          std::to_string(detail::PAGE_SOURCE_MAX_EXTRACTED_BYTES) + " bytes");
          out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        },
        target.string());
    // The stream buffers and remembers a failure, so this one check also catches a write that
    // failed inside the callback.
    if (!out.flush()) core::throw_os_error(errno, "Cannot write " + target.string());
  }

  utils::ZipReader& reader_;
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
  return utils::get_bounded_body(http_client, request, limits.max_bytes, "Page source");
}

// Makes one level, so the parent must exist. A folder that is already there counts as success; if
// something else holds the name and no error was reported, EEXIST is thrown in its place.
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
  // The cut comes after the trimming, so a shortened name may end in a dot or underscore. The
  // result can be empty here just for a max_length of 0.
  cleaned = cleaned.substr(0, max_length);
  return cleaned.empty() ? "test_case" : cleaned;
}

void extract_zip(std::string_view zip_bytes, const fs::path& folder) {
  utils::ZipReader reader(zip_bytes);
  Extraction extraction(reader, folder);
  while (const std::optional<utils::ZipMember> member = reader.next()) extraction.entry(*member);
}

std::optional<std::string> _download_page_source(const PathManager& path_manager, http::HttpClient& http_client,
                                                 const std::string& url, const std::string& name_prefix) {
  auto& log = screenshots_collector_logger();
  log.debug_ui("Downloading page source from {}", http::redact_url(url));
  // Fetched before any folder is made, so a failed download leaves no empty folder behind.
  const std::string body = get_whole_body(http_client, url);
  const fs::path downloads = fs::path(path_manager.get_workdir()) / DOWNLOADS_FOLDER;
  make_folder(downloads);
  // The unique suffix keeps apart test cases whose names are equal or become equal in
  // _safe_filename.
  const fs::path folder = downloads / (name_prefix + "_source_" + utils::generate_unique_uuid());
  make_folder(folder);
  extract_zip(body, folder);
  // meta.json must lie at the top of the archive. Without it the result is none, though the
  // extracted files stay in the folder.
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
    // Caught here and not by the caller, so that a failed screenshot does not cost the test case
    // its page source.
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
  // Returned even when neither download gave a path; collect drops such a detail.
  return detail;
}

}  // namespace detail

ScreenshotsCollector::ScreenshotsCollector(std::shared_ptr<const PathManager> path_manager,
                                           std::shared_ptr<http::HttpClient> http_client)
    : path_manager(std::move(path_manager)), http_client_(std::move(http_client)) {
  // Checked once at construction, because collect dereferences the client without a test.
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
    // The state is const while _collect_for_test_case takes a test case it may change, so the loop
    // works on a copy.
    std::vector<data::Error> errors = *state.test_cases_run_errors;
    for (data::Error& error : errors) {
      if (!error.affectedTestCases) continue;
      for (data::AffectedTestCase& test_case : *error.affectedTestCases) {
        try {
          auto detail = detail::_collect_for_test_case(*path_manager, *http_client_, test_case, screenshots_path);
          // A page source without a screenshot still gives a detail here but adds nothing to
          // screenshots_path, so the two lists may differ in length and must not be matched by
          // index.
          if (detail && (detail->path || detail->page_source_dir)) screenshot_details.push_back(std::move(*detail));
        } catch (const std::exception& failure) {
          log.warn_ui("Skipping screenshot collection for '{}': {}", test_case.name.value_or(""), failure.what());
        }
      }
    }
  }
  // Set on both roads, so a run without errors replaces the context's earlier lists with empty
  // ones.
  patch.screenshots_path = std::move(screenshots_path);
  patch.screenshot_details = std::move(screenshot_details);
  return patch;
}

}  // namespace rirorer::workflow::node_action
