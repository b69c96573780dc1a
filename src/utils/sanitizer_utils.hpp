#pragma once
// Keeping secrets out of log lines and messages.
#include <string>
#include <string_view>

namespace rirorer::utils {

// The command line with the platform token's value hidden:
//   "--token <value>"  -> "--token [REDACTED]" (the whitespace run before the
//                         value becomes one blank; the value runs to the next
//                         whitespace),
//   "--token=<value>"  -> "--token=[REDACTED]",
//   "scheme://user:<password>@" -> "scheme://user:[REDACTED]@",
//   "scheme://<token>@"         -> "scheme://[REDACTED]@".
// Options that merely begin with "--token" and a bare "--token" at the end
// are left as they are. Applying it twice changes nothing more.
std::string sanitize_command_for_logging(std::string_view command);

// Remembers a secret value (a token, a password) for the whole process, so
// that redact_secrets hides it wherever it appears. Values shorter than four
// characters are ignored: hiding them would garble ordinary text.
void register_secret(std::string secret);

// `text` with every registered secret replaced by "[REDACTED]" and then
// passed through sanitize_command_for_logging. The log formatter applies it to
// every line.
std::string redact_secrets(std::string_view text);

}  // namespace rirorer::utils
