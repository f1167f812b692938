#pragma once
// The main window's side of the core receivers, recorded: the chat view is whatever the test sets,
// the posted messages land on a target of the test's own (the test thread is the user-interface
// thread), and each call a receiver's work makes of the window is kept.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/conversation/ChatTools.h"
#include "client/conversation/CoreEvents.h"
#include "platform/vcl/Messages.h"

namespace convtest {

// The test thread as the user-interface thread, with a message target that records what it gets.
class TestLoop {
 public:
  TestLoop() {
    vcl::msgloop::Attach([] {});
    window = vcl::AllocateHWnd([this](TMessage& m) { messages.push_back(m); });
  }
  ~TestLoop() {
    vcl::DeallocateHWnd(window);
    vcl::msgloop::Detach();
  }
  TestLoop(const TestLoop&) = delete;
  TestLoop& operator=(const TestLoop&) = delete;

  void Pump() {
    while (vcl::msgloop::ProcessPending()) {
    }
  }
  // Delivers what arrives until pred holds; false after boundMs of real time.
  bool PumpUntil(const std::function<bool()>& pred, int boundMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
      Pump();
      if (pred()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      vcl::msgloop::WaitForActivity(10);
    }
  }
  std::vector<TMessage> Of(UINT msg) const {
    std::vector<TMessage> out;
    for (const TMessage& m : messages)
      if (m.Msg == msg) out.push_back(m);
    return out;
  }

  HWND window = nullptr;
  std::vector<TMessage> messages;
};

class RecordingCoreEvents : public TCoreEvents {
 public:
  // Delivers the receivers' work items as the main window's handler does.
  explicit RecordingCoreEvents(TestLoop& loop) : loop_(loop) {
    target_ = vcl::AllocateHWnd([this](TMessage& m) {
      if (m.Msg == kCoreWork)
        RunCoreWork();
      else
        PostMessage(loop_.window, m.Msg, m.WParam, m.LParam);
    });
    CoreEventWindow = target_;
  }
  ~RecordingCoreEvents() override {
    DetachCoreEvents();
    vcl::DeallocateHWnd(target_);
  }

  std::vector<std::string> Log() const {
    std::lock_guard<std::mutex> g(mu_);
    return log_;
  }
  bool Logged(const std::string& line) const {
    for (const auto& l : Log())
      if (l == line) return true;
    return false;
  }

  TChatView View;
  TChatTools* Store = nullptr;
  bool LiveChatShows = true;
  bool ArchiveVisible = false;
  bool PlaybackPages = false;
  std::vector<AnsiString> Statements;
  std::vector<std::pair<WideString, int>> Balloons;
  std::vector<std::string> LiveChat;  // "<sender> <text>"
  int StatusRefreshes = 0;
  int QueueRefreshes = 0;
  std::vector<std::string> ArchiveCalls;  // "playing 1", "range 5000"

 protected:
  TChatView MakeChatView() override {
    TChatView v = View;
    v.ChatStore = Store;
    v.UnreadCount = UnreadCount;
    return v;
  }
  void WriteCoreLog(const AnsiString& text) override {
    std::lock_guard<std::mutex> g(mu_);
    log_.push_back(text);
  }
  TChatTools* CoreChatStore() override { return Store; }
  void RefreshChatQueueView() override { ++QueueRefreshes; }
  bool ShowInLiveChat(int32_t senderId, TDateTime, const WideString& text, const WideString&,
                      const AnsiString&) override {
    if (LiveChatShows) LiveChat.push_back(std::to_string(senderId) + " " + vcl::WideToUtf8(text));
    return LiveChatShows;
  }
  void ExecCoreStatement(const AnsiString& statement) override { Statements.push_back(statement); }
  void RefreshUnreadStatus() override { ++StatusRefreshes; }
  void ShowChatBalloon(const WideString& text, int inboxIndex) override { Balloons.emplace_back(text, inboxIndex); }
  bool CallArchiveVisible() override { return ArchiveVisible; }
  void SetCallArchivePlaying(bool playing) override {
    ArchiveCalls.push_back(std::string("playing ") + (playing ? "1" : "0"));
  }
  void SetCallArchiveRange(int32_t ms) override { ArchiveCalls.push_back("range " + std::to_string(ms)); }
  bool PlaybackPagesVisible() override { return PlaybackPages; }

 private:
  TestLoop& loop_;
  HWND target_ = nullptr;
  mutable std::mutex mu_;
  std::vector<std::string> log_;
};

}  // namespace convtest
