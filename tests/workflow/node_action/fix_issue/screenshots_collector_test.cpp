// The screenshots collector against a platform stand-in on loopback that
// serves a screenshot and page-source archives, into a real work directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/log_capture.hpp"
#include "testing/loopback.hpp"
#include "testing/temp_dir.hpp"
#include "testing/utils/zip_builder.hpp"
#include "workflow/node_action/fix_issue/screenshots_collector.hpp"
#include "workflow/node_action/fix_issue/screenshots_collector_detail.hpp"
#include "workflow/path_manager.hpp"
#include "support/http/curl_http_client.hpp"

namespace rirorer::workflow::node_action {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

using ::rirorer::testing::make_zip;
using ::rirorer::testing::ZipEntry;
// Short names for the third value of an archive entry; entries without it are ordinary files.
constexpr auto kFolder = ZipEntry::Kind::folder;
constexpr auto kSymlink = ZipEntry::Kind::symlink;

// The eight-byte PNG signature followed by plain text, so not a picture that could be decoded. The
// tests check where the file is stored, not its contents.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "image";

// Each test builds a state whose failing step points at routes of the local server, runs the
// collector with a real HTTP client, and then checks the patch, the warnings and the files on
// disk. The server and the work folder belong to one test, so downloads don't mix between cases.
class Screenshots : public ::testing::Test {
 protected:
  Screenshots()
      : server([this](httplib::Server& s) {
          s.Get("/shot.png", [](const httplib::Request&, httplib::Response& r) { r.set_content(kPng, "image/png"); });
          s.Get("/good.zip", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(make_zip({{"meta.json", "{}"}, {"pages/", "", kFolder}, {"pages/index.html", "<p>"}}),
                          "application/zip");
          });
          // Three entries must be refused: one climbing out with "..", one with an absolute path
          // and one symbolic link. Ordinary files stand before and after them, so the test also
          // shows that extraction carries on past a refused entry.
          s.Get("/unsafe.zip", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(make_zip({{"meta.json", "{}"},
                                    {"../outside.txt", "escaped"},
                                    {outside_absolute(), "escaped"},
                                    {"link", "/etc", kSymlink},
                                    {"pages/ok.html", "ok"}}),
                          "application/zip");
          });
          s.Get("/nometa.zip", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(make_zip({{"pages/index.html", "<p>"}}), "application/zip");
          });
          s.Get("/notzip", [](const httplib::Request&, httplib::Response& r) { r.set_content("plain", "text/plain"); });
        }) {}

  // An absolute path that still lies in the test's own folder, so a file written there by mistake
  // can be detected.
  std::string outside_absolute() const { return (dir.path() / "absolute.txt").string(); }
  std::string downloads() const { return (dir.path() / "work" / "downloads").string(); }

  // One error with one test case whose last step failed at these addresses.
  static state::FixIssueGraphState failing(const std::string& name, std::optional<std::string> screenshot,
                                           std::optional<std::string> page_source, int listings = 1) {
    data::Step first;
    first.stepDescription = "Open the shop";
    data::Step step;
    step.stepDescription = "Pay";
    step.screenshotPath = std::move(screenshot);
    step.originalScreenSourcePath = std::move(page_source);
    data::AffectedTestCase test_case;
    test_case.name = name;
    test_case.stepsToReproduce = std::vector<data::Step>{first, step};
    data::Error error;
    error.affectedTestCases = std::vector<data::AffectedTestCase>{test_case};
    state::FixIssueGraphState state;
    state.test_cases_run_errors = std::vector<data::Error>(listings, error);
    return state;
  }

  // Declared before the server because the handler for unsafe.zip reads it. Members are destroyed
  // in reverse order, so the folder outlives the server and its handlers.
  rirorer::testing::TempDir dir;
  http::loopback::LoopbackServer server;
  std::shared_ptr<PathManager> paths = std::make_shared<PathManager>(dir.str() + "/work", "");
};

struct FetchCase {
  const char* name;
  const char* screenshot;   // route, "" for none
  const char* page_source;  // route, "" for none
  bool has_path;
  bool has_page_source;
  std::vector<std::string> files;      // below the extraction folder
  std::vector<std::string> warnings;   // fragments, each in some warn_ui line
};

