#pragma once
// The readers behind docker_compose_utils and docker_cli, for their tests.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/core/json_fwd.hpp"
#include "utils/compose_model.hpp"

namespace rirorer::utils::detail {

// A value the configuration should state as text, held as text: a string
// as it is, null as "", anything else as its JSON text.
std::string json_value_text(const core::Json& value);

// A service's `depends_on` member of the resolved configuration (null when
// missing) as ComposeService::depends_on holds it:
//   map  {"db": {"condition": "service_healthy"}, "cache": {}} -> (db, service_healthy), (cache, "")
//   list ["db", "cache"]                                      -> (db, ""), (cache, "")
//   anything else                                              -> nothing
// A condition is read only from a map holding `condition`; both elements of
// a pair are held as json_value_text. Never fails.
std::vector<ComposeDependency> parse_depends_on(const core::Json& raw);

// Splits a short-form port text at its last colon outside every "${...}":
// "127.0.0.1:8080:80" -> ("127.0.0.1:8080", "80"), "${P:-8080}:80" ->
// ("${P:-8080}", "80"); both parts trimmed. Absent without a separator.
std::optional<std::pair<std::string, std::string>> split_host_container_ports(std::string_view port_mapping);

// "${NAME}" and "${NAME:-default}" from the environment: a present variable
// wins even when empty, else the default, else "". "${NAME:?x}" and
// "${NAME:x}" are left as written.
std::string expand_port_env(std::string_view text);
// expand_port_env, then "$NAME" and "${NAME}" of present variables;
// references to absent ones stay as written. Values are not scanned again.
std::string expand_port_text(std::string_view text);

}  // namespace rirorer::utils::detail
