/*
 * Fetches an archive into memory and walks its members until one has the page suffix, then returns
 * that member's text. The combined call turns exceptions from either step into a placeholder,
 * while the two single steps let them through.
 */
#include "utils/zip_extractor.hpp"

#include <optional>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/http/http_client.hpp"
#include "utils/bounded_download.hpp"
#include "utils/zip_reader.hpp"

namespace rirorer::utils {

std::string ZipExtractor::download_zip(http::HttpClient& client, const std::string& url,
                                       const ZipDownloadLimits& limits) {
  http::Request request;
  request.url = url;
  // One limit serves all three phases, so a slow connection uses up time that the body then lacks.
  request.connect_timeout = limits.timeout;
  request.read_timeout = limits.timeout;
  request.total_timeout = limits.timeout;
  return get_bounded_body(client, request, limits.max_bytes, "The archive");
}

std::string ZipExtractor::extract_first_html(std::string_view zip_content, const ZipDownloadLimits& limits) {
  ZipReader reader(zip_content);
  while (const std::optional<ZipMember> member = reader.next()) {
    if (!member->name.ends_with(HTML_SUFFIX)) continue;
    // Must run before the next call to next(), because the reader hands out the data of its
    // current member only.
    std::string page = reader.read_all(limits.max_bytes, member->name);
    if (!core::is_valid_utf8(page)) throw core::DecodeError("The page " + member->name + " is not valid UTF-8");
    return page;
  }
  return "";
}

std::string ZipExtractor::get_first_html_from_zip_url(http::HttpClient& client, const std::string& url,
                                                      const ZipDownloadLimits& limits) {
  try {
    // An archive without a page is no failure: the result is then "", not NO_CONTENT.
    return extract_first_html(download_zip(client, url, limits), limits);
  } catch (const std::exception&) {
    return std::string(NO_CONTENT);
  }
}

}  // namespace rirorer::utils
