// zorv-scp-peer [data folder ("" for the built-in one) [state folder]]: the server-command service on a loopback port.
// Prints the client's settings (ZORVSCP_HOST, ZORVSCP_CERTIFICATE) and serves until SIGINT/SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "testbed/scp/ScpPeer.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  fs::path data = argc > 1 && *argv[1] ? fs::path(argv[1]) : fs::path(ZORV_SCP_PEER_DATA);  // "" = built-in data
  fs::path state;
  if (argc > 2) {
    state = argv[2];
  } else {
    std::string templ = (fs::temp_directory_path() / "zorv-scp-peer-XXXXXX").string();
    if (!::mkdtemp(templ.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    state = templ;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts

  testbed::ScpPeer peer(data, state);
  peer.Start();
  fs::path cert = state / "zorvscp-cert.pem";
  peer.WriteCertificate(cert);
  std::cout << "ZORVSCP_HOST=" << peer.Host() << "\n" << "ZORVSCP_CERTIFICATE=" << cert.string() << std::endl;

  int sig = 0;
  sigwait(&set, &sig);
  peer.Stop();
  return 0;
}
