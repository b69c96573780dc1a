#pragma once
// A plain-text trace of what a chat model does, appended to a file: one
// entry per model or chain event, each written in one write and flushed at
// once. No colours, no time stamps; error texts pass through secret
// redaction. A chat model built with a trace file holds one of these.
//
//   event           entry (each begins with "> " and ends with a line break)
//   on_llm_start    after a blank line: the model's <name>, then its prompts
//                   on a line of their own
//   on_llm_end      the response
//   on_llm_error    the error's message
//   on_chain_start  after a blank line: the chain's <name> and its inputs
//   on_chain_end    the outputs
//   on_chain_error  the error's message
// <name>: the description's "name", else the last element of its "id",
// else "<unknown>". Streamed tokens write nothing.
//
// The constructor opens `filename` with the open mode `mode` ("a" appends
// and creates a missing file); a file that cannot be opened is the
// core::OSError kind of the failing call. A failed write or flush throws the
// same way out of the event. The destructor closes the file.
#include <cstdio>
#include <string>

#include "support/chat/callbacks.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::workflow::model {

class CustomFileCallbackHandler final : public chat::CallbackHandler {
 public:
  explicit CustomFileCallbackHandler(const std::string& filename, const std::string& mode = "a");
  ~CustomFileCallbackHandler() override;
  CustomFileCallbackHandler(const CustomFileCallbackHandler&) = delete;
  CustomFileCallbackHandler& operator=(const CustomFileCallbackHandler&) = delete;

  void on_llm_start(const core::Json& serialized, const std::vector<std::string>& prompts) override;
  void on_llm_end(const chat::ChatResult& response) override;
  void on_llm_error(const std::exception& error) override;
  void on_chain_start(const core::Json& serialized, const core::Json& inputs) override;
  void on_chain_end(const core::Json& outputs) override;
  void on_chain_error(const std::exception& error) override;

 private:
  void print_text(const std::string& text);

  std::string filename_;
  std::FILE* file_;
};

}  // namespace rirorer::workflow::model
