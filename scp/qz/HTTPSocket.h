#pragma once
// A minimal HTTP/1.1 client, one request per connection: HTTPPostRequest writes the request,
// qz::HTTPSocket sends it and collects everything until the server closes the connection (into
// a temporary file in the private temporary folder), then parses it into an HTTPResponse.
//
// A reply is whole or nothing: one whose connection broke (unless its framing shows it complete),
// a chunked body without its closing zero-size chunk, a body shorter than its Content-Length, or
// a reply whose temporary file could not be written comes back empty, as no reply at all.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "scp/qz/Socket.h"

namespace qz {

// An ordered list of (name, value) texts. Names may repeat; lookups compare exactly and take the
// first match.
class HTTPFieldList {
 public:
  struct Field {
    std::string name;
    std::string value;
  };

  // Replaces the value of the first element with that name, or appends the pair.
  void Set(const std::string& name, const std::string& value);
  // Appends the pair, whatever names are already there.
  void Add(const std::string& name, const std::string& value);
  bool Has(const std::string& name) const;
  std::string Get(const std::string& name) const;
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }
  // name + separator + value of the element at index; empty out of range.
  std::string Format(int index, const std::string& separator) const;
  // Length of all elements written as name + separator + value, joined by the separator.
  size_t JoinedLength(const std::string& separator) const;
  // Each element as "name -> value" on the console, then a rule and the count.
  void Dump() const;
  const std::vector<Field>& Items() const { return items_; }

 private:
  std::vector<Field> items_;
};

// Form encoding: letters and digits stay, a blank becomes "+", every other byte "%xx" (lower case).
std::string UrlEncode(const void* data, size_t length);
inline std::string UrlEncode(std::string_view text) { return UrlEncode(text.data(), text.size()); }

class HTTPPostRequest {
 public:
  HTTPPostRequest(std::string host, std::string path);
  void SetMethod(const std::string& method) { method_ = method; }
  void AddHeader(const std::string& name, const std::string& value);
  void AddField(const std::string& name, const std::string& value);
  void SetBody(const void* data, size_t length);
  // The request text; every line ends with a single line feed. In form mode the body is the
  // fields, else the encoded raw body.
  std::string Build(bool formMode) const;

 private:
  std::string host_;
  std::string path_;
  std::string method_;
  std::vector<HTTPFieldList::Field> headers_;
  std::string body_;
  std::vector<HTTPFieldList::Field> fields_;
};

struct HTTPResponse {
  std::string version;
  std::string status;  // empty until a status line was parsed
  std::string reason;  // the first word only
  HTTPFieldList headers;
  std::string body;

  void Reset();
  // One line of the reply head, without its line end.
  void ParseLine(const std::string& line);
  void AppendBody(std::string_view text) { body.append(text); }
};

struct HTTPOptions {
  bool log = true;         // the socket's and the client's lines go to the library log
  size_t memoryLimit = 0;  // 0: the reply goes to a temporary file; else it is kept in memory,
                           // and a reply longer than this many bytes counts as no reply
};

class HTTPSocket : public Socket {
 public:
  // The reply wait ends after this long without anything arriving.
  static constexpr uint32_t kReplyIdleMs = 30000;
  static constexpr size_t kReadBlock = 10240;
  static constexpr uint16_t kDefaultPort = 80;

  // host is a name or address, optionally followed by ":port" (port 80 otherwise); the whole
  // text is what the Host line carries.
  HTTPSocket(std::string host, std::string path, HTTPOptions options = {});
  ~HTTPSocket() override;

  // Connects, sends the request and waits for the reply; after the idle limit the response is
  // returned as it stands (normally empty). Raises ExpWinSock from the socket.
  HTTPResponse SendRequest(const std::string& method, const HTTPFieldList& fields,
                           const HTTPFieldList& extraHeaders);

 protected:
  void DataReceived(const char* data, int32_t length) override;
  void ConnectionClosed() override;
  void ConnectionOpened() override;

 private:
  void Touch();
  void DropBodyFile();

  std::string host_;
  std::string path_;
  const HTTPOptions options_;
  std::string memory_;      // the reply so far, when it is kept in memory
  bool memoryFull_ = false;  // the reply outgrew the memory limit
  std::string bodyFileName_;
  FILE* bodyFile_ = nullptr;
  bool bodyFileFailed_ = false;  // a write into the reply file failed: the reply is not whole
  HTTPResponse response_;
  uint32_t bodyCount_ = 0;

  std::mutex mu_;
  std::condition_variable cv_;
  bool replied_ = false;
  uint64_t lastActivity_ = 0;
};

}  // namespace qz
