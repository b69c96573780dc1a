/*
 * Control enters through wrap_with_phase_diff_recorder, whose node builds a PhaseDiffRecording for
 * the current state and hands it to record_phase_diff. There the wrapped step runs between two
 * snapshots, compute_changes turns the two maps into a change list, and detect_reverts holds that
 * list against entries already in the progress log. The log is the one state that links separate
 * runs: what phase_entry writes now is what detect_reverts and read_iteration_drift_records parse
 * later, so key names and hash format must stay in step between writer and readers. Values read
 * back are checked for their type, since an entry may lack a key or hold something else.
 */
#include "workflow/context/phase_diff_recorder.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <utility>

#include <openssl/evp.h>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/core/pytext_json.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/context/phase_diff_recorder_detail.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::context {
namespace {

namespace fs = std::filesystem;
using customer_project_manager::CustomerProjectsManager;

constexpr logging::FileLogger<"rirorer.workflow.context.phase_diff_recorder"> phase_diff_recorder_logger{};

// A missing hash is written as null, so the key stays present in the entry; stored_hash turns that
// null back into no value.
core::Json optional_text(const std::optional<std::string>& text) { return text ? core::Json(*text) : core::Json(); }

// A stored hash: a text, or no value for anything else.
std::optional<std::string> stored_hash(const core::Json& item, const char* key) {
  const auto it = item.find(key);
  if (it == item.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Python's truth of the value: null, false, 0, "", [] and {} are false.
bool is_falsy(const core::Json& value) {
  if (value.is_null()) return true;
  if (value.is_boolean()) return !value.get<bool>();
  // Reading as double serves integers and floats alike: 0 and 0.0 are false, while 0.5 and -1 are
  // true.
  if (value.is_number()) return value.get<double>() == 0.0;
  // empty() of the JSON library is false for every text, so texts are asked themselves.
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return value.empty();
  return false;
}

// Returns a copy, so callers cannot tell an absent key from a stored null and may keep the value
// independently of the object.
core::Json get_or_null(const core::Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? core::Json() : *it;
}

// A text value as text; "" for a false one; other values in their text form.
std::string text_or_empty(const core::Json& value) {
  if (is_falsy(value)) return "";
  return value.is_string() ? value.get<std::string>() : core::py_str(value);
}

// The value under `key`, "" when the key is absent (a null stays null).
core::Json value_or_empty_text(const core::Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? core::Json("") : *it;
}

// Names the type in Python's terms for the malformed-entry warning in detect_reverts. The float
// test must precede is_number, which is true for floats too and would report 1.5 as "int".
std::string kind_name(const core::Json& value) {
  if (value.is_string()) return "str";
  if (value.is_boolean()) return "bool";
  if (value.is_number_float()) return "float";
  if (value.is_number()) return "int";
  if (value.is_array()) return "list";
  if (value.is_null()) return "NoneType";
  return "dict";
}

// Numbers are compared by value: for iteration 2, a stored 2 or 2.0 matches, while 2.5, the text
// "2", true or an absent key does not.
bool same_iteration(const core::Json& entry, int iteration) {
  const auto it = entry.find("iteration");
  if (it == entry.end() || !it->is_number() || it->is_boolean()) return false;
  return it->is_number_float() ? it->get<double>() == iteration : it->get<std::int64_t>() == iteration;
}

// Gives "a.py ← plan, b.py ← edit" for two reverts, in the order detect_reverts found them.
std::string reverts_text(const std::vector<RevertedChange>& reverts) {
  std::string out;
  for (const RevertedChange& revert : reverts) {
    if (!out.empty()) out += ", ";
    out += revert.path + " \u2190 " + revert.applied_in_phase;
  }
  return out;
}

// Both lists are written even when empty, so a run that changed nothing still yields an entry with
// "files_modified": [].
core::Json phase_entry(const PhaseDiffRecording& recording, const std::vector<FileChange>& changes,
                       const std::vector<RevertedChange>& reverts, const std::string& excerpt) {
  core::Json files = core::Json::array();
  for (const FileChange& change : changes) files.push_back(change.to_json());
  core::Json reverted = core::Json::array();
  for (const RevertedChange& revert : reverts) reverted.push_back(revert.to_json());
  core::Json entry = core::Json::object();
  entry["phase"] = recording.phase;
  entry["prompt_name"] = recording.prompt_name;
  entry["iteration"] = recording.iteration;
  entry["ts"] = progress_timestamp(recording.clock ? *recording.clock : core::system_clock());
  entry["files_modified"] = std::move(files);
  entry["reverted_changes"] = std::move(reverted);
  entry["reasoning_excerpt"] = excerpt;
  return entry;
}

}  // namespace

core::Json FileChange::to_json() const {
  return core::Json{{"path", path},
                    {"direction", direction},
                    {"hash_before", optional_text(hash_before)},
                    {"hash_after", optional_text(hash_after)}};
}

core::Json RevertedChange::to_json() const {
  return core::Json{
      {"path", path}, {"applied_in_phase", applied_in_phase}, {"applied_in_ts", applied_in_ts}, {"reason", reason}};
}

// ---- snapshots and changes -------------------------------------------------------------------

std::optional<std::string> hash_file(const fs::path& path) {
  // stat follows links, so a link to a regular file is hashed by its target. A listed file that
  // has been deleted fails here and gets no value, which differs from an empty file: that one gets
  // the digest of zero bytes.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) core::throw_os_error(errno, "Cannot open " + path.string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw core::Error("Cannot start a SHA-256 digest");
  }
  std::vector<char> chunk(65536);
  // The last, short read sets the stream's fail state although it delivered bytes, hence the
  // gcount test. For 70000 bytes, the first pass hashes 65536, the second read fails but its 4464
  // bytes are still hashed, and the third finds none and ends the loop.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end of the file also stops the loop; bad() singles out a real read error, so a
  // partial digest is not returned as the file's hash.
  if (in.bad()) core::throw_os_error(errno, "Cannot read " + path.string());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xA3 becomes "a3", and the 32 bytes of SHA-256 become 64
    // characters.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

FileSnapshot snapshot_modified_files(const CustomerProjectsManager& customer_projects_manager) {
  FileSnapshot snapshot;
  for (const auto& project : customer_projects_manager.projects) {
    // The try sits inside the loop so that one project's failure does not stop the projects after
    // it.
    try {
      // The right side is evaluated before snapshot[file] creates its key, so a file whose hashing
      // throws leaves no key behind, rather than one without a hash.
      for (const std::string& file : project->repo()->get_modified_files(true)) snapshot[file] = hash_file(file);
    } catch (const std::exception& error) {
      phase_diff_recorder_logger().warn_ui("phase_diff_recorder: skipping repo {} \u2014 snapshot failed: {}",
                                           project->repo_name(), error.what());
    }
  }
  return snapshot;
}

// Walks both maps side by side, which relies on their shared key order. With before {a, b} and
// after {b, c}, a is "removed", b is compared by hash, and c is "added"; the result is in path
// order without a sort.
std::vector<FileChange> compute_changes(const FileSnapshot& before, const FileSnapshot& after) {
  std::vector<FileChange> changes;
  auto b = before.begin();
  auto a = after.begin();
  while (b != before.end() || a != after.end()) {
    if (a == after.end() || (b != before.end() && b->first < a->first)) {
      changes.push_back(FileChange{b->first, "removed", b->second, std::nullopt});
      ++b;
    } else if (b == before.end() || a->first < b->first) {
      changes.push_back(FileChange{a->first, "added", std::nullopt, a->second});
      ++a;
    } else {
      // Two missing hashes compare equal, so a file deleted before the run and still deleted after
      // it is no change. One deleted during the run but still listed is "modified" with no
      // after-hash.
      if (b->second != a->second) changes.push_back(FileChange{a->first, "modified", b->second, a->second});
      ++b;
      ++a;
    }
  }
  return changes;
}

// ---- reverts ---------------------------------------------------------------------------------

std::vector<RevertedChange> detect_reverts(const std::vector<FileChange>& changes,
                                           const std::vector<core::Json>& prior_entries) {
  // Holds the changes not yet matched to an earlier entry. The pointers refer into `changes`,
  // which must not be altered while this map is in use.
  std::map<std::string, const FileChange*> current;
  for (const FileChange& change : changes) current.emplace(change.path, &change);
  std::vector<RevertedChange> reverts;
  for (auto entry = prior_entries.rbegin(); entry != prior_entries.rend(); ++entry) {
    if (!entry->is_object()) continue;
    const core::Json phase_value = get_or_null(*entry, "phase");
    // An entry without a phase could not be named as the one undone, so it is passed over.
    if (is_falsy(phase_value)) continue;
    const std::string phase = text_or_empty(phase_value);
    const core::Json files = get_or_null(*entry, "files_modified");
    if (!files.is_array()) continue;
    for (const core::Json& item : files) {
      if (!item.is_object()) {
        phase_diff_recorder_logger().warning(
            "phase_diff_recorder: skipping malformed files_modified entry in phase '{}' (expected dict, "
            "got {}): {}",
            phase, kind_name(item), core::py_repr(item));
        continue;
      }
      const core::Json path_value = get_or_null(item, "path");
      if (is_falsy(path_value) || !path_value.is_string()) continue;
      const auto found = current.find(path_value.get<std::string>());
      if (found == current.end()) continue;
      const FileChange& change = *found->second;
      const std::optional<std::string> earlier_before = stored_hash(item, "hash_before");
      const std::optional<std::string> earlier_after = stored_hash(item, "hash_after");
      // A file's content before it joined the modified set is not recorded: its "added" change has
      // no before-hash. Going back to that content therefore shows as leaving the set, not as a
      // hash match.
      const bool left_the_set = change.direction == "removed" && earlier_after.has_value();
      // Both hashes must exist, so two missing ones are no match. Suppose phase A took a file from
      // h1 to h2, B from h2 to h3, and this run from h3 to h1: B's before-hash h2 does not match,
      // the search goes on to A, and the revert names A.
      const bool back_to_before = change.hash_after && earlier_before && *change.hash_after == *earlier_before;
      if (!left_the_set && !back_to_before) continue;
      const core::Json ts = get_or_null(*entry, "ts");
      reverts.push_back(RevertedChange{found->first, phase, ts.is_string() ? ts.get<std::string>() : "",
                                       text_or_empty(get_or_null(*entry, "reasoning_excerpt"))});
      // Dropping the path keeps older entries from reporting it again. This must follow the push
      // above, which still reads found->first.
      current.erase(found);
    }
  }
  return reverts;
}

std::vector<core::Json> read_iteration_drift_records(const fs::path& pelverin_dir, int iteration) {
  std::vector<core::Json> records;
  for (const core::Json& entry : read_progress_entries(pelverin_dir)) {
    if (!same_iteration(entry, iteration)) continue;
    const core::Json reverted = get_or_null(entry, "reverted_changes");
    if (is_falsy(reverted) || !reverted.is_array()) continue;
    for (const core::Json& item : reverted) {
      // The path check also guards the item["path"] read below: item is const, and indexing a
      // const object needs the key to be present.
      if (!item.is_object() || is_falsy(get_or_null(item, "path"))) continue;
      core::Json record = core::Json::object();
      record["path"] = item["path"];
      record["applied_in_phase"] = value_or_empty_text(item, "applied_in_phase");
      record["applied_in_ts"] = value_or_empty_text(item, "applied_in_ts");
      // Two reasons are kept apart: the item's own reason explains the change that was undone,
      // while the surrounding entry's excerpt, stored as revert_reason, comes from the run that
      // undid it.
      record["original_reason"] = text_or_empty(get_or_null(item, "reason"));
      record["reverted_in_phase"] = value_or_empty_text(entry, "phase");
      record["reverted_in_ts"] = value_or_empty_text(entry, "ts");
      record["revert_reason"] = text_or_empty(get_or_null(entry, "reasoning_excerpt"));
      records.push_back(std::move(record));
    }
  }
  return records;
}

// ---- the recorder ----------------------------------------------------------------------------

std::string extract_ai_response(const FixTaskState& result) {
  return result.ai_result_changes ? result.ai_result_changes->ai_response : "";
}

// Counts code points, so a multi-byte character is not split. `max_chars` must be at least 1,
// because max_chars - 1 is unsigned. With 5, "  abc defg " is stripped to 8 code points, cut to
// "abc ", and returned as "abc…", which may be shorter than the limit.
std::string truncate_excerpt(const std::string& text, std::size_t max_chars) {
  const std::string stripped = core::py_strip(text);
  if (core::code_point_count(stripped) <= max_chars) return stripped;
  return core::py_rstrip(core::cut_code_points(stripped, max_chars - 1)) + "\u2026";
}

FixTaskState record_phase_diff(const PhaseDiffRecording& recording, const std::function<FixTaskState()>& callback) {
  // Without a projects manager there is nothing to fingerprint.
  const auto snapshot = [&] {
    return recording.customer_projects_manager ? snapshot_modified_files(*recording.customer_projects_manager)
                                               : FileSnapshot();
  };
  // The order is fixed: this snapshot must be complete before the callback edits anything, and the
  // second must follow it. Files already modified beforehand appear in both and count only if
  // their hash differs.
  const FileSnapshot before = snapshot();
  FixTaskState result = callback();
  const FileSnapshot after = snapshot();
  const std::vector<FileChange> changes = compute_changes(before, after);
  std::vector<core::Json> prior;
  // The log is read after the step but before this run's entry is appended; otherwise the run
  // would be compared with its own changes.
  for (core::Json& entry : read_progress_entries(recording.pelverin_dir)) {
    if (same_iteration(entry, recording.iteration)) prior.push_back(std::move(entry));
  }
  const std::vector<RevertedChange> reverts = detect_reverts(changes, prior);
  const std::string excerpt = truncate_excerpt(extract_ai_response(result), REASONING_EXCERPT_MAX_CHARS);
  // The entry is stored before the warning is given, so a failed append throws without reverts
  // having been announced.
  append_progress_entry(recording.pelverin_dir, phase_entry(recording, changes, reverts, excerpt));
  if (!reverts.empty()) {
    phase_diff_recorder_logger().warn_ui("phase_diff_recorder[{}]: detected {} revert(s) of prior phase(s): {}",
                                         recording.phase, reverts.size(), reverts_text(reverts));
  }
  return result;
}

FixTaskNodeFn wrap_with_phase_diff_recorder(FixTaskNodeFn inner, PhaseDiffRecorderWrap wrap) {
  // Both checks run when the node is built, so an empty function is refused there and not at the
  // node's first run.
  if (!inner) throw core::InvalidValueError("The phase-diff recorder needs a step to wrap");
  if (!wrap.get_workdir) throw core::InvalidValueError("The phase-diff recorder needs the run's work directory");
  // The node owns its copies of the step and the settings, so it can outlive this call. The
  // recording is built anew for each run, because the work directory and the iteration may differ
  // between runs.
  return [inner = std::move(inner), wrap = std::move(wrap)](const FixTaskState& state) {
    const PhaseDiffRecording recording{
        .pelverin_dir = get_pelverin_dir(wrap.get_workdir()),
        .phase = wrap.phase,
        .prompt_name = wrap.prompt_name,
        .iteration = state.ai_iteration_retry_count.value_or(0),
        .customer_projects_manager = wrap.customer_projects_manager,
    };
    // Capturing by reference is enough here: record_phase_diff calls the lambda before it returns,
    // while `state` is still alive.
    return record_phase_diff(recording, [&] { return inner(state); });
  };
}

FixTaskNodeFn wrap_with_phase_diff_recorder(FixTaskNodeObject inner, PhaseDiffRecorderWrap wrap) {
  // The null check is needed here as well: the lambda below makes a non-empty function even around
  // a null node, so the other overload's check would let it through and the failure would come at
  // invoke.
  if (!inner) throw core::InvalidValueError("The phase-diff recorder needs a step to wrap");
  return wrap_with_phase_diff_recorder(
      FixTaskNodeFn([inner = std::move(inner)](const FixTaskState& state) { return inner->invoke(state); }),
      std::move(wrap));
}

}  // namespace rirorer::workflow::context
