#pragma once
// What the drill page tests share: virtual time that a sleep moves at once (so the fades run
// without waiting and timers see them), and a main window that records what the pages ask of it.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "client/controls/MainWindowServices.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Controls.h"

namespace drilltest {

class PageClock : public vcl::Clock {
 public:
  uint64_t TickMs() override { return inner_.TickMs(); }
  int64_t WallMs() override { return inner_.WallMs(); }
  void Sleep(uint32_t ms) override {
    if (OnSleep) OnSleep(ms);
    inner_.Advance(ms);
  }
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
               const std::function<bool()>& pred) override {
    return inner_.WaitFor(cv, lock, timeoutMs, pred);
  }
  void Advance(uint64_t ms) { inner_.Advance(ms); }
  // Sees each sleep on the sleeping thread before time moves.
  std::function<void(uint32_t ms)> OnSleep;

 private:
  vcl::VirtualClock inner_;
};

class Window : public TMainWindowServices {
 public:
  void LogAction(int code) override { codes.push_back(code); }
  void ShowPage(vcl::TControl* page, const AnsiString& headerKey, int showCode) override {
    headers.push_back(headerKey);
    codes.push_back(showCode);
    if (page) page->SetVisible(true);
  }
  void UpdateHelpLink() override {}
  bool LeaveCurrentFrame() override { return true; }
  void SelectCommPage(int) override {}
  std::vector<int> codes;
  std::vector<AnsiString> headers;
};

}  // namespace drilltest
