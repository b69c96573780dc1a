#include "support/process/non_dumpable.hpp"

#include <sys/prctl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/core/errors.hpp"

namespace rirorer::process {

void make_non_dumpable() {
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
    throw core::OSError(std::string("Cannot keep this program's memory from its user's other processes: ") +
                        std::strerror(errno));
}

}  // namespace rirorer::process
