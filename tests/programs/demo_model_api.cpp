// The demo's model: a Messages API on loopback whose script has the real
// agent program check its output with the validators' tools and fix the
// sample application in the work directory (see
// testing/support/chat/demo_fix_script.hpp). Prints its address into the URL file and runs
// until SIGINT or SIGTERM; the request log shows each tool result and answer.
//
//   demo_model_api --workdir <dir> --url-file <file> [--request-log <file>]
#include "testing/support/chat/demo_fix_script.hpp"
#include "programs/demo_server.hpp"
#include "testing/support/chat/fake_model_api.hpp"

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  if (!rirorer::demo::read_options(argc, argv, {"workdir", "url-file"}, options)) return 2;
  const sigset_t signals = rirorer::demo::block_end_signals();
  rirorer::chat::testing::FakeModelApi api;
  if (options.count("request-log")) api.log_requests_to(options["request-log"]);
  api.respond_with(rirorer::demo::demo_responder(options["workdir"]));
  rirorer::demo::publish_url(options["url-file"], api.anthropic_base_url());
  rirorer::demo::wait_for_end_signal(signals);
  return 0;
}
