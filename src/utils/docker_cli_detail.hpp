#pragma once
// The readers of `docker compose config --format json` (each raises an
// error on a malformed entry, which fails the whole query) and the one
// runner of the docker program; for DockerCommandLine and its tests.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/core/json_fwd.hpp"
#include "utils/compose_model.hpp"

namespace rirorer::utils::detail {

// A service's "build" value:
//   missing / null          -> nothing
//   "ctx"                   -> {context "ctx"}
//   {context, dockerfile, target, image, args} -> each member that is there
//   a number, bool or list  -> nothing
// "args": an object is copied; missing, null, false, 0 or empty gives no
// arguments; a list of [key, value] pairs is read as such; anything else is
// an InvalidValueError. Values that are no text are held as their JSON text
// (null as ""), also in the other fields.
std::optional<ComposeBuild> parse_build(const core::Json& raw);

// One member of "services"; an InvalidValueError when it is no object.
ComposeService parse_service(const std::string& name, const core::Json& raw);

struct DockerOutput {
  int exit_status = 0;  // the exit code; minus the signal that ended it
  std::string out;
  std::string err;
};

// Runs `argv` (its first element "docker") in `workdir` (this program's
// folder when absent) with `environment` as its whole environment (this
// program's when absent) and waits for its end. core::TimeoutError when it
// outlives `timeout` (the child's tree is killed), core::DecodeError for
// output that is not UTF-8; a start failure as process::spawn raises it.
DockerOutput run_docker(const std::vector<std::string>& argv, const std::optional<std::string>& workdir,
                        std::chrono::nanoseconds timeout,
                        const std::optional<std::map<std::string, std::string>>& environment);

}  // namespace rirorer::utils::detail
