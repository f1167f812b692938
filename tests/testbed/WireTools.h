#pragma once
// The client's side of the wire, written here from the protocol and not taken from the service:
// request fields, reply rows, MySQL string literals, and an HTTP client over libcurl.
#include <curl/curl.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

// Param: the statement's bytes as upper-case hex. Chk: the digits of the MD5 hex of Param at the
// build's four positions.
std::string Param(std::string_view statement);
std::string Chk(std::string_view param);
std::string Md5Hex(std::string_view bytes);
// "DbName=..&Cmd=..&Param=..&Chk=.." for a statement (no DbName when db is empty).
std::string Form(std::string_view db, std::string_view cmd, std::string_view statement);

// A reply field as the grammar writes it, and a reply row of such fields ended by CR LF.
std::string EncodeField(std::string_view value);
std::string Row(const std::vector<std::string>& fields);
// The reply's lines split into fields by the grammar (a line "-1" or one starting with "<" has none).
std::vector<std::vector<std::string>> ParseRows(std::string_view reply);

// A MySQL string literal holding exactly these bytes: quotes doubled; backslash, NUL, CR, LF and
// Ctrl-Z escaped.
std::string Literal(std::string_view bytes);

// gzip inflate; false when the data is not a complete gzip stream.
bool Gunzip(std::string_view data, std::string& out);

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names lower-cased
  long connects = 0;                            // new connections this transfer made
};

// One libcurl handle: requests made through one client reuse its connection when they may.
class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // HTTPS is checked against this CA file (otherwise against the system's store).
  void TrustCa(const std::filesystem::path& pem);
  Reply Get(const std::string& url, const std::vector<std::string>& headers = {});
  Reply Post(const std::string& url, const std::string& body, const std::vector<std::string>& headers = {});
  // Set once the reply's headers have all arrived (for replies that stall after them).
  const std::atomic<bool>& HeadersDone() const { return headersDone_; }

 private:
  Reply Perform(const std::string& url, const std::string* body, const std::vector<std::string>& headers);
  CURL* curl_;
  std::atomic<bool> headersDone_{false};
};

}  // namespace wire
