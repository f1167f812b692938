#pragma once
// A session against the manager's test peer on loopback: the core log in the test's folder,
// every callback slot recorded, fake calls and transfers in place of the real ones.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

#include <unistd.h>

#include "core/Callbacks.h"
#include "core/CoreHelpers.h"
#include "core/Md5.h"
#include "core/CoreLogFixture.h"
#include "core/comm/TMSocket3.h"
#include "core/comm/TelManner2.h"
#include "support/PollUntil.h"
#include "support/RecordedEvents.h"
#include "testbed/comm/CommPeer.h"

namespace commtest {

constexpr int kBoundMs = 20000;  // generous: a busy machine is slow, never this slow
constexpr int32_t kUser = 1001;
constexpr int32_t kSession = 777;
constexpr int32_t kPartner = 2002;

// Polls a condition in real time, up to the generous bound.
template <typename Pred>
bool WaitUntil(Pred pred, int boundMs = kBoundMs) {
  return testsupport::PollUntil(pred, boundMs);
}

// One raised event: the slot and its parameters (integers and texts as text).
struct Event {
  int slot = 0;
  pid_t tid = 0;  // the thread that raised it
  std::map<std::string, std::string> p;
  int Int(const std::string& name) const { return p.count(name) ? std::stoi(p.at(name)) : -99999; }
  bool Has(const std::string& name) const { return p.count(name) != 0; }
};

class Events : public testsupport::RecordedEvents<Event, kBoundMs> {
 public:
  static Events& Get() {
    static Events e;
    return e;
  }
  void Install() {
    Clear();
    for (int s = 0; s < CB_SLOT_COUNT; ++s) qzcore::AddCallback(s, &Events::Receive);
  }
  void Uninstall() {
    for (int s = 0; s < CB_SLOT_COUNT; ++s) qzcore::AddCallback(s, nullptr);
  }
  void SetChatResult(int32_t r) { chatResult_ = r; }
  bool WaitTelman(int id, Event* out = nullptr, int boundMs = kBoundMs) {
    return WaitFor([id](const Event& e) { return e.slot == CB_TELMAN && e.Int("id") == id; }, out, boundMs);
  }

 private:
  static int32_t Receive(CoreParamList* list) {
    Event e;
    e.tid = ::gettid();
    for (const CoreParam* p = list->first; p; p = p->next) {
      if (p->type == CPT_INTEGER) e.p[p->name] = std::to_string(p->value);
      if (p->type == CPT_STRING) e.p[p->name] = reinterpret_cast<const char*>(p->value);
    }
    Events& self = Get();
    // The slot is told by its schema's first parameter names.
    if (e.Has("dlltype"))
      e.slot = CB_DLLSHUTDOWN;
    else if (e.Has("remoteuser"))
      e.slot = CB_RING;
    else if (e.Has("localid"))
      e.slot = CB_CHAT;
    else if (e.Has("type"))
      e.slot = CB_TRANSFER;
    else
      e.slot = CB_TELMAN;  // CB_INFO shares the schema; the session raises no CB_INFO
    const bool chatMessage = e.slot == CB_CHAT && e.Int("type") == CB_CHAT_MESSAGE;
    self.Push(e);
    return chatMessage ? self.chatResult_.load() : 0;
  }

  std::atomic<int32_t> chatResult_{0};
};

// Calls and transfers made by the session, recorded.
struct Fakes {
  struct Call : qzcore::RunningCall {
    explicit Call(Fakes& f) : fakes(f) {}
    ~Call() override {
      std::lock_guard<std::mutex> g(fakes.mu);
      ++fakes.callsEnded;
    }
    void SetEchoSuppression(bool on) override { fakes.echo = on; }
    Fakes& fakes;
  };
  struct Transfer : qzcore::RunningTransfer {
    explicit Transfer(Fakes& f) : fakes(f) {}
    ~Transfer() override {
      std::lock_guard<std::mutex> g(fakes.mu);
      ++fakes.transfersEnded;
    }
    void StopByUser() override {
      std::lock_guard<std::mutex> g(fakes.mu);
      ++fakes.stoppedByUser;
    }
    bool Ended() const override { return true; }
    Fakes& fakes;
  };

