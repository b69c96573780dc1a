// A stand-in for `sudo` so that no test reaches the real one: it records
// every call and answers with the exit status its test names.
//
//   FAKE_SUDO_CALLS      each call's arguments are appended here, blank-joined, one line each
//   FAKE_SUDO_EXIT_<W>   the exit status of a call whose first argument is <W>
//                        (systemctl, service); 0 when unset
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  if (const char* calls = std::getenv("FAKE_SUDO_CALLS")) std::ofstream(calls, std::ios::app) << line << "\n";
  if (argc < 2) return 1;
  const char* status = std::getenv(("FAKE_SUDO_EXIT_" + std::string(argv[1])).c_str());
  return status ? std::atoi(status) : 0;
}