class ScreenshotFetch : public Screenshots, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(ScreenshotFetch, DownloadsWhatTheFailingStepPointsAt) {
  const FetchCase& c = GetParam();
  // An empty route becomes no address at all, not an address with an empty path.
  auto url = [&](const char* route) { return *route ? std::optional(server.url(route)) : std::nullopt; };
  rirorer::testing::LogCapture log("root");
  const RirorerContextPatch patch =
      ScreenshotsCollector(paths, std::make_shared<http::CurlHttpClient>()).collect(failing("Login & Checkout", url(c.screenshot), url(c.page_source)));

  // Both lists must be set even when nothing was fetched; they are then empty.
  ASSERT_TRUE(patch.screenshots_path && patch.screenshot_details);
  // The two downloads are independent. One success is enough for a detail entry, and the part that
  // failed stays empty in it. The list of screenshot paths grows only with a stored screenshot.
  const bool any = c.has_path || c.has_page_source;
  ASSERT_EQ(patch.screenshot_details->size(), any ? 1u : 0u);
  EXPECT_EQ(patch.screenshots_path->size(), c.has_path ? 1u : 0u);
  if (any) {
    const data::ScreenshotDetail& detail = patch.screenshot_details->front();
    EXPECT_EQ(detail.test_case_name, "Login & Checkout");
    EXPECT_EQ(detail.failing_step_description, "Pay");
    EXPECT_EQ(detail.path.has_value(), c.has_path);
    if (c.has_path) {
      // The file name is the cleaned test case name plus eight hexadecimal digits that differ
      // between runs, hence a pattern in place of a fixed name.
      EXPECT_THAT(*detail.path, MatchesRegex(downloads() + "/Login_Checkout_[0-9a-f]{8}\\.png"));
      EXPECT_EQ(patch.screenshots_path->front(), *detail.path);
    }
    EXPECT_EQ(detail.page_source_dir.has_value(), c.has_page_source);
    if (c.has_page_source) {
      EXPECT_THAT(*detail.page_source_dir, MatchesRegex(downloads() + "/Login_Checkout_source_[0-9a-f]{8}"));
      std::vector<std::string> files;
      for (const auto& entry : fs::recursive_directory_iterator(*detail.page_source_dir))
      {
        files.push_back(fs::relative(entry.path(), *detail.page_source_dir).string());
        // Extracted entries must not carry the set-user-id bit. symlink_status looks at the entry
        // itself and would not follow a link.
        EXPECT_EQ(fs::symlink_status(entry.path()).permissions() & fs::perms::set_uid, fs::perms::none);
      }
      // Directory iteration has no defined order, so the names are sorted before they are compared
      // with the table.
      std::sort(files.begin(), files.end());
      EXPECT_EQ(files, c.files);
    }
  }
  // Fragments are enough here, since the full messages can contain addresses and folders that
  // change from run to run.
  for (const std::string& warning : c.warnings) {
    EXPECT_THAT(log.messages(logging::WARN_UI), Contains(HasSubstr(warning)));
  }
  if (c.warnings.empty()) {
    EXPECT_THAT(log.messages(logging::WARN_UI), IsEmpty());
  }
  // These are the places where the refused entries would land. From
  // downloads/<name>_source_<digits>, "../outside.txt" leads to downloads/outside.txt; the work
  // folder one level up is checked as well.
  EXPECT_FALSE(fs::exists(dir.path() / "work" / "outside.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "work" / "downloads" / "outside.txt"));
  EXPECT_FALSE(fs::exists(outside_absolute()));
}

// A page source counts only when its archive can be read and holds meta.json; otherwise the
// screenshot alone is kept, with a warning. Two failed downloads give two warnings and no detail
// entry, while a step without addresses gives neither. The fragment ending in "/" stands for the
// absolute entry, whose full path depends on the temporary folder.
INSTANTIATE_TEST_SUITE_P(
    Steps, ScreenshotFetch,
    ::testing::Values(
        FetchCase{"png_and_page_source", "/shot.png", "/good.zip", true, true, {"meta.json", "pages", "pages/index.html"}, {}},
        FetchCase{"unsafe_entries_skipped",
                  "",
                  "/unsafe.zip",
                  false,
                  true,
                  {"meta.json", "pages", "pages/ok.html"},
                  {"Skipping unsafe zip entry: ../outside.txt", "Skipping unsafe zip entry: /",
                   "Skipping unsafe zip entry: link"}},
        FetchCase{"no_meta_json", "/shot.png", "/nometa.zip", true, false, {}, {"Page source zip missing meta.json: "}},
        FetchCase{"body_not_a_zip", "/shot.png", "/notzip", true, false, {}, {"Failed to download page source for Login & Checkout: "}},
        FetchCase{"not_found_both", "/missing.png", "/missing.zip", false, false, {},
                  {"Failed to download file from ", "Failed to download page source for Login & Checkout: HTTP status 404"}},
        FetchCase{"no_addresses", "", "", false, false, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing is reused between the two listings of the same test case. The cleaned name is the same
// both times, so just the random digits keep the second download from overwriting the first.
TEST_F(Screenshots, ATestCaseUnderTwoErrorsIsFetchedTwiceUnderNewNames) {
  const RirorerContextPatch patch = ScreenshotsCollector(paths, std::make_shared<http::CurlHttpClient>()).collect(
      failing("Cart", server.url("/shot.png"), server.url("/good.zip"), 2));
  ASSERT_EQ(patch.screenshot_details->size(), 2u);
  const auto& details = *patch.screenshot_details;
  EXPECT_NE(details[0].path, details[1].path);
  EXPECT_NE(details[0].page_source_dir, details[1].page_source_dir);
  EXPECT_EQ(patch.screenshots_path->size(), 2u);
}

TEST_F(Screenshots, WithoutTestErrorsNothingIsFetched) {
  rirorer::testing::LogCapture log("rirorer.workflow.node_action.fix_issue.screenshots_collector");
  // The first state has no error list, the second an empty one. Both must take the same early
  // exit, with one log line each.
  for (const auto& state : {state::FixIssueGraphState(), failing("x", std::nullopt, std::nullopt, 0)}) {
    const RirorerContextPatch patch = ScreenshotsCollector(paths, std::make_shared<http::CurlHttpClient>()).collect(state);
    EXPECT_THAT(*patch.screenshots_path, IsEmpty());
    EXPECT_THAT(*patch.screenshot_details, IsEmpty());
  }
  EXPECT_THAT(log.messages(), ElementsAre("No test cases run errors found, skipping screenshots collection.",
                                          "No test cases run errors found, skipping screenshots collection."));
  // Skipping happens before any folder is made, so even the downloads directory must be absent.
  EXPECT_FALSE(fs::exists(downloads()));
}

struct SafeNameCase {
  const char* name;
  std::string input;
  std::string expected;
};

class SafeFilename : public ::testing::TestWithParam<SafeNameCase> {};

TEST_P(SafeFilename, KeepsOnlyPortableCharacters) {
  EXPECT_EQ(detail::_safe_filename(GetParam().input), GetParam().expected);
}

// A run of other characters becomes one underscore, so " & " turns into "_". Dots and underscores
// at the ends are then trimmed, and an empty rest becomes "test_case"; hyphens are kept. Trimming
// comes before the cut at 120: 119 letters plus " b" make 121 characters, and the cut drops the
// "b" but leaves the underscore at the end.
INSTANTIATE_TEST_SUITE_P(
    Names, SafeFilename,
    ::testing::Values(SafeNameCase{"punctuation_run", "Login & Checkout", "Login_Checkout"},
                      SafeNameCase{"dots_around", "..report..", "report"},
                      SafeNameCase{"empty", "", "test_case"},
                      SafeNameCase{"nothing_kept", "  é ! ü ", "test_case"},
                      SafeNameCase{"dots_and_underscores_only", "._._", "test_case"},
                      SafeNameCase{"hyphens_stay", "---", "---"},
                      SafeNameCase{"cut_at_120", std::string(130, 'a'), std::string(120, 'a')},
                      SafeNameCase{"cut_after_underscore", std::string(119, 'a') + " b", std::string(119, 'a') + "_"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::workflow::node_action
