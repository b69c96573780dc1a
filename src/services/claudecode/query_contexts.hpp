#pragma once
// The scopes that wrap every agent run. Each runs `block` inside and undoes
// its work on every way out; an error of the block passes on unchanged.
//
//   large_prompt_context_manager  a prompt longer than ARG_STRLEN_THRESHOLD
//                                 UTF-8 bytes goes to a temporary file
//                                 ("ai_prompt_<local time>_<unique>.txt")
//                                 and the block gets a short text that
//                                 points the agent to it; the file is gone
//                                 afterwards
//   unmask_context                the agent program (and all it starts) gets
//                                 the file-creation mask 002 so that what it
//                                 creates is group-writable; this program's
//                                 own mask never changes, since other
//                                 threads create files meanwhile
//   empty_context_manager         nothing; stands in for the container shim
#include <cstddef>
#include <functional>
#include <string>

#include "support/agent_sdk/options.hpp"
#include "support/core/clock.hpp"

namespace rirorer::services::claudecode {

// The operating system's limit on one command-line argument, in bytes.
inline constexpr std::size_t MAX_ARG_STRLEN = 131072;
// 0.8 of it: longer prompts go through a file.
inline constexpr std::size_t ARG_STRLEN_THRESHOLD = MAX_ARG_STRLEN * 8 / 10;

void large_prompt_context_manager(const std::string& prompt, const core::Clock& clock,
                                  const std::function<void(const std::string& modified_prompt)>& block);

// Sets the mask on `options` for the block and puts the previous setting back.
void unmask_context(agent_sdk::ClaudeAgentOptions& options, const std::function<void()>& block);

void empty_context_manager(const std::function<void()>& block);

}  // namespace rirorer::services::claudecode
