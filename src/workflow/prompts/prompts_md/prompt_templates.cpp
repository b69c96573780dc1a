/*
 * Turns a template name into file text, and a text with placeholders into a finished prompt. The
 * load_* methods pick a folder and a Kind and share load(); the require_* methods pass that result
 * through require(), which turns an empty text into an error. The free require_* functions do the
 * same on the one installed() instance. format_template is separate: it takes text already loaded,
 * fills it, then cuts out the lines left by empty values.
 */
#include "workflow/prompts/prompts_md/prompt_templates.hpp"

#include <utility>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/paths.hpp"
#include "utils/program_location.hpp"

namespace rirorer::workflow::prompts {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.prompts.prompts_md.prompt_templates"> prompt_templates_logger{};

// error_suffix is joined straight to the name, so a prompt template "plan" fails with "Could not
// load plan.md template".
struct Kind {
  std::string_view extension;
  std::string_view warning_prefix;
  std::string_view error_suffix;
};

constexpr Kind kPromptTemplate{".md", "Prompt template not found: ", ".md template"};
constexpr Kind kFragment{".md", "Fragment template not found: ", ".md fragment"};
constexpr Kind kXmlTemplate{".xml", "XML template not found: ", ".xml template"};

std::string load(const std::filesystem::path& folder, std::string_view name, const Kind& kind) {
  // The extension is appended, not replaced, so a name with a dot keeps it: "a.b" gives "a.b.md".
  const std::filesystem::path path = folder / (std::string(name) + std::string(kind.extension));
  std::error_code error;
  // The error_code overload returns false instead of throwing, so a path whose status cannot be
  // read takes the same warning path as a missing one.
  if (!std::filesystem::exists(path, error)) {
    prompt_templates_logger().warning("{}{}", kind.warning_prefix, path.string());
    return "";
  }
  return utils::get_file_content(path.string());
}

std::string require(std::string text, std::string_view name, const Kind& kind) {
  // load() gives "" for a missing and for an empty file, so both end here with one message. A file
  // of white space only passes.
  if (text.empty()) {
    throw core::InvalidValueError("Could not load " + std::string(name) + std::string(kind.error_suffix));
  }
  return text;
}

// Every "\n" SKIP "\n", left to right, without overlaps.
std::string remove_skipped_lines(const std::string& filled) {
  // The marker needs a newline on both sides. "a\n\n__SKIP__\n\nb" becomes "a\n\nb": the line goes
  // and one blank line stays.
  const std::string marker = "\n" + std::string(SKIP) + "\n";
  std::string out;
  out.reserve(filled.size());
  std::size_t from = 0;
  for (std::size_t at = filled.find(marker); at != std::string::npos; at = filled.find(marker, from)) {
    out.append(filled, from, at - from);
    from = at + marker.size();
  }
  // Copies the tail after the last marker, or the whole text when there was none, as from is then
  // still 0.
  out.append(filled, from, std::string::npos);
  return out;
}

}  // namespace

PromptTemplates::PromptTemplates(std::filesystem::path prompts_md_dir) : prompts_md_dir_(std::move(prompts_md_dir)) {}

const PromptTemplates& PromptTemplates::installed() {
  // Built on the first call and kept until the program ends, so the returned reference can serve
  // as a default argument. Only the folder is fixed here.
  static const PromptTemplates templates(utils::program_data_dir() / "workflow" / "prompts" / "prompts_md");
  return templates;
}

std::string PromptTemplates::load_prompt_template(std::string_view prompt_name) const {
  return load(prompts_md_dir_, prompt_name, kPromptTemplate);
}
std::string PromptTemplates::load_fragment_template(std::string_view fragment_name) const {
  return load(fragments_dir(), fragment_name, kFragment);
}
std::string PromptTemplates::load_xml_template(std::string_view template_name) const {
  return load(prompts_md_dir_, template_name, kXmlTemplate);
}

std::string PromptTemplates::require_template(std::string_view template_name) const {
  return require(load_prompt_template(template_name), template_name, kPromptTemplate);
}
std::string PromptTemplates::require_fragment_template(std::string_view fragment_name) const {
  return require(load_fragment_template(fragment_name), fragment_name, kFragment);
}
std::string PromptTemplates::require_xml_template(std::string_view template_name) const {
  return require(load_xml_template(template_name), template_name, kXmlTemplate);
}

std::string require_template(std::string_view template_name) {
  return PromptTemplates::installed().require_template(template_name);
}
std::string require_fragment_template(std::string_view fragment_name) {
  return PromptTemplates::installed().require_fragment_template(fragment_name);
}
std::string require_xml_template(std::string_view template_name) {
  return PromptTemplates::installed().require_xml_template(template_name);
}

std::string format_template(std::string_view tmpl, const TemplateValues& values) {
  std::map<std::string, std::string> texts;
  // Empty values still get an entry, so str_format finds their names: 0 becomes SKIP, 12 becomes
  // "12".
  for (const auto& [name, value] : values) texts.emplace(name, value.empty() ? std::string(SKIP) : value.text());
  // Removal runs after filling, so it also sees text that came in through the values.
  return remove_skipped_lines(core::str_format(tmpl, texts));
}

}  // namespace rirorer::workflow::prompts
