#pragma once
// One log line of a phase as the platform receives it.
#include <optional>
#include <string>

#include "support/core/json_map.hpp"

namespace rirorer::services::quorvelta {

struct PhaseLogEntry {
  std::string message;
  std::optional<std::string> createdAt;  // local time, ISO 8601 without offset; null when unknown

  // {"message": ..., "createdAt": ...}, both keys always.
  core::Json to_dict() const;
  bool operator==(const PhaseLogEntry&) const = default;
};

}  // namespace rirorer::services::quorvelta
