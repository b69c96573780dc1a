#pragma once
// The context collector that fetches what the platform captured at each
// failing test step: the screenshot (through PathManager::download_file)
// and the page-source ZIP, extracted into
// <workdir>/downloads/<safe test name>_source_<8 hex>/. Both file names
// start with the safe form of the test case's name (detail::_safe_filename).
//
//   situation                                   result / log (WARN_UI unless told)
//   ------------------------------------------  ------------------------------------------------------
//   no test_cases_run_errors (absent, empty)     two empty lists; a DEBUG_UI line that it skips
//   test case without steps                      nothing
//   failing step without either address          nothing (its detail is dropped)
//   screenshot not downloaded                    no path (download_file logged why)
//   page source fails (HTTP, not a ZIP, disk)    no folder; naming the test case and the error
//   archive without top-level meta.json          no folder; naming the extraction folder
//   entry leaving the folder, link or device     not written; naming the entry's stored name
//   anything else going wrong for a test case    nothing for it; naming the test case and the error
//
// A test case listed under several errors is handled once per listing, with
// new files each time; nothing is removed. The failing step's
// downloaded_screenshot_path is set on the collector's own copy of the
// errors (no reader takes it from the state).
#include <memory>
#include <string_view>

#include "workflow/node_action/fix_issue/rirorer_context_collectors.hpp"

namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http

namespace rirorer::workflow::node_action {

class ScreenshotsCollector final : public ContextCollector {
 public:
  // Both downloads go over `http_client` (required).
  ScreenshotsCollector(std::shared_ptr<const PathManager> path_manager, std::shared_ptr<http::HttpClient> http_client);
  std::string_view class_name() const override { return "ScreenshotsCollector"; }
  // Always both screenshots_path and screenshot_details, in processing order.
  RirorerContextPatch collect(const state::FixIssueGraphState& state) override;

 private:
  const std::shared_ptr<const PathManager> path_manager;

 private:
  std::shared_ptr<http::HttpClient> http_client_;
};

}  // namespace rirorer::workflow::node_action
