#pragma once
// Identity headers with which the worker claims tasks, so the platform can
// tell workers apart, even several on one machine.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rirorer::utils {

// Header name and value pairs in the order they are sent.
using AgentHeaders = std::vector<std::pair<std::string, std::string>>;

// The environment variable naming the address (host, or host:port; port 80
// when omitted) towards which the outgoing route is looked up. Only an IPv4
// literal is used; the look-up sends no packet.
inline constexpr std::string_view AGENT_IP_PROBE_ADDRESS_ENV = "RIRORER_AGENT_IP_PROBE_ADDRESS";
inline constexpr std::string_view DEFAULT_AGENT_IP_PROBE_ADDRESS = "8.8.8.8";
inline constexpr int DEFAULT_AGENT_IP_PROBE_PORT = 80;

// "agent-id" (host-pid), "agent-ver", "agent-host" and, when an outgoing
// IPv4 address is known, "agent-ip". Looks everything up on each call and
// logs the result at debug level; never fails.
AgentHeaders resolve_agent_headers();

namespace detail {

// The host name, or "unknown" when the system gives none.
std::string get_hostname();
// The worker's release version.
std::string get_package_version();
// The local IPv4 address of the route towards the probe address; failing
// that, the host name's IPv4 address; failing that, absent.
std::optional<std::string> get_primary_ip();
// The headers in their order; "agent-ip" only when `ip` is present and not empty.
AgentHeaders build_agent_headers(const std::string& hostname, long pid, const std::string& version,
                                 const std::optional<std::string>& ip);
// The headers as a dict literal: {'agent-id': 'h-1', ...}.
std::string headers_repr(const AgentHeaders& headers);

}  // namespace detail
}  // namespace rirorer::utils
