// The progress-log sections of the debug-and-plan prompt.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/core/json_value.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/prompts/test_authoring_prompts_detail.hpp"

namespace rirorer::workflow::prompts::detail {
namespace {

// Turns entries of the progress log under a work folder into text blocks for a prompt. Both
// outward functions fetch entries by kind, take the newest from the end of the list and pull
// fields out through `text_at` and `non_empty_or`, whose placeholders let a sparse entry still
// render. The lint section reads a second kind of entry, the iteration archives, to decide whether
// the rejection still matters; only then does `plan_lint_summary` list the findings, with this
// fixed advice closing the block. No state is kept here between calls.
constexpr std::string_view PLAN_LINT_ADVICE =
    "Address the root cause of the miss, not the symptom: read the archived `cross_repo_consumers[]`, identify which "
    "terminal-side-effect symbols you missed, and write a deeper trace this time. Self-reflect briefly in the new "
    "`debug_analysis.json` `details_markdown` (one paragraph: which symbol you missed last time, what made you stop "
    "short, what you will check this time). Then produce a new `cross_repo_consumers[]` that names those symbols with "
    "`runtime_semantics`, `verified_by`, and at least one `consumer_symbols[].side_effect` in the terminal set "
    "(`test_execution | persistence | prompt_rendering | network_call`) for every `full-runtime` repo.";

// A key's value as text: no value when absent or null; a text as it is,
// anything else in its JSON form.
std::optional<std::string> text_at(const core::Json& object, std::string_view key) {
  // Callers may pass a null value in place of a missing sub-object; this check turns that into "no
  // value" before any key is looked up.
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  return found->is_string() ? found->get<std::string>() : found->dump();
}

// Unlike `text_at(...).value_or(...)`, this also replaces a text that is present but empty.
std::string non_empty_or(const core::Json& object, std::string_view key, std::string fallback) {
  std::optional<std::string> text = text_at(object, key);
  return text && !text->empty() ? *std::move(text) : std::move(fallback);
}

// Lines "- **<repo>** <label><value>" in ascending repository order.
std::vector<std::string> per_repo_lines(const core::Json& by_repo, std::string_view label, bool is_list) {
  std::vector<std::pair<std::string, std::string>> rows;
  if (!by_repo.is_object()) return {};
  for (const auto& [repo, value] : by_repo.items()) {
    std::string text;
    // With `is_list`, ["a.py", "b.py"] becomes "a.py, b.py"; without it the same array is printed
    // as JSON, brackets and quotes included. A value that is not an array takes the second branch
    // even when `is_list` is set.
    if (is_list && value.is_array()) {
      for (const core::Json& item : value) {
        if (!text.empty()) text += ", ";
        text += item.is_string() ? item.get<std::string>() : item.dump();
      }
    } else {
      text = value.is_string() ? value.get<std::string>() : value.dump();
    }
    rows.emplace_back(repo, std::move(text));
  }
  // Sorting here keeps the prompt's order independent of how the JSON object orders its keys.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> lines;
  for (const auto& [repo, text] : rows) lines.push_back("- **" + repo + "** " + std::string(label) + text);
  return lines;
}

bool is_empty_value(const core::Json& entry, std::string_view key) {
  const auto found = entry.find(key);
  return found == entry.end() || found->is_null() || found->empty();
}

std::string plan_lint_summary(const core::Json& entry) {
  // The placeholder appears only when all three fields are absent, null or empty; one filled field
  // is enough to go on to the lines below.
  if (is_empty_value(entry, "missing_files_by_repo") && is_empty_value(entry, "terminal_violations_by_repo") &&
      is_empty_value(entry, "unverified_entries"))
    return "(no structured details captured; read the archived files directly)";
  std::vector<std::string> lines;
  // The emptiness check comes first because `entry` is const: reading with [] cannot create a
  // missing key.
  if (!is_empty_value(entry, "missing_files_by_repo"))
    lines = per_repo_lines(entry["missing_files_by_repo"], "missing files: ", true);
  if (!is_empty_value(entry, "terminal_violations_by_repo")) {
    for (std::string& line : per_repo_lines(entry["terminal_violations_by_repo"], "runtime_semantics violation: ", false))
      lines.push_back(std::move(line));
  }
  if (!is_empty_value(entry, "unverified_entries") && entry["unverified_entries"].is_array()) {
    std::string joined;
    for (const core::Json& item : entry["unverified_entries"]) {
      if (!joined.empty()) joined += "; ";
      joined += item.is_string() ? item.get<std::string>() : item.dump();
    }
    lines.push_back("- Unverified `needs_change=false` entries: " + joined);
  }
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

// Whether an iteration was archived after the rejected plan: then the
// rejection is stale. A failed read counts as no archive.
bool superseded_by_iteration_archive(const std::filesystem::path& pelverin_dir, const core::Json& latest) {
  std::vector<core::Json> archives;
  try {
    archives = context::read_progress_entries(pelverin_dir, "iteration_archived");
  } catch (const std::exception&) {
    return false;
  }
  // Without an archive there is nothing that could outdate the rejection, and `back()` needs a
  // non-empty list.
  if (archives.empty()) return false;
  const std::string outer = non_empty_or(archives.back(), "ts", "");
  const std::string inner = non_empty_or(latest, "ts", "");
  // A missing stamp on either side keeps the section. The comparison is of characters, so it
  // follows time only for stamps of one fixed-width format: "10:05" sorts after "09:50", but
  // "9:50" would sort after "10:05".
  return !outer.empty() && !inner.empty() && outer > inner;
}

}  // namespace

std::string _build_prior_attempts_section(const std::string& workdir) {
  const std::vector<core::Json> entries =
      context::read_progress_entries(context::get_pelverin_dir(workdir), "iteration_archived");
  if (entries.empty()) return "";
  // With 7 entries this starts at index 2 and shows 2 to 6; with 5 or fewer it starts at 0. The
  // size test keeps the unsigned subtraction from wrapping round.
  const std::size_t first = entries.size() > MAX_PRIOR_ATTEMPTS ? entries.size() - MAX_PRIOR_ATTEMPTS : 0;
  std::string out =
      "## Prior Attempts (this task)\n\nEarlier iterations of this task ran `debug_and_plan` -> `implement` and tests "
      "still failed. Each entry below points at the archived analysis and plan that produced the listed errors. Read "
      "them before committing to a new hypothesis.\n\n";
  for (std::size_t i = first; i < entries.size(); ++i) {
    const core::Json& entry = entries[i];
    // A missing outcome becomes a null value, which ends as "(no summary)" below.
    const core::Json outcome = entry.is_object() && entry.contains("outcome") ? entry["outcome"] : core::Json();
    out += "- **iteration " + text_at(entry, "iteration").value_or("?") + "** (attempt `" +
           text_at(entry, "attempt_id").value_or("?") + "`): analysis_path=`" +
           non_empty_or(entry, "debug_analysis_path", "(missing)") + "`, plan_path=`" +
           non_empty_or(entry, "implementation_plan_path", "(missing)") + "`\n";
    out += "  - errors after this attempt: " + non_empty_or(outcome, "errors_summary", "(no summary)") + "\n";
  }
  return out + "\n";
}

std::string _build_previous_plan_lint_failure_section(const std::string& workdir) {
  const std::filesystem::path pelverin_dir = context::get_pelverin_dir(workdir);
  // An exception from this read reaches the caller, unlike one from the archive read in
  // `superseded_by_iteration_archive`.
  const std::vector<core::Json> entries = context::read_progress_entries(pelverin_dir, "plan_lint_archive");
  if (entries.empty()) return "";
  // Taking the last element as the latest relies on the entries coming back in log order, oldest
  // first.
  const core::Json& latest = entries.back();
  if (superseded_by_iteration_archive(pelverin_dir, latest)) return "";
  const std::string attempt_id = non_empty_or(latest, "attempt_id", "?");
  const core::Json archived =
      latest.is_object() && latest.contains("archived_paths") ? latest["archived_paths"] : core::Json();
  // When the entry records no path, one is built from the attempt id: "a1" gives
  // ".pelverin/history/debug_analysis_a1.json". The plan path follows the same pattern.
  const std::string analysis_path =
      non_empty_or(archived, "debug_analysis_path", ".pelverin/history/debug_analysis_" + attempt_id + ".json");
  const std::string plan_path =
      non_empty_or(archived, "implementation_plan_path", ".pelverin/history/implementation_plan_" + attempt_id + ".json");
  return "<previous_plan_lint_failure>\n"
         "A previous attempt at this task produced a plan that the cross-repo lint rejected. The archived artifacts "
         "are at:\n"
         "- `" + analysis_path + "`\n"
         "- `" + plan_path + "`\n"
         "\n"
         "Missing terminal-side-effect coverage by repo (consumer_symbols not covered by `planned_changes[]`):\n" +
         plan_lint_summary(latest) + "\n\n" + std::string(PLAN_LINT_ADVICE) + "\n</previous_plan_lint_failure>\n";
}

}  // namespace rirorer::workflow::prompts::detail
