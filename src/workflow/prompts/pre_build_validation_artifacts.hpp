#pragma once
// The two XML files that the pre-build validation prompts point the coding
// agent to, in the agent work folder of the work directory. Only the agent
// reads them; each write replaces the whole file, so a file always belongs
// to the last prompt built.
//
//   file (relative path the prompts show)              written for                 content
//   -------------------------------------------------  --------------------------  ------------------------------------
//   .pelverin/pre_build_validation_artifacts.xml       the discovery turn          the XML template
//                                                                                  "pre_build_validation_artifacts" with
//                                                                                  the files it names inlined (braces
//                                                                                  single, each cut at max_bytes)
//   .pelverin/pre_build_validation_step_context.xml    classification, command     the failed step, its repository's
//                                                      fix, step fixes             section of toolchain.md, the latest
//                                                                                  "pre_build_validation" progress entries
//
// The step context file, each element one line (content with line breaks
// runs on, the closing tag right after it), ending with a line feed:
//
//   <pre_build_validation_step_context>
//     <failure>
//       <step>build</step>                          markup-escaped
//       <repo_name>api</repo_name>                  markup-escaped
//       <command>make build</command>               markup-escaped
//       <exit_code>2</exit_code>                    decimal
//       <failure_class>code_error</failure_class>   markup-escaped
//       <output_file missing="false">/tmp/b.log</output_file>
//       <output_tail>error: x</output_tail>         XML-illegal characters dropped, then escaped
//     </failure>
//     <toolchain>## api ...</toolchain>             markup-escaped
//     <recent_progress>{'phase': ...}</recent_progress>
//   </pre_build_validation_step_context>
//
// Markup escaping is HTML escaping with quotes (& < > " ' as &amp; &lt;
// &gt; &quot; &#x27;). The recent progress is the last max_progress_entries
// entries of the phase, oldest first, one per line in Python's one-line
// rendering of a map (True, False, None for the JSON literals).
//
// Failures reach the caller: a missing XML template ("Could not load
// pre_build_validation_artifacts.xml template", nothing written, no folder
// made), a template that is not well-formed (XmlSyntaxError), a named file
// that is not UTF-8, the file system's errors. A missing toolchain file or
// progress log leaves its element empty.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "workflow/prompts/prompt_context_inliner.hpp"
#include "workflow/prompts/prompts_md/prompt_templates.hpp"

namespace rirorer::workflow::prompts {

inline constexpr std::string_view PRE_BUILD_VALIDATION_CONTEXT_XML_TEMPLATE_NAME = "pre_build_validation_artifacts";
inline constexpr std::string_view PRE_BUILD_VALIDATION_STEP_CONTEXT_FILE_NAME = "pre_build_validation_step_context.xml";
inline constexpr std::size_t DEFAULT_PROGRESS_ENTRIES = 5;

// ".pelverin/pre_build_validation_artifacts.xml" for every work directory.
std::string get_pre_build_validation_context_file_path(const std::string& workdir);
// ".pelverin/pre_build_validation_step_context.xml" for every work directory.
std::string get_pre_build_validation_step_context_file_path(const std::string& workdir);

// The full path of the file written.
std::filesystem::path write_pre_build_validation_context_file(
    const std::string& workdir, std::size_t max_bytes = DEFAULT_ARTIFACT_MAX_BYTES,
    const PromptTemplates& templates = PromptTemplates::installed());
// `max_progress_entries` is positive.
std::filesystem::path write_pre_build_validation_step_context_file(
    const std::string& workdir, const data::StepFailureContext& failure,
    std::size_t max_progress_entries = DEFAULT_PROGRESS_ENTRIES);

}  // namespace rirorer::workflow::prompts
