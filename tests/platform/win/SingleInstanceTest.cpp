#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "WinTestSupport.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/Strings.h"
#include "platform/win/Atoms.h"
#include "platform/win/Folders.h"
#include "platform/win/SingleInstance.h"

namespace fs = std::filesystem;
using wintest::WinTest;

namespace {

constexpr uint32_t kSentinel = 0x7FFF;

struct Msg {
  uint32_t message;
  intptr_t wParam, lParam;
  bool operator==(const Msg&) const = default;
};

// What the server hands on, kept for the test to look at.
class Inbox {
 public:
  win::InstanceServer::Delivery Deliver() {
    return [this](uint32_t m, intptr_t w, intptr_t l) {
      std::lock_guard<std::mutex> g(mu_);
      msgs_.push_back({m, w, l});
      cv_.notify_all();
    };
  }
  // Waits until a message with this number has come; everything that came, in order.
  std::vector<Msg> WaitFor(uint32_t message) {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait_for(l, std::chrono::seconds(20), [&] {
      for (const Msg& m : msgs_)
        if (m.message == message) return true;
      return false;
    });
    return msgs_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Msg> msgs_;
};

std::u16string AtomText(ATOM atom, int size = 240) {
  std::vector<char16_t> buf(static_cast<size_t>(size) + 1, u'#');
  uint32_t n = GlobalGetAtomNameW(atom, buf.data(), size);
  return std::u16string(buf.data(), n);
}

// Posts the sentinel from this process: once it arrives, everything an earlier sender
// (already ended) wrote has been handed on.
std::vector<Msg> UntilSentinel(Inbox& inbox) {
  win::RemoteWindow self = win::FindRemoteWindow("formzorv", "");
  EXPECT_NE(self, 0u);
  EXPECT_TRUE(win::PostRemoteMessage(self, kSentinel, 0, 0));
  auto msgs = inbox.WaitFor(kSentinel);
  win::CloseRemoteWindow(self);
  EXPECT_FALSE(msgs.empty());
  if (!msgs.empty() && msgs.back().message == kSentinel) msgs.pop_back();
  return msgs;
}

}  // namespace

TEST_F(WinTest, SecondStartHandsOverRestoreAndCommandArguments) {
  vcl::TApplication app;
  // The main window's side, as its message handlers do it: on the user-interface thread, the
  // command's atom read into 240 characters and deleted.
  struct Got {
    UINT msg;
    LPARAM lParam;
    bool onUi;
    std::string text;     // the atom's name
    bool readAgain;       // the name could still be read after the delete
  };
  std::vector<Got> got;
  HWND window = vcl::AllocateHWnd([&](TMessage& m) {
    Got g{m.Msg, m.LParam, vcl::IsUiThread(), {}, false};
    if (m.Msg == WM_USER + 2) {
      auto atom = static_cast<ATOM>(m.WParam);
      g.text = vcl::WideToUtf8(AtomText(atom));
      EXPECT_EQ(GlobalDeleteAtom(atom), 0);
      g.readAgain = !AtomText(atom).empty();
    }
    got.push_back(g);
  });
  win::InstanceServer server;
  ASSERT_TRUE(server.Listen("formzorv", "", window));

  const std::string first = (tmp_ / "tmp/ZOR1A2B.zorv").string();
  const std::string second = (tmp_ / "tmp/felvétel 文.zorv").string();  // any Unicode path
  auto child = wintest::StartProbe({"/Cmd=" + first, "/cmd=" + first, "x/Cmd=" + first, "/Minimize", "/CMD=x",
                                    "/Cmd=" + second});
  EXPECT_EQ(wintest::WaitExit(child), 0);

  // A sentinel from this process: once it is in, the ended sender's messages are all in.
  RemoteHWND self = FindWindow("formzorv", nullptr);
  ASSERT_TRUE(self);
  ASSERT_TRUE(PostMessage(self, kSentinel, 0, 0));
  ASSERT_TRUE(app.PumpUntil([&] { return !got.empty() && got.back().msg == kSentinel; }, 20000));
  win::CloseRemoteWindow(self.id);
  got.pop_back();

  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].msg, WM_USER + 1);
  const std::string expected[] = {"/Cmd=" + first, "/Cmd=" + second};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[1 + i].msg, WM_USER + 2);
    EXPECT_EQ(got[1 + i].lParam, 0);
    EXPECT_EQ(got[1 + i].text, expected[i]);
    EXPECT_FALSE(got[1 + i].readAgain);
  }
  for (const Got& g : got) EXPECT_TRUE(g.onUi);
  server.Stop();
  vcl::DeallocateHWnd(window);
}

TEST_F(WinTest, SecondStartWithoutInstanceFindsNothing) {
  auto child = wintest::StartProbe({"/Cmd=/tmp/x.zorv"});
  EXPECT_EQ(wintest::WaitExit(child), 3);
  EXPECT_EQ(win::FindRemoteWindow("formzorv", ""), 0u);
}

