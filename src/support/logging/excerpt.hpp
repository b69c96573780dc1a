#pragma once
// A text that may be long (an agent's answer, a state or a prompt that
// holds one) in a log line other than the one that records it whole: the
// log and the console carry each answer once in full (the agent's message
// as it arrived), and every other line that repeats it carries this.
//
// | the text                     | the excerpt                                   |
// |------------------------------|-----------------------------------------------|
// | at most `bound` bytes        | the text itself                               |
// | longer                       | its first `bound` bytes, cut back to where a  |
// |                              | UTF-8 character ends, then " [... <n> more    |
// |                              | bytes left out]"                              |
#include <cstddef>
#include <string>
#include <string_view>

namespace rirorer::logging {

inline constexpr std::size_t LOG_EXCERPT_BYTES = 2048;

std::string excerpt(std::string_view text, std::size_t bound = LOG_EXCERPT_BYTES);

}  // namespace rirorer::logging
