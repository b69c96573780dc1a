#include "support/process/broken_pipe.hpp"

#include <signal.h>

namespace rirorer::process {

void ignore_broken_pipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace rirorer::process
