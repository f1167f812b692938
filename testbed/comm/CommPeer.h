#pragma once
// The communication manager, played on loopback for the tests and the local run. Written from
// the line protocol; it links no client or library code.
//
// Every connection must log in first: "LOGIN, user id, session id, 0" is checked against the
// session number the bootstrap page gave that user (SetSessionLookup, or SetSession) and
// answered "LOGIN, OK" or "LOGIN, NOT_OK"; a PING is answered "PONG" (unless silenced).
// Each connection has its own writer: lines are queued for it in the order they were decided and
// no lock is held while one is sent, so a client that does not read holds up only its own lines;
// past kMaxQueuedBytes queued for it, its connection ends. An ended connection's threads are
// joined and its descriptor closed soon after, so a service left running holds only the open ones.
// Modes:
//   Scripted  the test sends any line (Send) and reads what the client sent (Lines, WaitForLine).
//   Broker    pairs the logged-in clients: calls, chat, file negotiation, relayed commands.
//   Echo      plays the partner of each client: accepts its calls and file offers, answers its
//             chat with response 11 and sends the message back as the partner's, and answers a
//             client's FILE_ACCEPT with FILE_DATA.
// Fault switches reach the client's error paths.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testbed {

class CommPeer {
 public:
  enum class Mode { Scripted, Broker, Echo };
  enum class Fault {
    Shutdown,     // send "SHUTDOWN"
    Incomplete,   // send "INCOMPLETE"
    Sorry,        // send "SORRY"
    Durr,         // send "DURR"
    Silence,      // answer no PING (until cleared)
    StopReading,  // read nothing more from the connection (until cleared)
    Close,        // close the connection
    SplitLine,    // send the given line in two writes, the second after a pause
    LongLine,     // send a line longer than the client's receive buffer, then the given line
  };

  // Bytes queued for one connection and not yet sent, past which the connection ends.
  static constexpr size_t kMaxQueuedBytes = 1 << 20;
  // The longest line read from a client (whose own lines stay under 4196 bytes); a longer one
  // ends its connection.
  static constexpr size_t kMaxLineBytes = 1 << 20;

  explicit CommPeer(Mode mode = Mode::Broker);
  ~CommPeer();
  CommPeer(const CommPeer&) = delete;
  CommPeer& operator=(const CommPeer&) = delete;

  void Start(const std::string& host = "127.0.0.1", int port = 0);
  void Stop();
  uint16_t Port() const;
  void SetMode(Mode mode);

  // The session number a user must log in with; 0 or less: none. A set session wins over the look-up.
  void SetSessionLookup(std::function<int64_t(int32_t userId)> lookup);
  void SetSession(int32_t userId, int64_t sessionId);
  // The voice gateway and the relay named in the MODE and FILE_DATA lines.
  void SetGateway(const std::string& host, int port);
  void SetRelay(const std::string& host, int port);
  // Hears of every call session a MODE line sets up (the voice gateway lets its users in).
  void SetCallHook(std::function<void(const std::vector<int32_t>& users, int64_t session)> hook);
  // Seals a server command for a user (the server-command service's relayed command).
  void SetCommandSealer(std::function<std::string(int32_t userId, const std::string& text)> sealer);
  // Hears who is connected: online at each login (before its "LOGIN, OK" goes), offline when the
  // user's last logged-in connection ends. Called outside the peer's lock, in the order of the
  // changes.
  void SetPresenceHook(std::function<void(int32_t userId, bool online)> hook);

  // Connections, in order of arrival (index 0 first); -1 means the last one. Connections counts
  // every arrival; an ended one is forgotten (unless lines are kept) and counts as closed.
  int Connections() const;
  bool WaitForConnections(int n, int boundMs) const;
  // Connections whose descriptor is still open.
  int OpenConnections() const;
  // The most bytes one connection had queued at once.
  size_t PeakQueuedBytes() const;
  // The most bytes a reader held of a line not yet ended.
  size_t PeakLineBytes() const;
  // The file offers the manager keeps (until received, refused, stopped, or a side's connection ends).
  size_t PendingOffers() const;
  int32_t UserOf(int connection) const;  // 0 before LOGIN OK
  bool WaitForLogin(int32_t userId, int boundMs) const;
  // Writes the bytes as they are, behind the lines queued before; true once they went out.
  bool SendRaw(const std::string& bytes, int connection = -1);
  // Writes one line: the text and a line feed.
  bool Send(const std::string& line, int connection = -1);
  // To the connection of a logged-in user.
  bool SendTo(int32_t userId, const std::string& line);
  // Broker: a server command for the user, sealed by the sealer, as "CMD2ZORV, <text>".
  bool RelayCommand(int32_t userId, const std::string& text);
  // Broker: the call of this user ends; both sides get CALL_END (queued).
  void EndCall(int32_t userId);
  // Echo: what the relay's echo receiver found for a file offered by a client: the client gets
  // FILE_RECEIVE with OK or ERROR, then FILE_END.
  void FileReceived(const std::string& fileId, bool ok);
  // Echo: told of each file a client offers (file id, size, hash) before it is accepted, so that
  // the relay can play its receiver.
  void SetOfferHook(std::function<void(uint32_t fileId, int64_t size, const std::string& hash)> hook);

