#pragma once
// Keeping secrets out of log lines, messages and debug dumps. Two forms:
//   text   - redact_secrets hides registered secret values and tokens in
//            command lines and URLs ("[REDACTED]"); the log formatter
//            applies it to every line.
//   JSON   - mask_secret_fields hides the texts held under secret field
//            names ("***"), keeping the document's shape.
#include <string>
#include <string_view>

#include "support/core/json_fwd.hpp"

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

// True when `text` holds a registered secret value anywhere in it.
bool holds_registered_secret(std::string_view text);

// `text` with every registered secret replaced by "[REDACTED]" and then
// passed through sanitize_command_for_logging. The log formatter applies it to
// every line.
std::string redact_secrets(std::string_view text);

// What mask_secret_fields puts in place of a secret text: the records' own mask.
using core::SECRET_MASK;

// Whether a member of that name holds a secret: access tokens, passwords,
// API keys, credentials (the name compared without regard to case).
bool is_secret_key(std::string_view key);

// A copy of `value` in which every text held under a secret key (at any
// depth) and the "value" of every entry of a "storedValues" list is replaced
// by SECRET_MASK. Nulls, numbers and the shape of the document are kept, so
// the dump still shows which secrets were present. Use it on raw platform
// replies as well as on records' to_dict.
core::Json mask_secret_fields(const core::Json& value);

}  // namespace rirorer::utils
