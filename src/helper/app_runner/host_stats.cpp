/*
 * Reads memory figures from /proc/meminfo and a file system's space through statvfs, afresh at
 * each call, and turns both into bytes. Nothing is kept between calls, so the one shared reader
 * carries no state.
 */
#include "helper/app_runner/host_stats.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>

#include "support/core/errors.hpp"

namespace rirorer::helper::app_runner {

MemoryFigures ProcHostStats::memory() const {
  std::ifstream in("/proc/meminfo");
  if (!in) throw core::OSError("cannot read /proc/meminfo");
  std::map<std::string, std::uint64_t> kib;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name;
    std::uint64_t value = 0;
    // "MemTotal: 16384 kB" is stored as 16384 under MemTotal; a line whose second field is no
    // number is skipped.
    if (fields >> name >> value) kib[name.substr(0, name.find(':'))] = value;
  }
  if (!kib.contains("MemTotal")) throw core::OSError("/proc/meminfo has no MemTotal");
  const std::uint64_t total = kib["MemTotal"] * 1024;
  const std::uint64_t available = (kib.contains("MemAvailable") ? kib["MemAvailable"] : kib["MemFree"]) * 1024;
  // Indexing the map makes an absent field count as 0.
  const std::uint64_t unused = (kib["MemFree"] + kib["Buffers"] + kib["Cached"] + kib["SReclaimable"]) * 1024;
  // The comparison keeps the unsigned subtraction from wrapping below zero.
  return {.total = total, .used = unused < total ? total - unused : total - available, .available = available};
}

DiskFigures ProcHostStats::disk(const std::string& path) const {
  struct statvfs figures {};
  if (::statvfs(path.c_str(), &figures) != 0) core::throw_os_error(errno, "statvfs " + path);
  const std::uint64_t unit = figures.f_frsize;
  // f_bfree includes the blocks reserved for root and f_bavail does not, so used + free can be
  // less than total.
  return {.total = figures.f_blocks * unit,
          .used = (figures.f_blocks - figures.f_bfree) * unit,
          .free = figures.f_bavail * unit};
}

const HostStats& proc_host_stats() {
  // Never destroyed: the exit-time clean-up stops applications (and may
  // print these figures) after the static objects made since its
  // registration are gone.
  static const ProcHostStats* const stats = new ProcHostStats();
  return *stats;
}

}  // namespace rirorer::helper::app_runner
