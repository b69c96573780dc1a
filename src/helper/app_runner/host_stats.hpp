#pragma once
// The host's memory and disk figures, in bytes, behind an interface so that
// the diagnostics can be shown from fixed numbers.
#include <cstdint>
#include <string>

namespace rirorer::helper::app_runner {

struct MemoryFigures {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
  std::uint64_t available = 0;
};

struct DiskFigures {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
  std::uint64_t free = 0;
};

class HostStats {
 public:
  virtual ~HostStats() = default;
  // core::OSError when the figures cannot be read.
  virtual MemoryFigures memory() const = 0;
  virtual DiskFigures disk(const std::string& path) const = 0;
};

// /proc/meminfo (used = total - free - buffers - page cache) and statvfs
// (free = the blocks an ordinary user may still fill).
class ProcHostStats final : public HostStats {
 public:
  MemoryFigures memory() const override;
  DiskFigures disk(const std::string& path) const override;
};

const HostStats& proc_host_stats();

}  // namespace rirorer::helper::app_runner
