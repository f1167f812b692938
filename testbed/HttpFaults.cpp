#include "testbed/HttpFaults.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace testbed {

namespace {

int PortOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// The process's open descriptors. Read with open and getdents64 rather than opendir:
// ThreadSanitizer takes open for a new descriptor and starts its record afresh, but not opendir,
// so closedir's close would be compared with the last use of that number by another thread.
std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  const int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fds;
  alignas(8) char buffer[4096];
  for (;;) {
    const long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      char* end = nullptr;
      const long fd = std::strtol(entry->d_name, &end, 10);
      if (end && !*end && end != entry->d_name && fd != dir) fds.push_back(static_cast<int>(fd));
    }
  }
  close(dir);
  return fds;
}

// Calls fn(fd, localPort, remotePort) for each connected TCP socket of this process.
template <class Fn>
int ForEachConnection(Fn fn) {
  for (const int fd : OpenDescriptors()) {
    sockaddr_storage self{}, peer{};
    socklen_t selfLen = sizeof self, peerLen = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLen) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;
    if (int r = fn(fd, PortOf(self), PortOf(peer)); r >= 0) return r;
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
