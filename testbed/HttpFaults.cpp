#include "testbed/HttpFaults.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testbed {

namespace {

int PortOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// Calls fn(fd, localPort, remotePort) for each connected TCP socket of this process.
template <class Fn>
int ForEachConnection(Fn fn) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    long fd = std::strtol(name.c_str(), &end, 10);
    if (!end || *end) continue;
    sockaddr_storage self{}, peer{};
    socklen_t selfLen = sizeof self, peerLen = sizeof peer;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&self), &selfLen) != 0) continue;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;
    if (int r = fn(static_cast<int>(fd), PortOf(self), PortOf(peer)); r >= 0) return r;
  }
  return -1;
}

}  // namespace

int FindConnectionSocket(int localPort, int remotePort) {
  return ForEachConnection([&](int fd, int self, int peer) { return self == localPort && peer == remotePort ? fd : -1; });
}

void ShutdownServerConnections(int localPort) {
  if (localPort <= 0) return;
  ForEachConnection([&](int fd, int self, int) {
    if (self == localPort) shutdown(fd, SHUT_RDWR);
    return -1;
  });
}

bool CloseWithoutReply(int fd) { return fd >= 0 && shutdown(fd, SHUT_RDWR) == 0; }

bool ResetConnection(int fd) {
  if (fd < 0) return false;
  // Disconnecting a TCP socket (connect to AF_UNSPEC) aborts the connection with a reset.
  sockaddr unspec{};
  unspec.sa_family = AF_UNSPEC;
  return connect(fd, &unspec, sizeof unspec) == 0;
}

}  // namespace testbed
