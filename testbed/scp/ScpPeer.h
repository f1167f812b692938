#pragma once
// The server-command service, played on loopback for the tests and the local run.
//
// It speaks the protocol from the service's side: POST /zorvscp_dev.php/main with the form
// field "msg"; HELLO checked by its HMAC (keyed with the MD5 of the user's password) and
// answered with a TUI and an HMAC of its own; AUTH-LD decrypted with the peer's private key
// (the key pair and a self-signed certificate are made at start; the certificate is what the
// client is given as its setting); then AES envelopes both ways, a fresh ticket with every
// successful reply, and the commands served from a data folder:
//   users.txt         "name:password" lines (logins)
//   version.txt       the server version text
//   testlist.xml      the test list;  tests/<id>.xml  one test;  redo/<id>.xml  its re-do part
//   exercises/<id>    an exercise's bytes
//   binary/<kind>/<id>.<type>   media by kind and item id;  media/<id>.<type>  media by media id
//   morb_users.txt    "name:password" lines of portal accounts;  regtickets.txt  one a line
// What clients send is kept in the state folder: uploads/<file>, answers.txt, debuglog.txt,
// links.txt.
//
// Fault switches let tests reach the client's error paths.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testbed/scp/LoopbackHttpServer.h"

namespace testbed {

class ScpPeer {
 public:
  enum class Fault {
    kErrorPage,   // the script's error page instead of an answer
    kStatusZero,  // "<word>|0|<value>": a refusal with the code (or text) given as value
    kOddStatus,   // "<word>|<value>|...": a status that is neither 0 nor 1
    kEmptyBody,   // a reply with nothing in its body
    kNoReply,     // the connection closed without any reply
    kCutReply,    // the reply stops halfway: no closing chunk, or short of its Content-Length
    kBadHmac,     // a HELLO reply whose HMAC is wrong
    kClearReply,  // a command's reply not encrypted
    kDelay,       // the reply after value milliseconds
    kHold,        // the reply only after Release()
  };

  // What the peer read from one request.
  struct Received {
    std::string word;  // HELLO, AUTH-LD or CMD
    int command = 0;   // the command number of a CMD
    std::map<std::string, std::string> fields;  // a CMD's fields; HELLO: "user"
    std::string plain;                           // the decrypted command text or RSA block
  };

  ScpPeer(std::filesystem::path dataFolder, std::filesystem::path stateFolder);
  ~ScpPeer();
  ScpPeer(const ScpPeer&) = delete;
  ScpPeer& operator=(const ScpPeer&) = delete;

  void Start();
  void Stop();
  uint16_t Port() const { return http_.Port(); }
  // "127.0.0.1:port", the client's host setting.
  std::string Host() const;
  // The certificate (PEM) whose private key the peer holds.
  static const std::string& CertificatePem();
  void WriteCertificate(const std::filesystem::path& file) const;

  void AddUser(const std::string& name, const std::string& password);
  void AddUserDigest(const std::string& name, const std::string& md5Bytes);

  // when: "HELLO", "AUTH-LD", a command number in decimal, or "*" for every request. count: the
  // fault hits only the next count matching requests (0: every one until ClearFaults).
  void SetFault(Fault fault, const std::string& when = "*", const std::string& value = std::string(),
                int count = 0);
  void ClearFaults();
  void SetChunked(bool on);
  // The issue time of the tickets handed out and the peer's "now" for checking them, in Unix
  // seconds; 0 for the real time.
  void SetTicketTime(int64_t unixSeconds);
  // The text the web-login ticket command answers with instead of a fresh ticket (empty: a fresh
  // one), for tickets with every character Base64 has.
  void SetWebTicket(const std::string& ticket);

  // Held requests (Fault::kHold): wait until n are held; let every held one go.
  bool WaitHeld(int n, int boundMs);
  void Release();

  std::vector<Received> Requests() const;
  int Count(const std::string& word, int command = 0) const;
  bool WaitFor(const std::string& word, int command, int n, int boundMs) const;

  // The last login's TUI and session key, and a server command relayed under the session key of
  // the user's logged-in session (the last login's when user is empty).
  std::string LastTui() const;
  std::string LastSessionKey() const;
  std::string RelayedCommand(const std::string& text, const std::string& user = std::string()) const;
  // Everything secret that crossed the wire: tickets, session keys, HMACs, password digests.
  std::vector<std::string> Secrets() const;

 private:
  struct Session {
    std::string tui;
    std::string user;
    std::string digest;  // 16 bytes
    std::string key;     // 16 bytes, known after AUTH-LD
    bool loggedIn = false;
  };
  struct Rule {
    Fault fault;
    std::string when;
    std::string value;
    int left = 0;  // matching requests still to hit; 0 = unlimited
  };

  HttpReply Handle(const HttpRequest& req);
  std::string HandleHello(const std::string& msg, std::vector<Rule>& faults);
  std::string HandleAuth(const std::string& msg, std::vector<Rule>& faults);
  HttpReply HandleCommand(const std::string& msg);
  std::string Command(Session& s, int number, std::map<std::string, std::string>& f, std::string& error);
  std::string IssueTicket(const std::string& type, const std::string& tui);
  int CheckTicket(const std::string& ticket, const std::string& type, const std::string& tui);
  std::string Envelope(const std::string& key, const std::string& plain) const;
  std::vector<Rule> FaultsFor(const std::string& when);
  bool Has(const std::vector<Rule>& rules, Fault f, std::string* value = nullptr) const;
  HttpReply Finish(std::string body, const std::vector<Rule>& rules);
  bool Pause(const std::vector<Rule>& rules);
  int64_t Now() const;
  void Record(Received r);
  void RememberSecret(const std::string& s);

  std::filesystem::path data_;
  std::filesystem::path state_;
  LoopbackHttpServer http_;
  std::string ticketSecret_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  std::map<std::string, std::string> users_;  // name -> MD5 digest bytes
  std::map<std::string, Session> sessions_;
  std::string lastTui_;
  std::vector<Rule> rules_;
  bool chunked_ = false;
  int64_t ticketTime_ = 0;
  std::string webTicket_;
  int held_ = 0;
  uint64_t releases_ = 0;
  std::vector<Received> received_;
  std::vector<std::string> secrets_;
};

}  // namespace testbed
