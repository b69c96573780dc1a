// A program that holds loopback ports for the port tests, as an application
// the worker started would.
//
//   port_holder [fork] [ignore-term] tcp|udp|udp-same ...
//
//   fork         the rest runs in a child of this program, which stays its
//                parent (the socket then belongs to a grandchild of the caller)
//   ignore-term  SIGTERM is ignored
//   tcp          listens on a free TCP port
//   udp          binds a free UDP port
//   udp-same     binds UDP on the port of the previous socket
//
// It prints "PORT <n>" for each socket, then "READY <pid of the holder>",
// and waits to be killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int open_socket(int type, int port) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (type == SOCK_STREAM && ::listen(fd, 4) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("port_holder");
    std::exit(3);
  }
  return ntohs(address.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "fork") == 0) {
    first = 2;
    const pid_t child = ::fork();
    if (child > 0) {
      int status = 0;
      ::waitpid(child, &status, 0);
      return 0;
    }
  }
  int last_port = 0;
  for (int i = first; i < argc; ++i) {
    const std::string action = argv[i];
    if (action == "ignore-term") {
      std::signal(SIGTERM, SIG_IGN);
    } else if (action == "tcp") {
      last_port = open_socket(SOCK_STREAM, 0);
      std::printf("PORT %d\n", last_port);
    } else if (action == "udp" || action == "udp-same") {
      last_port = open_socket(SOCK_DGRAM, action == "udp" ? 0 : last_port);
      std::printf("PORT %d\n", last_port);
    }
  }
  std::printf("READY %d\n", static_cast<int>(::getpid()));
  std::fflush(stdout);
  for (;;) ::pause();
}