  // Keeps the lines each connection sent, and each ended connection, for the calls below (tests);
  // off by default, so that a service left running keeps none.
  void KeepLines(bool keep);
  // Lines a connection sent (without their line feeds); a line matching pred, waited for (only
  // when lines are kept: a wait that could never end true throws).
  std::vector<std::string> Lines(int connection = -1) const;
  bool WaitForLine(const std::function<bool(const std::string&)>& pred, int boundMs, std::string* line = nullptr,
                   int connection = -1) const;
  bool WaitForLineStarting(const std::string& prefix, int boundMs, std::string* line = nullptr,
                           int connection = -1) const;
  void ClearLines();

  // Fault switches. line: for SplitLine and LongLine, what to send.
  void Apply(Fault fault, int connection = -1, const std::string& line = std::string());
  void Clear(Fault fault, int connection = -1);
  bool WaitForClosed(int connection, int boundMs) const;

 private:
  struct Conn;
  struct Call;
  // A file offer, with the connections (by arrival) it was made and delivered on; -1 for a side
  // the manager plays itself (echo).
  struct FileOffer {
    int32_t sender = 0;
    int32_t receiver = 0;
    int senderConn = -1;
    int receiverConn = -1;
  };

  void AcceptLoop();
  void ReadLoop(std::shared_ptr<Conn> c);
  // Sends what is queued for the connection, one piece at a time, holding no lock while it sends;
  // once the connection ended, hands it to the accepting thread to be reaped.
  void WriteLoop(std::shared_ptr<Conn> c);
  // Joins the connections' threads and closes their descriptors, once each.
  void Reap(const std::vector<std::shared_ptr<Conn>>& done);
  void Handle(const std::shared_ptr<Conn>& c, const std::string& line);
  void HandleBroker(const std::shared_ptr<Conn>& c, const std::vector<std::string>& f, const std::string& line);
  void HandleEcho(const std::shared_ptr<Conn>& c, const std::vector<std::string>& f);
  std::shared_ptr<Conn> ConnAt(int index) const;
  std::shared_ptr<Conn> ConnAtLocked(int index) const;
  std::shared_ptr<Conn> ConnOf(int32_t userId) const;
  // Queues bytes behind what the connection has queued, to go out pauseMs before the next piece;
  // the piece's number, 0 when the connection is gone or its queue is full (which ends it).
  uint64_t Queue(const std::shared_ptr<Conn>& c, std::string bytes, int pauseMs = 0);
  // Waits until the piece went out (or failed); true when it went out whole.
  static bool WaitSent(const std::shared_ptr<Conn>& c, uint64_t piece);
  bool Write(const std::shared_ptr<Conn>& c, const std::string& bytes);
  // The MODE line of a new call session; the call hook hears of its users and session id.
  std::string ModeLine(const std::vector<int32_t>& users);
  std::string DataLine(const std::string& fileId);
  using Out = std::vector<std::pair<std::shared_ptr<Conn>, std::string>>;
  // Queues a decision's lines with mu_ held, so that each connection gets its lines in the order
  // they were decided: a client hears a call's end before the next call that the end made possible.
  void QueueLocked(const Out& out);
  // The call of a user (either side); null when none.
  std::shared_ptr<Call> CallOfLocked(int32_t userId) const;
  // Forgets a call: the one place its bookkeeping is cleared.
  void DropCallLocked(const std::shared_ptr<Call>& call);
  // A connection ended (closed, or replaced by a new login of its user): the call that lives on
  // it ends as the other side must hear it. A call on another connection of the user goes on.
  void ConnEndedLocked(const std::shared_ptr<Conn>& c, Out& out);
  // The connection's user when no other open connection of the user goes on (its presence ends
  // with this one), else 0.
  int32_t LastOfUserLocked(const std::shared_ptr<Conn>& c) const;
  // Forgets the file offers made or delivered on the connection: the sessions that knew them ended.
  void DropOffersLocked(const std::shared_ptr<Conn>& c);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Mode mode_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::map<int, std::shared_ptr<Conn>> conns_;  // by order of arrival: the open ones, and the ended ones while lines are kept
  int arrived_ = 0;
  int open_ = 0;
  bool keepLines_ = false;
  std::vector<std::shared_ptr<Conn>> finished_;  // ended, their writer done: to be reaped
  std::atomic<size_t> peakQueued_{0};
  std::atomic<size_t> peakLine_{0};
  std::function<int64_t(int32_t)> lookup_;
  std::map<int32_t, int64_t> sessions_;
  std::function<std::string(int32_t, const std::string&)> sealer_;
  std::string gatewayHost_ = "127.0.0.1";
  int gatewayPort_ = 0;
  std::function<void(const std::vector<int32_t>&, int64_t)> callHook_;
  std::string relayHost_ = "127.0.0.1";
  int relayPort_ = 0;
  int nextSession_ = 5000;
  // Orders the presence hook's calls: taken before mu_, never while mu_ is held.
  std::mutex presenceMu_;
  std::function<void(int32_t, bool)> presenceHook_;
  std::map<int32_t, std::shared_ptr<Call>> calls_;  // by the user id of either side
  std::map<std::string, FileOffer> files_;  // by file id
  std::function<void(uint32_t, int64_t, const std::string&)> offerHook_;
};

}  // namespace testbed
