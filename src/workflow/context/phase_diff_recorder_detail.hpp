#pragma once
// Steps of the phase-diff recorder that its tests reach directly.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/core/json_fwd.hpp"
#include "workflow/context/phase_diff_recorder.hpp"

namespace rirorer::workflow::context {

// Full path -> fingerprint, keys in code-point order.
using FileSnapshot = std::map<std::string, std::optional<std::string>>;

FileSnapshot snapshot_modified_files(const customer_project_manager::CustomerProjectsManager& customer_projects_manager);

// Lower-case hex SHA-256 of the file's bytes (links followed); no value when
// nothing is there or it is no regular file. An unreadable file raises.
std::optional<std::string> hash_file(const std::filesystem::path& path);

std::vector<FileChange> compute_changes(const FileSnapshot& before, const FileSnapshot& after);

// `prior_entries`: the progress entries of the same iteration, in log order.
std::vector<RevertedChange> detect_reverts(const std::vector<FileChange>& changes,
                                           const std::vector<core::Json>& prior_entries);

// The agent's final answer of a step's update ("" without one).
std::string extract_ai_response(const FixTaskState& result);

// Stripped; longer than `max_chars`: the first max_chars - 1 code points,
// trailing white space removed, and "…".
std::string truncate_excerpt(const std::string& text, std::size_t max_chars);

}  // namespace rirorer::workflow::context
