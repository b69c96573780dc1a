/*
 * Checks the headers by which an agent identifies itself: id, version, host and, when known,
 * address. Some tests resolve them on the running machine and work out the expected values from
 * its host name, process id and hosts file. Others pass fixed values to the detail functions, so
 * their results do not depend on the machine. An environment variable, set for the length of a
 * test, steers the address lookup.
 */
#include "utils/agent_identification.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "support/logging/logging.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::utils {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::ScopedEnv;

const char* kProbeEnv = "RIRORER_AGENT_IP_PROBE_ADDRESS";

std::string host_name() {
  char buffer[HOST_NAME_MAX + 1] = {};
  // The buffer starts zeroed and its last byte is kept out of the call, so the name is terminated
  // even if gethostname fills all the space it was given.
  gethostname(buffer, sizeof buffer - 1);
  return buffer;
}

// The IPv4 address the hosts file gives this machine's name, if it lists it
// (so that resolving the name needs no name server).
std::optional<std::string> hosts_file_address(const std::string& name) {
  std::ifstream hosts("/etc/hosts");
  std::string line;
  while (std::getline(hosts, line)) {
    // Cuts a trailing comment; without a '#', find gives npos and substr keeps the whole line.
    std::istringstream words(line.substr(0, line.find('#')));
    std::string address, alias;
    if (!(words >> address) || address.find(':') != std::string::npos) continue;
    while (words >> alias)
      if (alias == name) return address;
  }
  return std::nullopt;
}

// Collects the module's log text while it lives. Propagation is off meanwhile, so the records do
// not also reach parent loggers.
class AgentLogCapture {
 public:
  AgentLogCapture() : logger_(logging::get_logger("rirorer.utils.agent_identification")) {
    handler_ = std::make_shared<logging::StreamHandler>(out_);
    logger_.add_handler(handler_);
    logger_.set_level(logging::DEBUG);
    logger_.set_propagate(false);
  }
  ~AgentLogCapture() {
    // The logger outlives this object, so the handler, which writes into out_, has to be detached
    // before the stream goes. Level and propagation are set to fixed values, not to those found at
    // construction.
    logger_.remove_handler(handler_);
    logger_.set_level(logging::NOTSET);
    logger_.set_propagate(true);
  }
  std::string text() const { return out_.str(); }

 private:
  logging::Logger& logger_;
  std::ostringstream out_;
  std::shared_ptr<logging::StreamHandler> handler_;
};

TEST(AgentIdentification, HeadersInOrderWithLoopbackProbe) {
  // A loopback probe makes the expected address the same on every machine and needs no outside
  // network.
  ScopedEnv probe(kProbeEnv, "127.0.0.1");
  AgentLogCapture log;
  std::string host = host_name();
  ASSERT_FALSE(host.empty());
  std::string id = host + "-" + std::to_string(getpid());

  AgentHeaders headers = resolve_agent_headers();

  EXPECT_THAT(headers, ElementsAre(Pair("agent-id", id), Pair("agent-ver", "0.1.0"), Pair("agent-host", host),
                                   Pair("agent-ip", "127.0.0.1")));
  // Comparing the whole text also proves that one resolution logs exactly one line at this point.
  EXPECT_EQ(log.text(), "Resolved agent headers: {'agent-id': '" + id + "', 'agent-ver': '0.1.0', 'agent-host': '" +
                            host + "', 'agent-ip': '127.0.0.1'}\n");
  EXPECT_EQ(resolve_agent_headers()[0].second, id);
}

TEST(AgentIdentification, ProbeMayNameAPort) {
  ScopedEnv probe(kProbeEnv, "127.0.0.1:9");
  EXPECT_EQ(detail::get_primary_ip(), "127.0.0.1");
}

class UnusableProbeTest : public ::testing::TestWithParam<const char*> {};

TEST_P(UnusableProbeTest, FallsBackToTheHostNamesAddress) {
  // The expected address comes from the hosts file, so the test is skipped where that file has no
  // IPv4 entry for this machine's name.
  auto expected = hosts_file_address(host_name());
  if (!expected) GTEST_SKIP() << "the hosts file does not list this machine's name";
  ScopedEnv probe(kProbeEnv, GetParam());
  EXPECT_EQ(detail::get_primary_ip(), expected);
}

// The ports probe both ends of the range: 0 is too low and 65536 is one above the highest port,
// 65535. The rest are a word that is no address, an empty port, a service name in place of a
// number and an IPv6 address.
INSTANTIATE_TEST_SUITE_P(Probes, UnusableProbeTest,
                         ::testing::Values("not-an-address", "127.0.0.1:0", "127.0.0.1:65536",
                                           "127.0.0.1:", "127.0.0.1:http", "::1"));

TEST(AgentIdentification, VersionAndHostName) {
  EXPECT_EQ(detail::get_package_version(), "0.1.0");
  EXPECT_EQ(detail::get_hostname(), host_name());
}

struct IdentificationCase {
  std::string hostname;
  std::optional<std::string> ip;
  AgentHeaders expected;
  // Lets GoogleTest print a readable case when one fails, and tells an absent address from an
  // empty one.
  friend std::ostream& operator<<(std::ostream& os, const IdentificationCase& c) {
    return os << c.hostname << " ip=" << c.ip.value_or("<absent>");
  }
};

class BuildHeadersTest : public ::testing::TestWithParam<IdentificationCase> {};

TEST_P(BuildHeadersTest, OrderAndOptionalAddress) {
  const auto& c = GetParam();
  EXPECT_EQ(detail::build_agent_headers(c.hostname, 4242, "0.1.0", c.ip), c.expected);
}

// The id joins host name and process id, so "build7" and 4242 give "build7-4242". An empty address
// counts as absent and drops the header instead of sending it blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildHeadersTest,
    ::testing::Values(
        IdentificationCase{
            "build7",
            "10.0.0.5",
            {{"agent-id", "build7-4242"}, {"agent-ver", "0.1.0"}, {"agent-host", "build7"}, {"agent-ip", "10.0.0.5"}}},
        IdentificationCase{
            "build7", std::nullopt, {{"agent-id", "build7-4242"}, {"agent-ver", "0.1.0"}, {"agent-host", "build7"}}},
        IdentificationCase{"build7", "", {{"agent-id", "build7-4242"}, {"agent-ver", "0.1.0"}, {"agent-host", "build7"}}},
        IdentificationCase{"unknown",
                  std::nullopt,
                  {{"agent-id", "unknown-4242"}, {"agent-ver", "0.1.0"}, {"agent-host", "unknown"}}}));

TEST(AgentIdentification, ReprQuotesLikeADictLiteral) {
  // Single quotes are the default. A value with just a single quote inside switches to double
  // quotes, while one with both kinds keeps single quotes and escapes the inner ones. Backslashes
  // and line breaks are escaped too.
  EXPECT_EQ(detail::headers_repr({}), "{}");
  EXPECT_EQ(detail::headers_repr({{"a", "it's"}, {"b", "say \"x\" 'y'"}, {"c", "back\\slash\n"}}),
            "{'a': \"it's\", 'b': 'say \"x\" \\'y\\'', 'c': 'back\\\\slash\\n'}");
}

}  // namespace
}  // namespace rirorer::utils
