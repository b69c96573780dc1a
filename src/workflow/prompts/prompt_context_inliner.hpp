#pragma once
// Puts the text of the files a template names into the template itself.
//
// A prompt template may hold an artifacts block: the text from the first
// "<artifacts>" to the first "</artifacts>" after it, an XML element whose
// descendants (at any depth) name a file in a non-empty `source` attribute,
// relative to the work directory (an absolute path is taken as it is). An
// XML template is a whole document whose elements, the root included, name
// files the same way.
//
// Filling an element with a `source`:
//   file                                  element
//   ------------------------------------  ------------------------------------------------------
//   missing (or a broken link), 0 bytes   removed with the text after it; the root instead loses
//                                         its text and keeps its children
//   up to max_bytes of UTF-8              its text becomes the file's text (CR LF and CR as LF)
//   longer                                the first max_bytes bytes (a character cut in two is
//                                         dropped), then a comment naming the source
//   unreadable, not UTF-8                 the error reaches the caller
// With escape_format_braces every "{" and "}" of that text is doubled, so
// that format_template gives it back as read. Attributes and children stay.
//
// The filled tree is written back without a declaration, comments and
// processing instructions dropped, an element without text and children as
// "<a />", "&", "<", ">" escaped in text, and also "\"", LF, CR and TAB in
// attribute values.
//
//   render_inlined_artifacts            no complete block, or a block that is not
//                                       well-formed XML: the template unchanged
//   populate_artifacts_xml_template     not well-formed: XmlSyntaxError
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/core/errors.hpp"

namespace pugi {
class xml_node;
}  // namespace pugi

namespace rirorer::workflow::prompts {

inline constexpr std::size_t DEFAULT_ARTIFACT_MAX_BYTES = 50000;

// A text that is not well-formed XML.
class XmlSyntaxError : public core::InvalidValueError {
 public:
  using core::InvalidValueError::InvalidValueError;
};

// The template with its first artifacts block filled, braces doubled.
std::string render_inlined_artifacts(std::string_view tmpl, const std::filesystem::path& workdir,
                                     std::size_t max_bytes = DEFAULT_ARTIFACT_MAX_BYTES);

struct InlineOptions {
  std::size_t max_bytes = DEFAULT_ARTIFACT_MAX_BYTES;
  bool escape_format_braces = false;
};

// The XML template (white space around it ignored) filled and written back.
std::string populate_artifacts_xml_template(std::string_view artifacts_xml_template,
                                            const std::filesystem::path& workdir, InlineOptions options = {});

// Fills the tree under `root`, root included, in place.
void populate_sourced_elements(pugi::xml_node root, const std::filesystem::path& workdir, InlineOptions options = {});

}  // namespace rirorer::workflow::prompts
