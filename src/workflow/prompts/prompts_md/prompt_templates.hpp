#pragma once
// The prompt templates installed beside the program, and the filling of
// their placeholders.
//
//   <data>/workflow/prompts/prompts_md/<name>.md             prompt templates
//   <data>/workflow/prompts/prompts_md/<name>.xml            XML templates
//   <data>/workflow/prompts/prompts_md/fragments/<name>.md   fragments
//                                                            ("skills/<x>" in fragments/skills/)
//
// <data> is found from where the running program lives
// (utils/program_location.hpp), never from the working folder or a setting.
// Every load reads the file anew (nothing is cached), with CR LF and a lone
// CR read as LF and nothing else changed.
//
//   call                         file present     file empty        file missing
//   ---------------------------  ---------------  ----------------  --------------------------------------
//   load_*                       its text         ""                "" after a warning (plain level)
//                                                                    naming the kind and the full path
//   require_*                    its text         InvalidValueError naming the file and its kind
//
// An unreadable
// file, a folder in its place or bytes that are not UTF-8 raise the file
// system's or the decoding error instead.
//
// format_template(tmpl, {{"name", value}, ...}) fills "{name}" placeholders
// ("{{" and "}}" are literal braces) through core::str_format, with every
// empty or false value (no value, "", false, 0) replaced by SKIP, and then
// removes each "\n" SKIP "\n" in one left-to-right pass, so that a
// placeholder standing alone between blank lines vanishes with one of them.
//   missing placeholder value       core::KeyError naming the placeholder
//   "{}", "{0}", a lone brace       core::InvalidValueError
#include <concepts>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace rirorer::workflow::prompts {

inline constexpr std::string_view SKIP = "__SKIP__";

// The three kinds of template files.
class PromptTemplates {
 public:
  // Templates below `prompts_md_dir`; tests give a fixture folder here.
  explicit PromptTemplates(std::filesystem::path prompts_md_dir);

  // The installed templates: <data>/workflow/prompts/prompts_md, found once.
  static const PromptTemplates& installed();

  const std::filesystem::path& prompts_md_dir() const { return prompts_md_dir_; }
  std::filesystem::path fragments_dir() const { return prompts_md_dir_ / "fragments"; }

  std::string load_prompt_template(std::string_view prompt_name) const;
  std::string load_fragment_template(std::string_view fragment_name) const;
  std::string load_xml_template(std::string_view template_name) const;

  std::string require_template(std::string_view template_name) const;
  std::string require_fragment_template(std::string_view fragment_name) const;
  std::string require_xml_template(std::string_view template_name) const;

 private:
  std::filesystem::path prompts_md_dir_;
};

// The required forms over the installed templates: what the rest of the
// system calls.
std::string require_template(std::string_view template_name);
std::string require_fragment_template(std::string_view fragment_name);
std::string require_xml_template(std::string_view template_name);

// One value of format_template: a text, or a number or truth value in its
// usual text form ("12", "True"); no value, "", false and 0 count as empty.
class TemplateValue {
 public:
  TemplateValue(std::string text) : text_(std::move(text)), empty_(text_.empty()) {}
  TemplateValue(std::string_view text) : TemplateValue(std::string(text)) {}
  TemplateValue(const char* text) : TemplateValue(std::string(text)) {}
  TemplateValue(std::optional<std::string> text) : TemplateValue(text.value_or("")) {}
  TemplateValue(std::nullopt_t) : empty_(true) {}
  TemplateValue(bool value) : text_(value ? "True" : "False"), empty_(!value) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  TemplateValue(T value) : text_(std::to_string(value)), empty_(value == 0) {}

  const std::string& text() const { return text_; }
  bool empty() const { return empty_; }

 private:
  std::string text_;
  bool empty_ = true;
};

using TemplateValues = std::map<std::string, TemplateValue, std::less<>>;

std::string format_template(std::string_view tmpl, const TemplateValues& values = {});

}  // namespace rirorer::workflow::prompts
