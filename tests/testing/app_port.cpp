#include "testing/app_port.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "testing/fake_platform.hpp"

namespace rirorer::testing {

namespace {

// The first port of the kernel's range for "any port" binds.
int ephemeral_low() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  if (!(range >> low)) return 0;
  return low;
}

// Nothing holds the port on loopback now (a listener on every address
// included), as the application's own bind would find it.
bool bindable(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

AppPort::AppPort() {
  const int low = ephemeral_low();
  // A kernel whose range starts too low leaves no room below it: the plain
  // pick, with its race, is all there is.
  constexpr int kSpan = 8000;
  if (low - kSpan < 1024) {
    port_ = closed_loopback_port();
    return;
  }
  const std::filesystem::path locks = std::filesystem::temp_directory_path() / "rirorer-test-ports";
  std::filesystem::create_directories(locks);
  std::random_device seed;
  const int first = static_cast<int>(seed() % kSpan);
  for (int i = 0; i < kSpan; ++i) {
    const int port = low - kSpan + (first + i) % kSpan;
    const std::string lock = (locks / (std::to_string(port) + ".lock")).string();
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && bindable(port)) {
      lock_fd_ = fd;
      port_ = port;
      return;
    }
    ::close(fd);
  }
  throw std::runtime_error("no loopback port free below the ephemeral range");
}

AppPort::~AppPort() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace rirorer::testing
