#pragma once
// A loopback port for an application a test starts and expects to listen
// on. A port bound and released at once ("any port") races with every other
// test program of a parallel run: the kernel may hand it to one of their
// in-test servers before the application starts, and the worker then rightly
// refuses a port someone else holds. This one lies below the kernel's range
// for "any port" binds, so no such server is handed it, and a lock file held
// for the object's life keeps the other test programs from picking it too.

namespace rirorer::testing {

class AppPort {
 public:
  AppPort();
  ~AppPort();
  AppPort(const AppPort&) = delete;
  AppPort& operator=(const AppPort&) = delete;

  int port() const { return port_; }

 private:
  int lock_fd_ = -1;
  int port_ = 0;
};

}  // namespace rirorer::testing
