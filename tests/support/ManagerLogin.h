#pragma once
// A raw connection to the communication manager, for tests that play a client without the core.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace testsupport {

// Logs in as the user and waits (up to boundMs for each byte) for the answer: the connection, or
// -1 when refused. A receive window (window > 0) set before connecting lets a test fill it.
inline int ManagerLogin(uint16_t port, int32_t user, int64_t session, int window = 0, int boundMs = 20000) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (window > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string login = "LOGIN, " + std::to_string(user) + ", " + std::to_string(session) + ", 0\n";
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, login.data(), login.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(login.size())) {
    char c = 0;
    pollfd p{fd, POLLIN, 0};
    while (answer.find('\n') == std::string::npos && ::poll(&p, 1, boundMs) == 1 && ::recv(fd, &c, 1, 0) == 1)
      answer += c;
  }
  if (answer == "LOGIN, OK\n") return fd;
  ::close(fd);
  return -1;
}

}  // namespace testsupport