TEST_F(WinTest, ADeadInstancesSocketIsReplaced) {
  auto first = wintest::StartProbe({}, {"ZORV_PROBE_MODE=serve"});
  ASSERT_EQ(wintest::ReadLine(first), "ready");
  {
    win::InstanceServer second;  // the class is taken while the first one lives
    EXPECT_FALSE(second.Listen("formzorv", "", win::InstanceServer::Delivery{}));
  }
  win::RemoteWindow w = win::FindRemoteWindow("FormZORV", "");  // the class name ignores case
  EXPECT_NE(w, 0u);
  win::CloseRemoteWindow(w);

  wintest::Kill(first);  // dies without cleaning up
  fs::path socket = *win::RuntimeFolder() / "class-formzorv.sock";
  EXPECT_TRUE(fs::exists(socket));
  EXPECT_EQ(win::FindRemoteWindow("formzorv", ""), 0u);  // the socket is stale

  Inbox inbox;
  win::InstanceServer server;
  ASSERT_TRUE(server.Listen("formzorv", "", inbox.Deliver()));
  w = win::FindRemoteWindow("formzorv", "");
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(win::PostRemoteMessage(w, WM_USER + 1, -5, 1LL << 40));
  EXPECT_TRUE(win::PostRemoteMessage(w, kSentinel, 0, 0));
  auto msgs = inbox.WaitFor(kSentinel);
  EXPECT_EQ(msgs, (std::vector<Msg>{{WM_USER + 1, -5, static_cast<intptr_t>(1LL << 40)}, {kSentinel, 0, 0}}));
  win::CloseRemoteWindow(w);

  server.Stop();
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_EQ(win::FindRemoteWindow("formzorv", ""), 0u);
}

TEST_F(WinTest, WindowsAreFoundByTitleToo) {
  Inbox inbox;
  win::InstanceServer server;
  ASSERT_TRUE(server.Listen("", "Wave smith", inbox.Deliver()));
  EXPECT_EQ(win::FindRemoteWindow("formzorv", ""), 0u);
  win::RemoteWindow w = win::FindRemoteWindow("", "wave SMITH");
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(win::PostRemoteMessage(w, kSentinel, 1, 2));
  EXPECT_EQ(inbox.WaitFor(kSentinel), (std::vector<Msg>{{kSentinel, 1, 2}}));
  win::CloseRemoteWindow(w);
}

TEST_F(WinTest, ABrokenSenderDoesNotStopTheServer) {
  Inbox inbox;
  win::InstanceServer server;
  ASSERT_TRUE(server.Listen("formzorv", "", inbox.Deliver()));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (*win::RuntimeFolder() / "class-formzorv.sock").string();
  std::strcpy(addr.sun_path, path.c_str());
  const std::string garbage[] = {
      std::string("Z"),                       // unknown frame
      std::string("A\x00\x01", 3),            // an atom name longer than any atom (256)
  };
  for (const std::string& g : garbage) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(send(fd, g.data(), g.size(), MSG_NOSIGNAL), static_cast<ssize_t>(g.size()));
    char b;
    EXPECT_EQ(recv(fd, &b, 1, 0), 0);  // the server hangs up on it
    close(fd);
  }
  // A half frame from a sender that then goes away is dropped without a message.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(send(fd, "P\x01\x04", 3, MSG_NOSIGNAL), 3);
  close(fd);
  EXPECT_TRUE(UntilSentinel(inbox).empty());
}

TEST(Atoms, TableRules) {
  std::u16string name255(255, u'a'), name256(256, u'a');
  EXPECT_EQ(GlobalAddAtomW(u""), 0);
  EXPECT_EQ(GlobalAddAtomW(name256.c_str()), 0);
  ATOM a = GlobalAddAtomW(name255.c_str());
  ASSERT_GE(a, 0xC000);
  // The receiving handler reads into 240 characters: 239 and the zero.
  EXPECT_EQ(AtomText(a, 240), std::u16string(239, u'a'));
  EXPECT_EQ(AtomText(a, 1), u"");
  EXPECT_EQ(AtomText(a, 0), u"");
  EXPECT_EQ(AtomText(a, 256), name255);

  // Names are exact: another letter case is another atom (paths differ by case here).
  ATOM upper = GlobalAddAtomW(u"/Cmd=/tmp/A.zorv");
  ATOM lower = GlobalAddAtomW(u"/Cmd=/tmp/a.zorv");
  EXPECT_NE(upper, lower);
  // Adding a name again counts a reference: it lives until both are deleted.
  EXPECT_EQ(GlobalAddAtomW(u"/Cmd=/tmp/A.zorv"), upper);
  EXPECT_EQ(GlobalDeleteAtom(upper), 0);
  EXPECT_EQ(AtomText(upper), u"/Cmd=/tmp/A.zorv");
  EXPECT_EQ(GlobalDeleteAtom(upper), 0);
  EXPECT_EQ(AtomText(upper), u"");

  // The system-code-page calls convert at the edge.
  ATOM ansi = GlobalAddAtom("/Cmd=\xe1rv\xedz.zorv");
  EXPECT_EQ(AtomText(ansi), u"/Cmd=árvíz.zorv");
  char buf[240];
  EXPECT_EQ(GlobalGetAtomName(ansi, buf, 240), 15u);
  EXPECT_STREQ(buf, "/Cmd=\xe1rv\xedz.zorv");
  for (ATOM x : {a, lower, ansi}) EXPECT_EQ(GlobalDeleteAtom(x), 0);
}