  void Install() {
    qzcore::SetCallFactory([this](const qzcore::CallSetup& s) -> std::unique_ptr<qzcore::RunningCall> {
      std::lock_guard<std::mutex> g(mu);
      calls.push_back(s);
      if (refuseCallsOf == s.ownId) return nullptr;
      return std::make_unique<Call>(*this);
    });
    qzcore::SetTransferFactory([this](qzcore::TelManner2&, const qzcore::TransferSlot& slot)
                                   -> std::unique_ptr<qzcore::RunningTransfer> {
      std::lock_guard<std::mutex> g(mu);
      transfers.push_back(slot);
      return std::make_unique<Transfer>(*this);
    });
  }
  static void Uninstall() {
    qzcore::SetCallFactory(nullptr);
    qzcore::SetTransferFactory(nullptr);
  }
  int CallsMade() {
    std::lock_guard<std::mutex> g(mu);
    return static_cast<int>(calls.size());
  }
  int CallsEnded() {
    std::lock_guard<std::mutex> g(mu);
    return callsEnded;
  }

  std::mutex mu;
  std::vector<qzcore::CallSetup> calls;
  std::vector<qzcore::TransferSlot> transfers;
  int callsEnded = 0;
  int transfersEnded = 0;
  int stoppedByUser = 0;
  int32_t refuseCallsOf = 0;
  std::atomic<bool> echo{false};
};

// Members are public: table rows run as lambdas on the fixture.
class CommTest : public coretest::CoreLogTest {
 public:
  void SetUp() override {
    CoreLogTest::SetUp();
    ::unsetenv("ZORVSCP_HOST");  // no server-command login unless a test starts its service
    peer_.SetMode(testbed::CommPeer::Mode::Scripted);
    peer_.KeepLines(true);
    peer_.Start();
    peer_.SetSession(kUser, kSession);
    peer_.SetSession(kPartner, kSession + 1);
    Events::Get().Install();
    fakes_.Install();
  }
  void TearDown() override {
    session_.reset();
    peer_.Stop();
    Events::Get().Uninstall();
    Fakes::Uninstall();
    CoreLogTest::TearDown();
  }

  std::unique_ptr<qzcore::TelManner2> Open(int32_t user = kUser, int32_t session = kSession, const char* nick = "anna") {
    return std::make_unique<qzcore::TelManner2>("127.0.0.1", peer_.Port(), user, session, nick,
                                                "0123456789ABCDEF0123456789ABCDEF", u"/nonexistent/rec");
  }
  // A logged-in session whose LOGIN line the peer has; its lines are cleared.
  void Connect() {
    session_ = Open();
    ASSERT_TRUE(session_->LoggedIn());
    ASSERT_TRUE(peer_.WaitForLogin(kUser, kBoundMs));
    peer_.ClearLines();
    Events::Get().Clear();
  }
  // Sends a line and waits until the session has handled it (a PONG behind it came through).
  void Feed(const std::string& line) {
    Events::Get().Clear();
    peer_.Send(line);
    peer_.Send("PONG");
    ASSERT_TRUE(Events::Get().WaitTelman(CB_TELMAN_PONG)) << line;
  }
  // The events before the PONG of the last Feed.
  std::vector<Event> Fed() {
    std::vector<Event> out;
    for (const auto& e : Events::Get().All()) {
      if (e.slot == CB_TELMAN && e.Int("id") == CB_TELMAN_PONG) break;
      out.push_back(e);
    }
    return out;
  }
  // The MD5 of the bytes as the protocol carries it: 32 upper-case hex digits.
  static std::string Md5(const std::string& bytes) {
    qzcore::Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    uint8_t d[16];
    md5.Final(d);
    char hex[33];
    qzcore::Md5Hex(d, hex);
    return hex;
  }
  std::string NextLine(const std::string& word) {
    std::string line;
    EXPECT_TRUE(peer_.WaitForLineStarting(word, kBoundMs, &line)) << word;
    return line;
  }

  testbed::CommPeer peer_;
  Fakes fakes_;
  std::unique_ptr<qzcore::TelManner2> session_;
};

}  // namespace commtest
