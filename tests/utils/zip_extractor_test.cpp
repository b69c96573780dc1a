// The first HTML page of a zipped page source, fetched from a server on
// loopback with the real HTTP client.
#include "utils/zip_extractor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/http/curl_http_client.hpp"
#include "testing/log_capture.hpp"
#include "testing/loopback.hpp"
#include "testing/utils/zip_builder.hpp"

namespace rirorer::utils {
namespace {

using ::rirorer::testing::make_zip;
using ::rirorer::testing::ZipEntry;

// The members are written in the order listed, and page is the exact text expected back, which may
// be empty.
struct ArchiveCase {
  std::string name;
  std::vector<ZipEntry> members;
  std::string page;
};
void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.name; }

class FirstHtmlFromZipUrl : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(FirstHtmlFromZipUrl, TakesTheFirstHtmlMemberInArchiveOrder) {
  // Declared before the server because the handler holds it by reference: locals are destroyed in
  // reverse order, so the bytes outlive the server that sends them.
  const std::string archive = make_zip(GetParam().members);
  http::loopback::LoopbackServer server([&](httplib::Server& s) {
    s.Get("/source.zip", [&](const httplib::Request&, httplib::Response& r) {
      r.set_content(archive, "application/zip");
    });
  });
  http::CurlHttpClient client;
  EXPECT_EQ(ZipExtractor::get_first_html_from_zip_url(client, server.url("/source.zip")), GetParam().page);
}

// The first member whose name ends in lowercase .html decides the result, and later ones are not
// tried. In the first row index.htm and the folder entry are passed over and pages/step.html wins
// over top.html. An empty first page gives an empty string, and one that is not valid UTF-8 gives
// the marker, even though a good page follows. An archive with no match gives an empty string, not
// the marker.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstHtmlFromZipUrl,
    ::testing::Values(
        ArchiveCase{"HtmThenFolderThenTopLevel",
                    {{"index.htm", "<p>htm</p>"},
                     {"pages/", "", ZipEntry::Kind::folder},
                     {"pages/step.html", "<p>in the folder</p>"},
                     {"top.html", "<p>top</p>"}},
                    "<p>in the folder</p>"},
        ArchiveCase{"OnlyUpperCaseOrShortSuffixes", {{"A.HTML", "x"}, {"b.htm", "y"}}, ""},
        ArchiveCase{"AnEmptyFirstPage", {{"empty.html", ""}, {"full.html", "<p>"}}, ""},
        ArchiveCase{"InvalidUtf8First", {{"bad.html", "\xff\xfe<p>"}, {"good.html", "<p>"}}, "<!-- NO_CONTENT -->"},
        ArchiveCase{"NonAsciiPage", {{"seite.html", "<p>Grüße 😀</p>"}}, "<p>Grüße 😀</p>"}),
    [](const auto& info) { return info.param.name; });

TEST(FirstHtmlFromZipUrl, EveryFailureGivesTheNoContentMarkerAndNoLogLine) {
  http::loopback::LoopbackServer server([](httplib::Server& s) {
    s.Get("/page", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<html><body>not an archive</body></html>", "text/html");
    });
    s.Get("/big.zip", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(make_zip({{"a.html", std::string(4096, 'a')}}), "application/zip");
    });
  });
  http::CurlHttpClient client;
  // Captures from the root logger at the lowest level, before the first failing call, so a line of
  // any severity would break the last check.
  testing::LogCapture log("root", logging::NOTSET);
  EXPECT_EQ(ZipExtractor::get_first_html_from_zip_url(client, server.url("/missing.zip")), "<!-- NO_CONTENT -->");
  EXPECT_EQ(ZipExtractor::get_first_html_from_zip_url(client, server.url("/page")), "<!-- NO_CONTENT -->");
  // No listener is on this port, so the connection itself fails, unlike the two cases above where
  // a server answers.
  const std::string refused = "http://127.0.0.1:" + std::to_string(http::loopback::closed_port()) + "/a.zip";
  EXPECT_EQ(ZipExtractor::get_first_html_from_zip_url(client, refused), "<!-- NO_CONTENT -->");
  EXPECT_EQ(ZipExtractor::get_first_html_from_zip_url(client, "not a url"), "<!-- NO_CONTENT -->");
  // A body over the cap, and a page over it inside a body that fits.
  EXPECT_EQ(ZipExtractor::get_first_html_from_zip_url(client, server.url("/big.zip"), {.max_bytes = 1024}),
            "<!-- NO_CONTENT -->");
  // Extracting directly skips the download, so the page's own size meets the cap and the error
  // reaches the caller. The cap is inclusive: 4096 bytes fail under 1024 and pass under 4096.
  const std::string archive = make_zip({{"a.html", std::string(4096, 'a')}});
  EXPECT_THROW(ZipExtractor::extract_first_html(archive, {.max_bytes = 1024}), core::InvalidValueError);
  EXPECT_EQ(ZipExtractor::extract_first_html(archive, {.max_bytes = 4096}), std::string(4096, 'a'));
  EXPECT_TRUE(log.messages().empty());
}

// The limit of 0.3 seconds ends the wait, and the time-out becomes the same marker as the other
// failures.
TEST(FirstHtmlFromZipUrl, AServerThatNeverAnswersEndsAtTheTimeOut) {
  http::loopback::FullListener silent;
  http::CurlHttpClient client;
  EXPECT_EQ(ZipExtractor::get_first_html_from_zip_url(client, silent.url("/a.zip"), {.timeout = core::Seconds(0.3)}),
            "<!-- NO_CONTENT -->");
}

TEST(DownloadZip, RaisesTheFailureItselfAndKeepsTheDefaultLimits) {
  // With no routes registered, the server answers 404 to every path.
  http::loopback::LoopbackServer server([](httplib::Server&) {});
  http::CurlHttpClient client;
  EXPECT_THROW(ZipExtractor::download_zip(client, server.url("/missing.zip")), core::RequestError);
  EXPECT_THROW(ZipExtractor::extract_first_html("not a zip"), core::InvalidValueError);
  const ZipDownloadLimits limits;
  // 256 MiB, or 268435456 bytes.
  EXPECT_EQ(limits.max_bytes, 256ull * 1024 * 1024);
  EXPECT_EQ(limits.timeout, core::Seconds(60.0));
}

}  // namespace
}  // namespace rirorer::utils
