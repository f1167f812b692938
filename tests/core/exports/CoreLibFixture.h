#pragma once
// libzorvqzcore.so loaded from a fresh copy in the test's folder (with libzorvscp.so beside it,
// where its run path finds it), its log in the test's folder and every callback slot recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/exports/CoreApi.h"
#include "support/RecordedEvents.h"
#include "support/TempDir.h"

namespace coretest {

constexpr int kBoundMs = 30000;  // generous: a busy machine is slow, never this slow

// One raised event: its slot and its parameters, integers and texts as text, wide texts as UTF-8.
struct CoreEvent {
  int slot = -1;
  std::map<std::string, std::string> p;
  int Int(const std::string& name) const { return p.count(name) ? std::stoi(p.at(name)) : -99999; }
};

class CoreEvents : public testsupport::RecordedEvents<CoreEvent, kBoundMs> {
 public:
  static CoreEvents& Get() {
    static CoreEvents e;
    return e;
  }
  void Register(coreapi::Api& api) {
    Clear();
    RegisterAll(api, std::make_integer_sequence<int, CB_SLOT_COUNT>());
  }
  bool WaitEvent(int slot, const char* key, int value, CoreEvent* out = nullptr, int boundMs = kBoundMs) {
    return WaitFor([&](const CoreEvent& e) { return e.slot == slot && e.Int(key) == value; }, out, boundMs);
  }
  // Runs inside every callback, on the raising thread, after the event is recorded.
  void SetHook(std::function<void(const CoreEvent&)> hook) {
    std::lock_guard<std::mutex> g(mu_);
    hook_ = std::move(hook);
  }

 private:
  template <int... S>
  static void RegisterAll(coreapi::Api& api, std::integer_sequence<int, S...>) {
    (api.CORE_AddCallback(S, &Receive<S>), ...);
  }
  template <int Slot>
  static int32_t Receive(CoreParamList* list) {
    CoreEvent e;
    e.slot = Slot;
    for (const CoreParam* p = list->first; p; p = p->next) {
      if (p->type == CPT_INTEGER) e.p[p->name] = std::to_string(p->value);
      if (p->type == CPT_STRING) e.p[p->name] = reinterpret_cast<const char*>(p->value);
      if (p->type == CPT_WIDESTRING) {
        std::string utf8;
        for (const char16_t* c = reinterpret_cast<const char16_t*>(p->value); *c; ++c)
          utf8 += *c < 0x80 ? char(*c) : '?';
        e.p[p->name] = utf8;
      }
    }
    CoreEvents& self = Get();
    std::function<void(const CoreEvent&)> hook;
    {
      std::lock_guard<std::mutex> g(self.mu_);
      self.list_.push_back(e);
      hook = self.hook_;
    }
    self.cv_.notify_all();
    if (hook) hook(e);
    return Slot == CB_CHAT ? CRV_RECEIVED : 0;
  }

  std::function<void(const CoreEvent&)> hook_;
};

class CoreLibTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ::setenv("ZORV_ALLUSERSPROFILE", (tmp_ / "allusers").c_str(), 1);
    std::filesystem::create_directories(LogFolder());
    ::unsetenv("ZORVSCP_HOST");  // no server-command login unless a test starts its service
    lib_ = tmp_ / "lib";
    std::filesystem::create_directories(lib_);
    for (const char* built : {ZORVQZCORE_LIBRARY, ZORVSCP_LIBRARY})
      std::filesystem::copy_file(built, lib_ / std::filesystem::path(built).filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(api_.Load((lib_ / "libzorvqzcore.so").string()), "");
    CoreEvents::Get().Register(api_);
  }
  void TearDown() override {
    CoreEvents::Get().SetHook(nullptr);
    if (api_.handle) {
      for (int s = 0; s < CB_SLOT_COUNT; ++s) api_.CORE_AddCallback(s, nullptr);
      api_.CORE_ShutDown(2);
      api_.Close();
    }
  }

  std::filesystem::path LogFolder() const { return tmp_ / "allusers" / "Application Data" / "ZORV"; }
  std::string LogText() const {
    std::error_code ec;
    if (!std::filesystem::exists(LogFolder() / "zorvqzlogz.log", ec)) return std::string();
    return testsupport::ReadFileBytes(LogFolder() / "zorvqzlogz.log");
  }
  static size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  std::filesystem::path lib_;
  coreapi::Api api_;
};

}  // namespace coretest
