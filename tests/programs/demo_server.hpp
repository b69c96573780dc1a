#pragma once
// What the demo's servers share: their options, the file through which they
// tell the script their address, and the wait for the signal that ends them.
#include <pthread.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <map>
#include <string>

namespace rirorer::demo {

// "--name value" pairs; false (with the usage on stderr) for anything else
// or when a required one is missing.
inline bool read_options(int argc, char** argv, std::initializer_list<const char*> required,
                         std::map<std::string, std::string>& options) {
  bool complete = argc % 2 == 1;
  for (int i = 1; complete && i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    complete = name.starts_with("--");
    if (complete) options[name.substr(2)] = argv[i + 1];
  }
  for (const char* name : required) complete = complete && options.count(name);
  if (!complete) {
    std::cerr << "usage: " << argv[0];
    for (const char* name : required) std::cerr << " --" << name << " <value>";
    std::cerr << " [--request-log <file>]\n";
  }
  return complete;
}

// Blocks SIGINT and SIGTERM in this thread and in every thread started after
// it, so that wait_for_end_signal alone receives them.
inline sigset_t block_end_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

inline void wait_for_end_signal(const sigset_t& signals) {
  int received = 0;
  sigwait(&signals, &received);
}

// Written whole under another name first, so a reader never sees half of it.
inline void publish_url(const std::filesystem::path& file, const std::string& url) {
  const std::filesystem::path partial = file.string() + ".partial";
  std::ofstream(partial) << url << '\n';
  std::filesystem::rename(partial, file);
}

}  // namespace rirorer::demo
