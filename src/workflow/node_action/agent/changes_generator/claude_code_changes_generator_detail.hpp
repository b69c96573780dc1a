#pragma once
// Private to the changes generator (tests may include it).
#include <string>

#include "support/core/json_fwd.hpp"

namespace rirorer::workflow::node_action::detail {

// The text of a conversation message's content: "" for null, "" and [];
// a text as it is; a list element by element joined by line breaks (a
// block's "text" when it is text, else its "content" when that is text,
// else the text form of a present "content", else the element's own text
// form; a null element adds nothing); anything else its text form.
std::string _message_content_to_str(const core::Json& raw);

}  // namespace rirorer::workflow::node_action::detail
