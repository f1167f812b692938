#pragma once
// The voice gateway, played on loopback for the tests and the local run. Written from the
// client's side of the gateway protocol; it links no client or library code.
//
// A client connects and sends "CONNECT, <user id>, <session id>, 0\n". The gateway answers
// "CONNECT, OK\n" (alone in its write) when the ids belong to a call the manager set up
// (AllowCall; AllowAny lets every pair in), "CONNECT, NOK\n" otherwise, and
// "CONNECT, NOK, TIMEOUT\n" when the partner does not come in time. Then it carries bytes:
//   Pair  the two connections of a session id, each one's bytes to the other;
//   Echo  a single client's bytes straight back to it, as if the partner had said them.
// Fault switches reach the client's error paths; Inject puts any bytes on the wire.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testbed {

class VoiceGatewayPeer {
 public:
  enum class Mode { Pair, Echo };
  enum class Fault {
    None,
    Refuse,       // "CONNECT, NOK\n"
    Timeout,      // "CONNECT, NOK, TIMEOUT\n" at once
    NoAnswer,     // reads the line and stays silent
    RawAnswer,    // the answer set with SetRawAnswer
    SplitAnswer,  // the OK answer in two writes, the first voice bytes in the second
    StopReading,  // after the answer, reads nothing more (the client's sends fill the socket)
    CloseAfterAnswer,
  };

  explicit VoiceGatewayPeer(Mode mode = Mode::Echo);
  ~VoiceGatewayPeer();
  VoiceGatewayPeer(const VoiceGatewayPeer&) = delete;
  VoiceGatewayPeer& operator=(const VoiceGatewayPeer&) = delete;

  void Start(const std::string& host = "127.0.0.1", int port = 0);
  void Stop();
  uint16_t Port() const { return port_; }

  void AllowCall(uint32_t userId, uint32_t sessionId);
  void AllowAny(bool any);
  void SetMode(Mode mode);
  void SetFault(Fault fault);
  void SetRawAnswer(const std::string& answer);
  // Real time the first of a pair waits for its partner (default 15 s).
  void SetPartnerWaitMs(int ms);

  // Writes bytes to every accepted client, in pieces writes of about equal size.
  void Inject(const std::string& bytes, int pieces = 1);
  // Closes every connection.
  void CloseAll();

  std::vector<std::string> ConnectLines() const;
  // Bytes the accepted clients sent after their CONNECT line, in arrival order.
  std::string Received() const;
  // Waits (real time, bounded) until at least n bytes were received; true when they were.
  bool WaitReceived(size_t n, int boundMs) const;
  bool WaitAccepted(int count, int boundMs) const;

 private:
  struct Conn;
  void AcceptLoop();
  void Serve(std::shared_ptr<Conn> c);
  void Carry(std::shared_ptr<Conn> from, std::shared_ptr<Conn> to);

  Mode mode_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::thread> threads_;
  std::vector<std::shared_ptr<Conn>> accepted_;
  std::map<uint32_t, std::shared_ptr<Conn>> waiting_;  // session id -> first of a pair
  std::set<std::pair<uint32_t, uint32_t>> allowed_;
  bool allowAny_ = false;
  Fault fault_ = Fault::None;
  std::string rawAnswer_;
  int partnerWaitMs_ = 15000;
  std::vector<std::string> lines_;
  std::string received_;
};

}  // namespace testbed
