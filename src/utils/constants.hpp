#pragma once
// The bot's fixed texts and the build settings that name the platform and the
// bot's commit identity. A build may override a setting with a compile
// definition of the same name.
#include <cstdint>
#include <string_view>

#ifndef RIRORER_DEFAULT_BASE_API_ENDPOINT
#define RIRORER_DEFAULT_BASE_API_ENDPOINT "https://api.quorvelta.com"
#endif
#ifndef RIRORER_DEFAULT_BASE_API_ENDPOINT_2
#define RIRORER_DEFAULT_BASE_API_ENDPOINT_2 "https://api2.quorvelta.com"
#endif
#ifndef RIRORER_DEFAULT_BASE_APP_ENDPOINT
#define RIRORER_DEFAULT_BASE_APP_ENDPOINT "https://app.quorvelta.com"
#endif
#ifndef RIRORER_BOT_EMAIL
#define RIRORER_BOT_EMAIL "rirorer-bot@quorvelta.com"
#endif

namespace rirorer::utils {

// Marks a pull-request comment reply as written by this worker; replies start
// with it in bold, and earlier replies are recognised by it.
inline constexpr std::string_view AUTOMATED_BY_QUORVELTA_RIRORER = "Automated Reply from quorvelta RiroRer AI Agent";
// Commit author name when the repository integration names no committer.
inline constexpr std::string_view RIRORER_AUTHOR = "quorvelta Rirorer Bot";
// Commit e-mail when the repository integration gives none.
inline constexpr std::string_view RIRORER_EMAIL = RIRORER_BOT_EMAIL;

// The platform's base URLs used when the environment does not name them:
// scheme and host only, no trailing slash (callers append "/api/...").
inline constexpr std::string_view DEFAULT_QUORVELTA_BASE_API_ENDPOINT = RIRORER_DEFAULT_BASE_API_ENDPOINT;
inline constexpr std::string_view DEFAULT_QUORVELTA_BASE_API_ENDPOINT_2 = RIRORER_DEFAULT_BASE_API_ENDPOINT_2;
inline constexpr std::string_view DEFAULT_QUORVELTA_BASE_APP_ENDPOINT = RIRORER_DEFAULT_BASE_APP_ENDPOINT;

// The most a download (a screenshot, a report, a zipped page source) may
// bring into memory or onto the disk: generous for what is fetched, it only
// stops a server that sends without end.
inline constexpr std::uint64_t DOWNLOAD_MAX_BYTES = 256ull * 1024 * 1024;

}  // namespace rirorer::utils
