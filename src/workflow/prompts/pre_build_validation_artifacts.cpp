#include "workflow/prompts/pre_build_validation_artifacts.hpp"

#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/core/pytext_json.hpp"
#include "utils/paths.hpp"
#include "workflow/context/pelverin_constants.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/prompts/pre_build_validation_artifacts_detail.hpp"

namespace rirorer::workflow::prompts {
namespace {

std::string relative_to_workdir(std::string_view file_name) {
  return std::string(context::PELVERIN_DIR) + "/" + std::string(file_name);
}

bool is_xml_illegal(char32_t c) {
  return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) ||
         (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF;
}

// The last entries of the phase, oldest first, one Python-rendered map per line.
std::string recent_progress_text(const std::filesystem::path& pelverin_dir, std::size_t max_entries) {
  const std::vector<core::Json> entries =
      context::read_progress_entries(pelverin_dir, std::string(data::PRE_BUILD_VALIDATION_PHASE));
  const std::size_t first = entries.size() > max_entries ? entries.size() - max_entries : 0;
  std::string text;
  for (std::size_t i = first; i < entries.size(); ++i) {
    if (i > first) text += '\n';
    text += core::py_repr(entries[i]);
  }
  return text;
}

std::string step_context_text(const data::StepFailureContext& failure, const std::string& toolchain_section,
                              const std::string& recent_progress) {
  using detail::_markup_escape;
  std::string out = "<pre_build_validation_step_context>\n  <failure>\n";
  out += "    <step>" + _markup_escape(failure.step) + "</step>\n";
  out += "    <repo_name>" + _markup_escape(failure.repo_name) + "</repo_name>\n";
  out += "    <command>" + _markup_escape(failure.command) + "</command>\n";
  out += "    <exit_code>" + std::to_string(failure.exit_code) + "</exit_code>\n";
  out += "    <failure_class>" + _markup_escape(core::to_text(failure.failure_class)) + "</failure_class>\n";
  out += std::string("    <output_file missing=\"") + (failure.output_file_missing ? "true" : "false") + "\">" +
         _markup_escape(failure.output_file) + "</output_file>\n";
  out += "    <output_tail>" + detail::_xml_safe(failure.output_tail) + "</output_tail>\n";
  out += "  </failure>\n";
  out += "  <toolchain>" + _markup_escape(toolchain_section) + "</toolchain>\n";
  out += "  <recent_progress>" + detail::_xml_safe(recent_progress) + "</recent_progress>\n";
  out += "</pre_build_validation_step_context>\n";
  return out;
}

}  // namespace

std::string get_pre_build_validation_context_file_path(const std::string&) {
  return relative_to_workdir(context::PRE_BUILD_VALIDATION_CONTEXT_FILE_NAME);
}

std::string get_pre_build_validation_step_context_file_path(const std::string&) {
  return relative_to_workdir(PRE_BUILD_VALIDATION_STEP_CONTEXT_FILE_NAME);
}

std::filesystem::path write_pre_build_validation_context_file(const std::string& workdir, std::size_t max_bytes,
                                                              const PromptTemplates& templates) {
  const std::string tmpl = templates.require_xml_template(PRE_BUILD_VALIDATION_CONTEXT_XML_TEMPLATE_NAME);
  const std::string filled =
      populate_artifacts_xml_template(tmpl, workdir, {.max_bytes = max_bytes, .escape_format_braces = false});
  const std::filesystem::path path =
      context::ensure_pelverin_dir(workdir) / std::string(context::PRE_BUILD_VALIDATION_CONTEXT_FILE_NAME);
  utils::write_text(path, filled);
  return path;
}

std::filesystem::path write_pre_build_validation_step_context_file(const std::string& workdir,
                                                                   const data::StepFailureContext& failure,
                                                                   std::size_t max_progress_entries) {
  const std::filesystem::path pelverin_dir = context::ensure_pelverin_dir(workdir);
  const std::string toolchain_text = detail::_read_text_if_exists(pelverin_dir / "toolchain.md");
  const std::string recent_progress = recent_progress_text(pelverin_dir, max_progress_entries);
  const std::string text =
      step_context_text(failure, detail::_repo_toolchain_section(toolchain_text, failure.repo_name), recent_progress);
  const std::filesystem::path path = pelverin_dir / std::string(PRE_BUILD_VALIDATION_STEP_CONTEXT_FILE_NAME);
  utils::write_text(path, text);
  return path;
}

namespace detail {

std::string _markup_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string _xml_safe(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char32_t c : core::code_points(text))
    if (!is_xml_illegal(c)) core::append_utf8(kept, c);
  return _markup_escape(kept);
}

std::string _read_text_if_exists(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return "";
  return utils::get_file_content_replacing_errors(path.string());
}

std::string _repo_toolchain_section(std::string_view toolchain_text, std::string_view repo_name) {
  if (toolchain_text.empty()) return "";
  const std::string heading = "## " + std::string(repo_name);
  std::vector<std::string> collected;
  bool in_section = false;
  for (const std::string& line : core::splitlines(toolchain_text)) {
    if (line.starts_with("## ")) {
      if (in_section) break;
      in_section = core::py_strip(line) == heading;
    }
    if (in_section) collected.push_back(line);
  }
  if (collected.empty()) return std::string(toolchain_text);
  std::string joined;
  for (std::size_t i = 0; i < collected.size(); ++i) joined += (i ? "\n" : "") + collected[i];
  return joined;
}

}  // namespace detail
}  // namespace rirorer::workflow::prompts
