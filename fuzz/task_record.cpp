// The task as the platform serves it and as a task file holds it: the bytes
// are read as a reply body, its "data" member as a claimed task, and the
// whole document as a task file. Every task read is then shown the ways the
// worker shows one (text form, redacted JSON, the derived questions) and
// read back from its own JSON form, which must give the same task.
#include <string>

#include "data/rirorer_task.hpp"
#include "fuzz/fuzz_targets.hpp"
#include "fuzz/scratch_file.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/http/http_client.hpp"

namespace rirorer::fuzz {
namespace {

void read_task(const core::Json& document, bool infer_missing) {
  data::RirorerTask task;
  try {
    task = data::RirorerTask::from_dict(document, infer_missing);
  } catch (const core::Error&) {
    return;
  }
  (void)data::repr(task);
  (void)data::redacted(task).dump(-1, ' ', false, core::Json::error_handler_t::replace);
  (void)data::get_stored_values(task);
  (void)task.is_iteration_mode();
  (void)task.is_pull_request_first_call();

  const core::Json written = task.to_dict();
  data::RirorerTask again;
  try {
    again = data::RirorerTask::from_dict(written, infer_missing);
  } catch (const core::Error& e) {
    property_failed(std::string("a task's own JSON form is refused: ") + e.what());
  }
  if (!(again == task)) property_failed("a task read back from its own JSON form differs: " + written.dump());
}

}  // namespace

int fuzz_task_record(const std::uint8_t* data, std::size_t size) {
  http::Response response{.status = 200, .body = std::string(reinterpret_cast<const char*>(data), size)};
  core::Json document;
  try {
    document = response.json();
  } catch (const core::Error&) {
    return 0;
  }
  if (document.is_object()) {
    if (auto member = document.find("data"); member != document.end()) read_task(*member, true);
  }
  read_task(document, false);
  return 0;
}

}  // namespace rirorer::fuzz
