#pragma once
// The file relay, played on loopback for the tests and the local run. Written from the client's
// side of the relay protocol with zlib and OpenSSL's MD5 used directly; it links no client or
// library code.
//
// A client connects and sends "FILE_DATA, user id, file id, 0\n". The relay answers with three
// words, "FILE_DATA, OK, <file id>\n" (or TIMEOUT as the second word), then carries only bytes.
// Modes:
//   Pipe  pairs the two connections of a file id (the first waits for its partner up to the
//         partner wait, then gets TIMEOUT) and pipes each side's bytes to the other.
//   Echo  plays the other side of a single client: as receiver (EchoReceive) it inflates the
//         stream, checks the digest and reports through the received hook; as sender (EchoSend)
//         it streams a file as one zlib stream.
// Fault switches reach the client's error paths.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testbed {

class RelayPeer {
 public:
  enum class Mode { Pipe, Echo };
  enum class Fault {
    TwoWords,  // answer "FILE_DATA, OK"
    Unknown,   // answer "FILE_DATA, MAYBE, <file id>"
    Timeout,   // answer TIMEOUT at once
    Delay,     // wait value ms before answering
    Stall,     // after value stream bytes, read and forward nothing more (the connections stay)
    Close,     // after value stream bytes, close both connections
    Hold,      // after value stream bytes, forward nothing more, but a side's end still goes on
  };

  explicit RelayPeer(Mode mode = Mode::Pipe);
  ~RelayPeer();
  RelayPeer(const RelayPeer&) = delete;
  RelayPeer& operator=(const RelayPeer&) = delete;

  void Start(const std::string& host = "127.0.0.1", int port = 0);
  void Stop();
  uint16_t Port() const;
  void SetMode(Mode mode);
  // Real time the first of a pair waits for the second (default 30 s).
  void SetPartnerWaitMs(int ms);

  void Apply(Fault fault, int64_t value = 0);
  void ClearFaults();

  // Echo as receiver of the file id: the stream is inflated into memory and its MD5 (upper-case
  // hex) compared with hash once size bytes arrived or the stream closed; then received(fileId, ok)
  // runs.
  void EchoReceive(uint32_t fileId, const std::string& hash, int64_t size);
  void SetReceivedHook(std::function<void(uint32_t fileId, bool ok)> received);
  // Echo as sender of the file id: the file's bytes from resume on, deflated at level 6.
  void EchoSend(uint32_t fileId, const std::string& path, int64_t resume = 0);

  // What the relay saw since its start: the first lines, in order; stream bytes carried for a file id; whether a
  // stall (or a hold) began.
  std::vector<std::string> FirstLines() const;
  int64_t Forwarded(uint32_t fileId) const;
  bool WaitStalled(int boundMs) const;

 private:
  struct Conn;
  struct EchoFile;

  void AcceptLoop();
  void Serve(std::shared_ptr<Conn> c);
  void Pipe(std::shared_ptr<Conn> a, std::shared_ptr<Conn> b, uint32_t fileId);
  void EchoServe(std::shared_ptr<Conn> c, uint32_t fileId);
  bool Answer(const std::shared_ptr<Conn>& c, const std::string& word, uint32_t fileId);
  // Counts stream bytes; false once a stall or close fault has struck.
  bool Carry(uint32_t fileId, int64_t bytes, const std::shared_ptr<Conn>& a, const std::shared_ptr<Conn>& b);
  // Whether a hold has struck for the file id.
  bool Held(uint32_t fileId);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Mode mode_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::vector<std::thread> workers_;
  std::vector<std::shared_ptr<Conn>> conns_;
  std::map<uint32_t, std::shared_ptr<Conn>> waiting_;  // first comers, by file id
  std::map<Fault, int64_t> faults_;
  int partnerWaitMs_ = 30000;
  std::vector<std::string> firstLines_;
  std::map<uint32_t, int64_t> forwarded_;
  bool stalled_ = false;
  std::map<uint32_t, std::shared_ptr<EchoFile>> echo_;
  std::function<void(uint32_t, bool)> received_;
};

}  // namespace testbed
