#pragma once
// The bootstrap page /phone/connect.php: for a known user and password it names the
// communication server (MIP, one MPRT per port, SID) and, for anybody, the gateway hosts
// (BINS, COMMIP) and the service's short text (CCD).
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testbed/Database.h"

namespace testbed {

struct BootstrapSettings {
  std::string commHost;          // MIP
  std::vector<int> commPorts;    // MPRT, in order
  std::string binHost;           // BINS
  std::string dbHost;            // COMMIP
  std::string ccd;               // CCD
};

class Bootstrap {
 public:
  explicit Bootstrap(Database& main) : main_(main) {}

  void SetSettings(BootstrapSettings s);
  BootstrapSettings Settings() const;

  // The page for these query values. pwd is the lower-case MD5 hex of the password, as the
  // client keeps it. A wrong or empty login answers the hosts with SID 0 and no MIP or MPRT.
  std::string Answer(const std::string& user, const std::string& pwd, bool& accepted);

  // The session number handed to a user by the last successful answer; 0 when none.
  int64_t SessionOf(const std::string& user) const;
  // The same by the user's id (the communication manager's login names the id).
  int64_t SessionOfId(int64_t userId) const;

 private:
  // The user's id, 0 when the login is not known.
  int64_t CheckLogin(const std::string& user, const std::string& pwd);

  Database& main_;
  mutable std::mutex mu_;
  BootstrapSettings settings_;
  std::map<std::string, int64_t> sessions_;
  std::map<int64_t, int64_t> sessionsById_;
  int64_t nextSession_ = 0;
};

}  // namespace testbed
