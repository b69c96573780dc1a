// PathManager::download_file against a server on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/loopback.hpp"
#include "support/logging/logging.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/path_manager.hpp"
#include "testing/run_folder_test_support.hpp"
#include "support/http/curl_http_client.hpp"

namespace rirorer::workflow {
namespace {

namespace fs = std::filesystem;
using http::loopback::LoopbackServer;
using run_folder_test::is_lower_hex;
using run_folder_test::read_file;
using run_folder_test::RootLogCapture;

void routes(httplib::Server& server) {
  server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  server.Get("/old/shot.png", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new/x.bin"); });
  server.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  server.Get("/to-file",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/hostname"); });
  server.Get("/big.bin", [](const httplib::Request&, httplib::Response& res) {
    std::string body(300'000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
    res.set_content(body, "application/octet-stream");
  });
  server.Get("/empty.txt", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
  // Everything else: the request's path as the body.
  server.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("body of " + req.path, "application/octet-stream");
  });
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::testing::internal::CaptureStdout();
    paths_ = std::make_unique<PathManager>(temp.str(), temp.str() + "/run.log");
    ::testing::internal::GetCapturedStdout();
  }

  std::string downloads() const { return temp.str() + "/downloads"; }

  http::CurlHttpClient http_;
  std::vector<std::string> downloaded() const {
    return fs::exists(downloads()) ? run_folder_test::folder_names(downloads()) : std::vector<std::string>{};
  }

  testing::TempDir temp;
  LoopbackServer server{routes};
  std::unique_ptr<PathManager> paths_;
};

struct NameCase {
  const char* name;
  const char* target;  // path and query on the server
  std::optional<std::string> prefix;
  const char* expected_prefix;
  const char* expected_extension;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DownloadNameTest : public DownloadTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(DownloadNameTest, NamesTheFileAfterThePrefixOrTheUrlAndKeepsTheUrlsExtension) {
  const auto& c = GetParam();
  RootLogCapture logs;
  const auto path = paths_->download_file(http_, server.url(c.target), c.prefix);
  ASSERT_TRUE(path.has_value());

  const std::string name = fs::path(*path).filename();
  EXPECT_EQ(fs::path(*path).parent_path().string(), downloads());
  const std::string prefix = std::string(c.expected_prefix) + "_";
  const std::string extension = c.expected_extension;
  ASSERT_EQ(name.size(), prefix.size() + 8 + extension.size()) << name;
  EXPECT_EQ(name.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(is_lower_hex(name.substr(prefix.size(), 8))) << name;
  EXPECT_EQ(name.substr(prefix.size() + 8), extension);

  std::string served = c.target;
  served = served.substr(0, served.find('?'));
  EXPECT_EQ(read_file(*path), "body of " + served);
  EXPECT_TRUE(logs.contains(logging::INFO, "Downloaded file to " + *path));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadNameTest,
    ::testing::Values(NameCase{"two_dots", "/files/report.final.png", std::nullopt, "report.final", ".png"},
                      NameCase{"archive", "/archive.tar.gz", std::nullopt, "archive.tar", ".gz"},
                      NameCase{"only_leading_dot", "/.profile", std::nullopt, ".profile", ""},
                      NameCase{"trailing_dot", "/notes.", std::nullopt, "notes.", ""},
                      NameCase{"prefix_keeps_url_extension", "/dir/shot.png", "Login_test", "Login_test", ".png"},
                      NameCase{"root_path", "/", std::nullopt, "downloaded_file", ""},
                      NameCase{"trailing_slash", "/reports/", std::nullopt, "reports", ""},
                      NameCase{"query_and_fragment_ignored", "/a/shot.jpeg?sig=abc&x=.png", std::nullopt, "shot",
                               ".jpeg"},
                      NameCase{"prefix_folders_dropped", "/shot.png", "../../etc/cron.d/job", "job", ".png"},
                      NameCase{"prefix_backslashes", "/shot.png", "a\\b", "a_b", ".png"},
                      NameCase{"prefix_reduced_to_nothing", "/shot.png", "/", "downloaded_file", ".png"},
                      NameCase{"empty_prefix_uses_url", "/cap.webm", "", "cap", ".webm"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, AUrlWithoutPathGivesTheDefaultName) {
  const auto path = paths_->download_file(http_, server.url(""));
  ASSERT_TRUE(path.has_value());
  const std::string name = fs::path(*path).filename();
  EXPECT_EQ(name.substr(0, 16), "downloaded_file_");
  EXPECT_EQ(name.size(), 16u + 8u);
}

TEST_F(DownloadTest, FollowsRedirectsAndStreamsLargeBodiesWhole) {
  const auto moved = paths_->download_file(http_, server.url("/old/shot.png"));
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(read_file(*moved), "body of /new/x.bin");
  EXPECT_EQ(fs::path(*moved).extension(), ".png");  // named after the URL that was asked for

  const auto big = paths_->download_file(http_, server.url("/big.bin"));
  ASSERT_TRUE(big.has_value());
  const std::string body = read_file(*big);
  ASSERT_EQ(body.size(), 300'000u);
  for (std::size_t i = 0; i < body.size(); i += 997) ASSERT_EQ(body[i], static_cast<char>(i * 7 % 251)) << i;

  const auto empty = paths_->download_file(http_, server.url("/empty.txt"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(read_file(*empty), "");
}

struct FailureCase {
  const char* name;
  std::string (*url)(const LoopbackServer&);
  DownloadLimits limits;
  const char* reason_part;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DownloadFailureTest : public DownloadTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailureTest, LogsTheFailureAndLeavesNoFile) {
  const auto& c = GetParam();
  const std::string url = c.url(server);
  RootLogCapture logs;
  EXPECT_EQ(paths_->download_file(http_, url, std::nullopt, c.limits), std::nullopt);
  EXPECT_TRUE(downloaded().empty()) << downloaded().front();
  const auto warnings = logs.messages_at(logging::WARN_UI);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Failed to download file from " + url + ": ", 0), 0u) << warnings[0];
  EXPECT_NE(warnings[0].find(c.reason_part), std::string::npos) << warnings[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFailureTest,
    ::testing::Values(
        FailureCase{"status_404", [](const LoopbackServer& s) { return s.url("/missing"); }, {}, "404"},
        FailureCase{"redirect_loop", [](const LoopbackServer& s) { return s.url("/loop"); }, {}, "redirect"},
        FailureCase{"redirect_to_file_scheme", [](const LoopbackServer& s) { return s.url("/to-file"); }, {}, ""},
        FailureCase{"file_scheme", [](const LoopbackServer&) { return std::string("file:///etc/hostname"); }, {}, ""},
        FailureCase{"ftp_scheme", [](const LoopbackServer&) { return std::string("ftp://127.0.0.1/x.png"); }, {}, ""},
        FailureCase{"nothing_listening",
                    [](const LoopbackServer&) {
                      return "http://127.0.0.1:" + std::to_string(http::loopback::closed_port()) + "/x.png";
                    },
                    {},
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, ABodyOverTheSizeLimitFails) {
  DownloadLimits limits;
  limits.max_bytes = 100'000;
  RootLogCapture logs;
  EXPECT_EQ(paths_->download_file(http_, server.url("/big.bin"), "big", limits), std::nullopt);
  const auto warnings = logs.messages_at(logging::WARN_UI);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("exceeds the limit of 100000 bytes"), std::string::npos) << warnings[0];
  // What arrived before the limit stays, as after any failure mid-transfer.
  ASSERT_EQ(downloaded().size(), 1u);
  EXPECT_LE(fs::file_size(downloads() + "/" + downloaded()[0]), 100'000u);
}

TEST_F(DownloadTest, QueryValuesOfTheUrlAreMaskedInTheFailureLine) {
  RootLogCapture logs;
  EXPECT_EQ(paths_->download_file(http_, server.url("/missing?X-Amz-Signature=secret123")), std::nullopt);
  const auto warnings = logs.messages_at(logging::WARN_UI);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].find("secret123"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("/missing?X-Amz-Signature="), std::string::npos) << warnings[0];
}

TEST_F(DownloadTest, AMissingWorkDirectoryIsAFailureLikeAnyOther) {
  PathManager moved = *paths_;
  moved.workdir = temp.str() + "/gone";
  RootLogCapture logs;
  EXPECT_EQ(moved.download_file(http_, server.url("/a.png")), std::nullopt);
  EXPECT_EQ(logs.messages_at(logging::WARN_UI).size(), 1u);
  EXPECT_FALSE(fs::exists(temp.str() + "/gone"));
}

}  // namespace
}  // namespace rirorer::workflow
