// A tool server over standard input and output that misbehaves on purpose,
// for the tests of the client side. The arguments after the mode are not
// read: a test passes its own folder, so that it can find the process.
//
//   stand_in_tool_server silent ...   reads its input and never answers; it
//                                     stays after its input ends, until a
//                                     signal ends it
//   stand_in_tool_server serving ...  says "stand-in up" on standard error,
//                                     writes a line that is no JSON and a
//                                     notification, then answers:
//       initialize   with the version asked for
//       tools/list   "echo" on a first page, "end" and "fail" on the page of
//                    the cursor "2"
//       tools/call   echo: one text item, the arguments as JSON
//                    end:  "ending during a call" on standard error, exit 3
//                    fail: a JSON-RPC error -32602 "no such thing"
//   stand_in_tool_server old-version ...  answers initialize with "1999-01-01"
//   stand_in_tool_server deaf ...  answers initialize, then reads nothing more
//                                  until a signal ends it
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

void send(const json& message) { std::cout << message.dump() << '\n' << std::flush; }

json answer(const json& request, json result) {
  return {{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", std::move(result)}};
}

json tool(const std::string& name) {
  return {{"name", name}, {"description", "the " + name + " tool"}, {"inputSchema", {{"type", "object"}}}};
}

void serve_call(const json& request) {
  const std::string name = request["params"].value("name", "");
  if (name == "end") {
    std::cerr << "ending during a call" << std::endl;
    std::_Exit(3);
  }
  if (name == "fail") {
    send({{"jsonrpc", "2.0"}, {"id", request["id"]}, {"error", {{"code", -32602}, {"message", "no such thing"}}}});
    return;
  }
  const json item = {{"type", "text"}, {"text", request["params"].value("arguments", json::object()).dump()}};
  send(answer(request, {{"content", json::array({item})}}));
}

void serve(const json& request, const std::string& mode) {
  const std::string method = request.value("method", "");
  if (!request.contains("id")) return;
  if (method == "initialize") {
    const std::string version =
        mode == "old-version" ? "1999-01-01" : request["params"].value("protocolVersion", "2024-11-05");
    send(answer(request, {{"protocolVersion", version},
                          {"capabilities", {{"tools", json::object()}}},
                          {"serverInfo", {{"name", "StandIn"}, {"version", "1"}}}}));
  } else if (method == "tools/list") {
    const bool second = request["params"].value("cursor", "") == "2";
    json page = {{"tools", second ? json::array({tool("end"), tool("fail")}) : json::array({tool("echo")})}};
    if (!second) page["nextCursor"] = "2";
    send(answer(request, page));
  } else if (method == "tools/call") {
    serve_call(request);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serving") {
    std::cerr << "stand-in up" << std::endl;
    std::cout << "this line is no JSON" << std::endl;
    send({{"jsonrpc", "2.0"}, {"method", "notifications/message"}, {"params", {{"data", "hello"}}}});
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (mode == "silent") continue;
    const json request = json::parse(line, nullptr, false);
    if (request.is_object()) serve(request, mode);
    if (mode == "deaf")
      for (;;) ::pause();
  }
  if (mode == "silent")
    for (;;) ::pause();
  return 0;
}
