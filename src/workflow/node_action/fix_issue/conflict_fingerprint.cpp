// The fingerprint of the conflict inputs and the seeding of the agent's
// memory file, for the context-collection node
// (collect_rirorer_context_node_detail.hpp).
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/core/pytext_json.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/hash_generator.hpp"
#include "utils/program_location.hpp"
#include "workflow/node_action/fix_issue/collect_rirorer_context_node_detail.hpp"

namespace rirorer::workflow::node_action::detail {
namespace {

namespace fs = std::filesystem;

constexpr const char* WORKDIR_CLAUDE_TEMPLATE = "workdir-CLAUDE.md";
constexpr const char* WORKDIR_CLAUDE_FILE = "CLAUDE.md";

constexpr logging::FileLogger<"rirorer.workflow.node_action.fix_issue.collect_rirorer_context_node">
    conflict_fingerprint_logger{};

// The whole file; a failure of the file system or bytes that are not UTF-8 throw.
std::string read_utf8_file(const fs::path& path) {
  // A directory is refused up front because opening one as an input stream can succeed on some
  // platforms, and the failure would then surface later with a less telling error.
  if (fs::is_directory(path)) throw core::OSError("Is a directory: " + path.string());
  std::ifstream in(path, std::ios::binary);
  if (!in) core::throw_os_error(errno, "Cannot open " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  // An empty file passes this test: inserting an empty buffer sets the fail bit on content, not on
  // in, so the result is an empty string.
  if (in.bad()) core::throw_os_error(errno, "Cannot read " + path.string());
  std::string text = std::move(content).str();
  // Bytes are checked only after the whole file is in memory, so a caller gets either the complete
  // valid text or an exception, never a part of it.
  if (!core::is_valid_utf8(text)) throw core::DecodeError("'utf-8' codec can't decode " + path.string());
  return text;
}

void copy_content(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) core::throw_os_error(errno, "Cannot open " + from.string());
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) core::throw_os_error(errno, "Cannot create " + to.string());
  out << in.rdbuf();
  // The flush pushes buffered bytes out before the stream is tested; without it a full disk could
  // go unnoticed, since the destructor of out swallows errors.
  if (in.bad() || !out.flush()) core::throw_os_error(errno, "Cannot copy to " + to.string());
}

}  // namespace

// Key names are hashed along with the texts, so renaming a key changes the fingerprint just as an
// edited text does. For example {a: x} is hashed as the line {"a": "x"}.
std::string _fingerprint_hex_for_conflict_inputs(const std::map<std::string, std::string>& conflict_inputs_json) {
  core::Json object = core::Json::object();
  for (const auto& [key, value] : conflict_inputs_json) object[key] = value;
  const std::string canonical = core::json_dumps(object, core::DumpsOptions{.sort_keys = true, .ensure_ascii = false});
  return utils::generate_hash(canonical, 64);
}

std::optional<std::string> _read_fingerprint(const fs::path& fingerprint_path) {
  try {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present, fails in the
    // read below and gives a warning instead of passing for a first run.
    const bool present = fs::exists(fs::symlink_status(fingerprint_path, error));
    // A missing file may also be reported through the error code; that case is let through so that
    // it ends as a quiet nullopt, while other errors go to the warning.
    if (error && error != std::errc::no_such_file_or_directory) throw fs::filesystem_error("stat", fingerprint_path, error);
    if (!present) return std::nullopt;
    std::string text = core::py_strip(read_utf8_file(fingerprint_path));
    if (text.empty()) return std::nullopt;
    return text;
  } catch (const std::exception& failure) {
    conflict_fingerprint_logger().warn_ui("Failed to read fingerprint file {}: {}", fingerprint_path.string(),
                                          failure.what());
    // Callers cannot tell an unreadable file from a missing one; only the warning shows the
    // difference.
    return std::nullopt;
  }
}

// Must be called before _persist_context_files writes the new fingerprint, otherwise the snapshot
// already holds the new value and the comparer reports no change.
std::function<bool()> _build_fingerprint_comparer(const fs::path& fingerprint_path) {
  const std::optional<std::string> snapshot = _read_fingerprint(fingerprint_path);
  conflict_fingerprint_logger().debug_ui("Conflict fingerprint snapshot: {}",
                                         snapshot ? "found" : "not found (first run)");
  // Path and snapshot are captured by value, so the comparer may outlive the arguments of this
  // function.
  return [fingerprint_path, snapshot] {
    const std::optional<std::string> current = _read_fingerprint(fingerprint_path);
    if (!snapshot) {
      conflict_fingerprint_logger().debug_ui("No previous fingerprint; conflict detection required.");
      return true;
    }
    // Optionals are compared whole: a snapshot with a value against a file since removed, blank or
    // unreadable counts as changed, so doubt leads to true.
    const bool changed = snapshot != current;
    conflict_fingerprint_logger().debug_ui("Conflict fingerprint comparison: {}", changed ? "changed" : "unchanged");
    return changed;
  };
}

const fs::path& workdir_claude_templates_dir() {
  static const fs::path dir = [] {
    const fs::path base = utils::program_data_dir();
    std::error_code error;
    // canonical fails when the folder does not exist; the unresolved base is then used.
    const fs::path resolved = fs::canonical(base, error);
    return (error ? base : resolved) / "services" / "claudecode" / "templates";
  }();
  return dir;
}

void _seed_workdir_claude_memory(const std::string& workdir, const fs::path& templates_dir) {
  std::error_code error;
  if (workdir.empty() || !fs::exists(templates_dir, error)) return;
  fs::create_directories(workdir, error);
  // The second test covers something other than a directory holding the path without error being
  // set; the reason is then the text for EEXIST.
  if (error || !fs::is_directory(workdir)) {
    const std::string reason = error ? error.message() : std::strerror(EEXIST);
    conflict_fingerprint_logger().warn_ui("Cannot ensure workdir exists at {}: {}", workdir, reason);
    return;
  }
  const fs::path template_file = templates_dir / WORKDIR_CLAUDE_TEMPLATE;
  const fs::path target = fs::path(workdir) / WORKDIR_CLAUDE_FILE;
  // The target is checked without following links, so even a dangling CLAUDE.md link is left alone
  // instead of being written through.
  if (!fs::exists(template_file, error) || fs::exists(fs::symlink_status(target, error))) return;
  try {
    copy_content(template_file, target);
    conflict_fingerprint_logger().debug_ui("Seeded workdir CLAUDE.md at {}", target.string());
  } catch (const std::exception& failure) {
    conflict_fingerprint_logger().warn_ui("Failed to seed workdir CLAUDE.md at {}: {}", target.string(),
                                          failure.what());
  }
}

}  // namespace rirorer::workflow::node_action::detail
