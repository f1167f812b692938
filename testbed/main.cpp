// zorv-testbed: the reference service as a program of its own, for the local run and for tests
// that want it in a child process. It prints where it listens, then serves until SIGINT or SIGTERM.
// The communication manager (broker mode) runs beside the gateway, on the first --comm-port
// (a free port without one); the bootstrap page names it, and it keeps users.tm_user_status
// (online from a login until the user's last connection ends). The file relay runs beside it on a
// free port, and the manager names it in FILE_DATA.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "testbed/Testbed.h"
#include "testbed/comm/CommPeer.h"
#include "testbed/comm/RelayPeer.h"
#include "testbed/comm/VoiceGatewayPeer.h"

namespace {

void Usage() {
  std::cerr << "usage: zorv-testbed [--backend sqlite|mariadb] [--seed none|demo|large]\n"
               "                    [--words N] [--voices N] [--pictures N] [--dir DIR] [--host ADDR]\n"
               "                    [--http-port N] [--https-port N] [--comm-port N]... [--ccd TEXT]\n"
               "                    [--statement-log FILE]\n";
}

bool ParseInt(const char* s, int& out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!end || *end || v < 0 || v > 100000000) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  testbed::Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    auto number = [&]() {
      int v = 0;
      if (!ParseInt(value(), v)) {
        Usage();
        std::exit(2);
      }
      return v;
    };
    if (a == "--backend") {
      std::string s = value();
      if (s == "sqlite")
        opt.backend = testbed::Backend::Sqlite;
      else if (s == "mariadb")
        opt.backend = testbed::Backend::MariaDb;
      else {
        Usage();
        return 2;
      }
    } else if (a == "--seed") {
      std::string s = value();
      if (s == "none")
        opt.seed = testbed::Seed::None;
      else if (s == "demo")
        opt.seed = testbed::Seed::Demo;
      else if (s == "large")
        opt.seed = testbed::Seed::Large;
      else {
        Usage();
        return 2;
      }
    } else if (a == "--words") {
      opt.large.words = number();
    } else if (a == "--voices") {
      opt.large.voices = number();
    } else if (a == "--pictures") {
      opt.large.pictures = number();
    } else if (a == "--dir") {
      opt.dir = value();
    } else if (a == "--host") {
      opt.host = value();
    } else if (a == "--http-port") {
      opt.httpPort = number();
    } else if (a == "--https-port") {
      opt.httpsPort = number();
    } else if (a == "--comm-port") {
      opt.commPorts.push_back(number());
    } else if (a == "--ccd") {
      opt.ccd = value();
    } else if (a == "--statement-log") {
      opt.statementLogFile = value();
    } else {
      Usage();
      return 2;
    }
  }

  // The signals are taken by sigwait below, not by handlers.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  testbed::Testbed tb(opt);
  testbed::CommPeer comm(testbed::CommPeer::Mode::Broker);
  testbed::RelayPeer relay(testbed::RelayPeer::Mode::Pipe);
  testbed::VoiceGatewayPeer voice(testbed::VoiceGatewayPeer::Mode::Pair);
  try {
    relay.Start(opt.commHost);
    voice.Start(opt.commHost);
    comm.SetGateway(opt.commHost, voice.Port());
    comm.SetCallHook([&voice](const std::vector<int32_t>& users, int64_t session) {
      for (int32_t u : users) voice.AllowCall(static_cast<uint32_t>(u), static_cast<uint32_t>(session));
    });
    comm.SetRelay(opt.commHost, relay.Port());
    comm.Start(opt.commHost, opt.commPorts.empty() ? 0 : opt.commPorts.front());
    opt.commPorts.assign(1, comm.Port());
    tb.Start();
    tb.SetCommServer(opt.commHost, opt.commPorts);
    comm.SetSessionLookup([&tb](int32_t userId) { return tb.SessionOfId(userId); });
    // The manager keeps who is connected, as the partner lists read it; nobody is yet.
    tb.SetUserPresence(0, false);
    comm.SetPresenceHook([&tb](int32_t userId, bool online) { tb.SetUserPresence(userId, online); });
  } catch (const std::exception& e) {
    std::cerr << "zorv-testbed: " << e.what() << "\n";
    return 1;
  }
  std::cout << "http " << tb.HttpAddress() << "\n"
            << "https " << tb.HttpsAddress() << "\n"
            << "gateway " << tb.BaseUrl(true) << "/kordubela/command3.php\n"
            << "bootstrap " << tb.BaseUrl(true) << "/phone/connect.php\n"
            << "comm " << opt.commHost << ":" << comm.Port() << "\n"
            << "relay " << opt.commHost << ":" << relay.Port() << "\n"
            << "voice " << opt.commHost << ":" << voice.Port() << "\n"
            << "ca " << tb.CaFile().string() << "\n"
            << "data " << tb.Dir().string() << "\n"
            << "backend " << (tb.BackendKind() == testbed::Backend::MariaDb ? "mariadb" : "sqlite") << "\n";
  if (opt.seed != testbed::Seed::None)
    for (const auto& acc : testbed::DemoAccounts())
      std::cout << "account " << acc.user << " " << acc.password << "\n";
  std::cout << "ready" << std::endl;

  int sig = 0;
  sigwait(&stopSignals, &sig);
  comm.Stop();
  relay.Stop();
  tb.Stop();
  return 0;
}
