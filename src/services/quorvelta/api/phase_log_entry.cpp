/*
 * Converts one phase log line to a JSON object, writing an absent time as an explicit null.
 */
#include "services/quorvelta/api/phase_log_entry.hpp"

namespace rirorer::services::quorvelta {

core::Json PhaseLogEntry::to_dict() const {
  core::Json out = core::Json::object();
  out["message"] = message;
  out["createdAt"] = createdAt ? core::Json(*createdAt) : core::Json(nullptr);
  return out;
}

}  // namespace rirorer::services::quorvelta
