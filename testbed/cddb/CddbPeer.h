#pragma once
// A CDDB server on loopback, as the public CDDB protocol defines it over HTTP: POST to
// "/~cddb/cddb.cgi" with the form fields cmd, hello and proto; the reply body is CDDB text with a
// status line and, for lists and entries, lines ended by a line holding ".", every line ended by
// CR LF.
//
// Answers come from a data folder: "discs/<category>/<discid>" holds an entry in the CDDB entry
// format (UTF-8); "replies/query-<discid>" or "replies/read-<category>-<discid>", when present,
// is the whole reply to that query or read as it stands (for codes the database itself never
// gives, such as 211, 402, 403 and 409).
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "testbed/scp/LoopbackHttpServer.h"

namespace testbed {

class CddbPeer {
 public:
  static constexpr const char* kPath = "/~cddb/cddb.cgi";
  // What the peer does with the requests that follow.
  enum class Fault {
    None,
    Silence,    // reads the request and never answers until Stop
    CutReply,   // a list or entry without its closing "." line (the HTTP reply itself is whole)
    Chunked,    // the reply in chunks of a few bytes
    Oversized,  // a read entry padded with comment lines past 1 MiB
  };
  static constexpr size_t kOversizedBytes = (1u << 20) + (256u << 10);

  // The data folder; the default is the one beside the peer's sources.
  explicit CddbPeer(std::filesystem::path dataDir = DefaultDataDir());
  ~CddbPeer();
  CddbPeer(const CddbPeer&) = delete;
  CddbPeer& operator=(const CddbPeer&) = delete;

  static std::filesystem::path DefaultDataDir();

  void Start();
  void Stop();
  uint16_t Port() const { return server_.Port(); }
  // "127.0.0.1:<port>", the form the client's host setting takes.
  std::string HostPort() const;
  // A loopback port bound without listening: every connection to it is refused.
  std::string RefusingHostPort();

  void SetFault(Fault fault);
  // The requests so far, as received.
  std::vector<HttpRequest> Requests() const;
  // Blocks until n requests have arrived or ms real milliseconds have passed.
  bool WaitForRequests(size_t n, int ms) const;

  // The CDDB reply to one decoded command (no faults applied).
  std::string Answer(const std::string& cmd, const std::string& hello, const std::string& proto) const;

 private:
  HttpReply Handle(const HttpRequest& request);
  std::string Query(const std::vector<std::string>& words) const;
  std::string Read(const std::vector<std::string>& words) const;

  std::filesystem::path dataDir_;
  LoopbackHttpServer server_;
  int refusingFd_ = -1;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Fault fault_ = Fault::None;
  bool stopping_ = false;
  std::vector<HttpRequest> requests_;
};

// Form decoding: "+" is a blank, "%xx" a byte; a bad escape stays as it is.
std::string FormDecode(const std::string& text);

}  // namespace testbed
