/*
 * Builds the worker's identity headers from the host name, process id, build version and an
 * outgoing IPv4 address. The address comes from a routing look-up towards a configurable probe
 * address, with resolution of the machine's own host name as the fallback. Each look-up reports
 * failure as an absent optional, so a missing address only drops its header and a missing host
 * name becomes a fixed word. No state is kept between calls.
 */
#include "utils/agent_identification.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

#include "support/core/pytext.hpp"
#include "support/logging/logging.hpp"

namespace rirorer::utils {
namespace {

std::optional<std::string> system_hostname() {
  char buffer[HOST_NAME_MAX + 1] = {};
  // The last byte is withheld from the call and stays zero, so the buffer ends in a null even if
  // the name was cut short.
  if (gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
  return std::string(buffer);
}

// Probe address from the environment: "a.b.c.d" or "a.b.c.d:port".
std::optional<sockaddr_in> probe_address() {
  // An empty variable counts as unset and gives the default address.
  const char* raw = std::getenv(std::string(AGENT_IP_PROBE_ADDRESS_ENV).c_str());
  std::string text = raw && *raw ? raw : std::string(DEFAULT_AGENT_IP_PROBE_ADDRESS);
  int port = DEFAULT_AGENT_IP_PROBE_PORT;
  if (auto colon = text.rfind(':'); colon != std::string::npos) {
    std::string_view digits(text.data() + colon + 1, text.size() - colon - 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || port < 1 || port > 65535)
      return std::nullopt;
    text.resize(colon);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // inet_pton takes dotted-quad text only, so a host name ends here without a DNS query.
  if (inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) return std::nullopt;
  return address;
}

std::string dotted_quad(const in_addr& address) {
  char buffer[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &address, buffer, sizeof buffer)) return {};
  return buffer;
}

// Connecting a datagram socket only picks the route (and with it the local
// address); nothing is sent.
std::optional<std::string> route_source_address() {
  auto probe = probe_address();
  if (!probe) return std::nullopt;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&*probe), sizeof *probe) == 0) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // After connect the kernel has bound a local address, which getsockname reads back. A failure
    // in either call falls through to the close, so the descriptor is released on both outcomes.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET)
      result = dotted_quad(local.sin_addr);
  }
  close(fd);
  return result;
}

std::optional<std::string> hostname_address() {
  auto name = system_hostname();
  if (!name) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name->c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  std::optional<std::string> result;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && entry->ai_addr) {
      result = dotted_quad(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
      break;
    }
  }
  // The result list belongs to this function; the address was already copied out as text, so
  // freeing it here leaves the result intact.
  freeaddrinfo(found);
  return result;
}

}  // namespace

namespace detail {

std::string get_hostname() {
  auto name = system_hostname();
  if (!name || name->empty()) return "unknown";
  return *name;
}

std::string get_package_version() { return RIRORER_VERSION; }

std::optional<std::string> get_primary_ip() {
  // dotted_quad reports failure as "", so an empty text moves on to the host name just as an
  // absent one does.
  if (auto address = route_source_address(); address && !address->empty()) return address;
  return hostname_address();
}

AgentHeaders build_agent_headers(const std::string& hostname, long pid, const std::string& version,
                                 const std::optional<std::string>& ip) {
  AgentHeaders headers{
      {"agent-id", fmt::format("{}-{}", hostname, pid)}, {"agent-ver", version}, {"agent-host", hostname}};
  if (ip && !ip->empty()) headers.emplace_back("agent-ip", *ip);
  return headers;
}

std::string headers_repr(const AgentHeaders& headers) {
  std::string out = "{";
  for (const auto& [name, value] : headers) {
    // More than the opening brace means that an entry has already been written.
    if (out.size() > 1) out += ", ";
    out += core::py_repr(name);
    out += ": ";
    out += core::py_repr(value);
  }
  out += "}";
  return out;
}

}  // namespace detail

AgentHeaders resolve_agent_headers() {
  std::string hostname = detail::get_hostname();
  long pid = static_cast<long>(getpid());
  std::string version = detail::get_package_version();
  auto ip = detail::get_primary_ip();
  AgentHeaders headers = detail::build_agent_headers(hostname, pid, version, ip);
  logging::get_logger("rirorer.utils.agent_identification")
      .debug("Resolved agent headers: {}", detail::headers_repr(headers));
  return headers;
}

}  // namespace rirorer::utils
