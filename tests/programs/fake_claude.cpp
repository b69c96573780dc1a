// A stand-in for the coding agent's program, for tests of the agent SDK
// layer and the driver above it. It runs the scenario named by
// FAKE_CLAUDE_SCENARIO (a JSON file) and keeps what it saw in the file named
// by FAKE_CLAUDE_RECORD (rewritten after every event):
//
//   {"initialize": "answer" | "refuse" | "ignore",       (default "answer")
//    "steps": [{"emit": {...}}, {"emit_raw": "text"}, {"stderr": "text"},
//              {"request": {...}}, {"request": {...}, "await": false},
//              {"await_answers": true}, {"sleep_ms": 50}, {"exit": 3},
//              {"write": {"path": "p", "content": "text"}},
//              {"unended_line": {"stream": "stdout", "bytes": 1000}},
//              {"shell": "command"}]}
// A "request" step sends a control request and waits for its answer; with
// "await": false it goes on at once, as the agent does while a tool call is
// under way, and "await_answers" waits for every answer still due. A "write"
// step writes the file (missing folders made; a relative path from the
// program's working folder) as the agent does once a write is allowed. An
// "unended_line" step writes that many bytes of 'x' with no line end after
// them, on standard output or standard error. A "shell" step runs the
// command with /bin/sh and the program's standard streams, and waits for it
// (what it starts in the background may outlive the program).
//
// The record: {"argv": [...], "pid": ..., "cwd": ..., "umask": "0002",
//              "env": {...}, "stdin": [each line read, as JSON], "answers":
//              [responses to our "request" steps, as they arrived]}.
// After its steps it reads its input to the end, then exits 0.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "support/core/json_value.hpp"

extern char** environ;

namespace {

using Json = rirorer::core::Json;

Json record;
std::string record_path;
std::set<std::string> awaited;  // ids of our requests not answered yet

void save() {
  if (record_path.empty()) return;
  std::string temporary = record_path + ".tmp";
  std::ofstream(temporary) << record.dump(2);
  std::rename(temporary.c_str(), record_path.c_str());
}

void emit(const std::string& line) {
  std::cout << line << '\n' << std::flush;
}

bool read_line(Json& line) {
  std::string text;
  if (!std::getline(std::cin, text)) return false;
  try {
    line = Json::parse(text);
  } catch (const Json::exception&) {
    line = text;
  }
  record["stdin"].push_back(line);
  save();
  return true;
}

void record_start(int argc, char** argv) {
  record["argv"] = Json::array();
  for (int i = 0; i < argc; ++i) record["argv"].push_back(argv[i]);
  record["pid"] = static_cast<long>(::getpid());
  char cwd[4096];
  record["cwd"] = ::getcwd(cwd, sizeof cwd) ? cwd : "";
  mode_t mask = ::umask(0);
  ::umask(mask);
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mask));
  record["umask"] = octal;
  record["env"] = Json::object();
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    auto eq = text.find('=');
    record["env"][text.substr(0, eq)] = eq == std::string::npos ? "" : text.substr(eq + 1);
  }
  record["stdin"] = Json::array();
  record["answers"] = Json::array();
  save();
}

void answer_initialize(const std::string& mode) {
  Json request;
  if (!read_line(request)) std::exit(0);
  if (mode == "ignore") return;
  Json response = {{"request_id", request.value("request_id", "")}};
  if (mode == "refuse") {
    response["subtype"] = "error";
    response["error"] = "initialize refused";
  } else {
    response["subtype"] = "success";
    response["response"] = Json::object();
  }
  emit(Json{{"type", "control_response"}, {"response", response}}.dump());
}

std::string send_request(const Json& body, int number) {
  std::string id = "fake_" + std::to_string(number);
  awaited.insert(id);
  emit(Json{{"type", "control_request"}, {"request_id", id}, {"request", body}}.dump());
  return id;
}

// Reads the input until `id` is answered (every awaited request when `id`
// is empty), keeping each answer that comes meanwhile.
void await_answers(const std::string& id) {
  Json line;
  while ((id.empty() ? !awaited.empty() : awaited.count(id) > 0) && read_line(line)) {
    if (!line.is_object() || line.value("type", "") != "control_response") continue;
    if (awaited.erase(line["response"].value("request_id", "")) == 0) continue;
    record["answers"].push_back(line["response"]);
    save();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = std::getenv("FAKE_CLAUDE_RECORD")) record_path = path;
  record_start(argc, argv);
  Json scenario = Json::object();
  if (const char* path = std::getenv("FAKE_CLAUDE_SCENARIO")) scenario = Json::parse(std::ifstream(path));
  answer_initialize(scenario.value("initialize", "answer"));
  Json prompt;
  if (!read_line(prompt)) return 0;
  int requests = 0;
  for (const auto& step : scenario.value("steps", Json::array())) {
    if (step.contains("emit")) emit(step["emit"].dump());
    if (step.contains("emit_raw")) emit(step["emit_raw"].get<std::string>());
    if (step.contains("stderr")) std::cerr << step["stderr"].get<std::string>() << '\n' << std::flush;
    if (step.contains("request")) {
      const std::string id = send_request(step["request"], ++requests);
      if (step.value("await", true)) await_answers(id);
    }
    if (step.contains("await_answers")) await_answers("");
    if (step.contains("write")) {
      const std::filesystem::path path = step["write"]["path"].get<std::string>();
      if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << step["write"]["content"].get<std::string>();
    }
    if (step.contains("unended_line")) {
      const Json& line = step["unended_line"];
      std::ostream& stream = line.value("stream", "stdout") == "stderr" ? std::cerr : std::cout;
      const std::string block(64 * 1024, 'x');
      for (std::size_t left = line["bytes"].get<std::size_t>(); left > 0;) {
        const std::size_t now = std::min(left, block.size());
        stream.write(block.data(), static_cast<std::streamsize>(now));
        left -= now;
      }
      stream.flush();
    }
    if (step.contains("shell")) {
      std::cout.flush();
      if (std::system(step["shell"].get<std::string>().c_str()) != 0) return 125;
    }
    if (step.contains("sleep_ms")) std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep_ms"].get<int>()));
    if (step.contains("exit")) return step["exit"].get<int>();
  }
  Json rest;
  while (read_line(rest)) {
  }
  return 0;
}
