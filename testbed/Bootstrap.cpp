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

bool Bootstrap::CheckLogin(const std::string& user, const std::string& pwd) {
  if (user.empty() || pwd.empty()) return false;
  auto lock = main_.Lock();
  // The collation of the columns makes both comparisons case-insensitive, as the service's.
  bool found = false;
  RowSink sink = [&](const std::vector<Cell>& row) { found = !row.empty() && row[0].bytes != "0"; };
  main_.Query("SELECT count(*) FROM users WHERE username=? AND password=? AND deleted=0", {user, pwd}, &sink);
  return found;
}

std::string Bootstrap::Answer(const std::string& user, const std::string& pwd, bool& accepted) {
  const bool known = CheckLogin(user, pwd);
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

}  // namespace testbed
