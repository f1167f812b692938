#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "WinTestSupport.h"
#include "platform/vcl/Application.h"
#include "platform/win/SessionEnd.h"
#include "platform/win/System.h"

namespace fs = std::filesystem;
using wintest::WinTest;

TEST_F(WinTest, FreeDiskSpaceComesFromTheFileSystemOrTheOverride) {
  struct statvfs st{};
  ASSERT_EQ(statvfs(tmp_.path().c_str(), &st), 0);
  uint64_t expected = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  auto measured = win::FreeDiskBytes(tmp_.path());
  ASSERT_TRUE(measured);
  // Other tests write meanwhile: allow a few megabytes of drift.
  EXPECT_NEAR(static_cast<double>(*measured), static_cast<double>(expected), 64.0 * 1024 * 1024);
  // A file that is not there yet is measured where it would be made.
  auto notYet = win::FreeDiskBytes(tmp_ / "no/such/file.ini");
  ASSERT_TRUE(notYet);
  EXPECT_NEAR(static_cast<double>(*notYet), static_cast<double>(expected), 64.0 * 1024 * 1024);

  // The platform's shape multiplies back to the bytes: exactly below 4 GB, in clusters of
  // 4096 bytes above (as file systems count anyway).
  for (uint64_t bytes : {0ull, 499999999ull, 500000000ull, 4294967295ull, 3ull << 40, (5000000000ull / 4096) * 4096}) {
    setenv("ZORV_FREE_DISK_BYTES", std::to_string(bytes).c_str(), 1);
    EXPECT_EQ(win::FreeDiskBytes("/"), bytes);
    uint32_t spc = 0, bps = 0, freeClusters = 0, total = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(tmp_.path().u16string().c_str(), &spc, &bps, &freeClusters, &total));
    EXPECT_EQ(static_cast<uint64_t>(spc) * bps * freeClusters, bytes);
  }
}

TEST_F(WinTest, KeyStateComesFromTheWindowLayer) {
  for (int vk : {VK_CONTROL, VK_LCONTROL, VK_RCONTROL, VK_SHIFT}) EXPECT_EQ(GetKeyState(vk), 0) << vk;
  win::SetKeyStateProvider([](int vk) { return vk == VK_RCONTROL || vk == VK_CONTROL; });
  EXPECT_LT(GetKeyState(VK_RCONTROL), 0);  // high bit: down
  EXPECT_LT(GetAsyncKeyState(VK_CONTROL), 0);
  EXPECT_EQ(GetKeyState(VK_LCONTROL), 0);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  win::SetKeyStateProvider(nullptr);
  EXPECT_EQ(GetKeyState(VK_RCONTROL), 0);
}

TEST_F(WinTest, PriorityClassReachesEveryThread) {
  // A thread that was already running, as the program's workers are.
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  std::atomic<pid_t> tid{0};
  std::thread worker([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return stop; });
  });
  ASSERT_TRUE(wintest::WaitUntil([&] { return tid.load() != 0; }));
  auto niceOf = [](pid_t t) { return getpriority(PRIO_PROCESS, static_cast<id_t>(t)); };

  ASSERT_NE(SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS), 0);
  EXPECT_EQ(niceOf(0), 19);
  EXPECT_EQ(niceOf(tid), 19);
  ASSERT_NE(SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS), 0);
  EXPECT_EQ(niceOf(0), 0);
  EXPECT_EQ(niceOf(tid), 0);
  {
    std::lock_guard<std::mutex> g(mu);
    stop = true;
  }
  cv.notify_all();
  worker.join();
}

TEST_F(WinTest, IdleIsNotTakenWithoutTheWayBack) {
  // The probe gives up the right to raise its priority again, then asks for idle.
  auto child = wintest::StartProbe({}, {"ZORV_PROBE_MODE=priority"});
  EXPECT_EQ(wintest::ReadLine(child), "0 0");
  EXPECT_EQ(wintest::WaitExit(child), 0);
}

TEST_F(WinTest, SigtermReachesTheMainWindowAsEndOfSession) {
  vcl::TApplication app;
  // The window answers the query with 1 (the session may end) or 0; the end message says which.
  for (LRESULT answer : {1, 0}) {
    SCOPED_TRACE(answer);
    std::vector<std::pair<UINT, WPARAM>> got;
    bool onUi = true;
    HWND window = vcl::AllocateHWnd([&](TMessage& m) {
      if (m.Msg != WM_QUERYENDSESSION && m.Msg != WM_ENDSESSION) return;
      got.emplace_back(m.Msg, m.WParam);
      onUi = onUi && vcl::IsUiThread();
      if (m.Msg == WM_QUERYENDSESSION) m.Result = answer;
    });
    ASSERT_TRUE(win::InstallSessionEndHandler(window));
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(app.PumpUntil([&] { return got.size() >= 2; }, 20000));
    // Removing handles what is still pending on the way: the second signal changes nothing.
    win::RemoveSessionEndHandler();
    app.ProcessMessages();
    EXPECT_EQ(got, (std::vector<std::pair<UINT, WPARAM>>{{WM_QUERYENDSESSION, 0}, {WM_ENDSESSION, answer}}));
    EXPECT_TRUE(onUi);
    vcl::DeallocateHWnd(window);
    struct sigaction now{};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
}
