#include "testbed/Bootstrap.h"

#include <openssl/rand.h>

#include "platform/vcl/Strings.h"

namespace testbed {

void Bootstrap::SetSettings(BootstrapSettings s) {
  std::lock_guard<std::mutex> g(mu_);
  settings_ = std::move(s);
}

BootstrapSettings Bootstrap::Settings() const {
  std::lock_guard<std::mutex> g(mu_);
  return settings_;
}

int64_t Bootstrap::CheckLogin(const std::string& user, const std::string& pwd) {
  if (user.empty() || pwd.empty()) return 0;
  auto lock = main_.Lock();
  // The collation of the columns makes both comparisons case-insensitive, as the service's.
  int64_t id = 0;
  RowSink sink = [&](const std::vector<Cell>& row) {
    if (!row.empty()) id = std::strtoll(std::string(row[0].bytes).c_str(), nullptr, 10);
  };
  main_.Query("SELECT id FROM users WHERE username=? AND password=? AND deleted=0 LIMIT 1", {user, pwd}, &sink);
  return id;
}

std::string Bootstrap::Answer(const std::string& user, const std::string& pwd, bool& accepted) {
  const int64_t userId = CheckLogin(user, pwd);
  const bool known = userId > 0;
  accepted = known;
  std::lock_guard<std::mutex> g(mu_);
  std::string out;
  if (known) {
    if (nextSession_ == 0) {
      // Session numbers start at a random point, so that one run's numbers are not another's.
      unsigned char r[3] = {0, 0, 0};
      RAND_bytes(r, sizeof r);
      nextSession_ = 100000 + (r[0] << 16 | r[1] << 8 | r[2]) % 800000;
    }
    int64_t sid = nextSession_++;
    sessions_[vcl::LowerCaseAscii(user)] = sid;
    sessionsById_[userId] = sid;
    // MIP comes first: the client reads "MIP:" at its first occurrence, which would otherwise
    // be the end of "COMMIP:".
    out += "MIP: " + settings_.commHost + ";\n";
    for (int port : settings_.commPorts) out += "MPRT: " + std::to_string(port) + ";\n";
    out += "SID: " + std::to_string(sid) + ";\n";
  }
  out += "BINS: " + settings_.binHost + ";\n";
  out += "COMMIP: " + settings_.dbHost + ";\n";
  out += "CCD: " + settings_.ccd + ";\n";
  if (!known) out += "SID: 0;\n";
  return out;
}

int64_t Bootstrap::SessionOf(const std::string& user) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = sessions_.find(vcl::LowerCaseAscii(user));
  return it == sessions_.end() ? 0 : it->second;
}

int64_t Bootstrap::SessionOfId(int64_t userId) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = sessionsById_.find(userId);
  return it == sessionsById_.end() ? 0 : it->second;
}

}  // namespace testbed
