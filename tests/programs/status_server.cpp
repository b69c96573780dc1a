// A stand-in for a customer's application, started by the start scripts of
// the application runner tests.
//
//   status_server <ready fifo> <status> <port>
//
// It listens on the loopback port (0: a free one; status 0: listens
// nowhere), prints "serving" on its standard output, writes "<port> <pid>\n"
// into the fifo and closes it, then answers every request with the status
// and an empty body until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int listen_on(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t length = sizeof address;
  const int on = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("status_server");
    std::exit(3);
  }
  port = ntohs(address.sin_port);
  return fd;
}

void answer(int client, int status) {
  std::string request;
  char buffer[1024];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string reply = "HTTP/1.1 " + std::to_string(status) +
                            " Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int status = std::atoi(argv[2]);
  int port = std::atoi(argv[3]);
  const int fd = status ? listen_on(port) : -1;
  std::printf("serving\n");
  std::fflush(stdout);
  if (FILE* ready = std::fopen(argv[1], "w")) {
    std::fprintf(ready, "%d %d\n", port, static_cast<int>(::getpid()));
    std::fclose(ready);
  }
  if (fd < 0) {
    for (;;) ::pause();
  }
  for (;;) {
    const int client = ::accept(fd, nullptr, nullptr);
    if (client < 0) continue;
    answer(client, status);
    ::close(client);
  }
}
