/*
 * Tests the message layer, with the test's thread as the user-interface thread. AllocateHWnd
 * registers a callback behind a handle; PostMessage queues messages to it from any thread; and the
 * fixture's Pump runs the loop until a condition holds. Each test allocates its handles, posts or
 * sends, pumps until the effect is seen, and deallocates. The tests cover ordering, freed handles,
 * sending, Run and Terminate, exceptions, fairness, Synchronize, and reusing a Qt application.
 */
#include <QCoreApplication>

#include <array>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LoopFixture.h"
#include "platform/vcl/Messages.h"

using namespace vcl;

TEST_F(LoopTest, PostsFromFourThreadsArriveOnTheUiThreadInEachSendersOrder) {
  struct Got {
    WPARAM sender;
    LPARAM seq;
    bool onUi;
  };
  std::vector<Got> got;
  // The handler runs only on the user-interface thread (the onUi field checks this), so got is
  // filled without a lock.
  HWND h = AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_USER + 7) got.push_back({m.WParam, m.LParam, IsUiThread()});
  });
  constexpr int kEach = 3000;
  std::atomic<int> refused{0};
  std::vector<std::thread> senders;
  for (WPARAM s = 0; s < 4; ++s)
    senders.emplace_back([&, s] {
      for (int i = 0; i < kEach; ++i)
        if (!PostMessage(h, WM_USER + 7, s, i)) ++refused;
    });
  // Pump until all 4 × 3000 messages arrive, then join the senders.
  ASSERT_TRUE(Pump([&] { return got.size() == 4 * kEach; }));
  for (auto& t : senders) t.join();
  EXPECT_EQ(refused.load(), 0);
  // Messages from different senders may interleave, but each sender's sequence must arrive as 0,
  // 1, 2 … in order.
  std::array<LPARAM, 4> next{};
  for (auto& g : got) {
    ASSERT_LT(g.sender, 4u);
    EXPECT_TRUE(g.onUi);
    ASSERT_EQ(g.seq, next[g.sender]) << "sender " << g.sender;
    ++next[g.sender];
  }
  DeallocateHWnd(h);
}

TEST_F(LoopTest, AFreedHandleRefusesPostsAndDropsWhatWasQueued) {
  int calls = 0;
  HWND gone = AllocateHWnd([&](TMessage&) { ++calls; });
  EXPECT_TRUE(IsWindow(gone));
  EXPECT_TRUE(PostMessage(gone, WM_USER));
  EXPECT_TRUE(PostMessage(gone, WM_USER + 1));
  // Freeing the handle drops the two messages still queued for it. After that, it refuses posts
  // and SendMessage returns 0.
  DeallocateHWnd(gone);
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_FALSE(PostMessage(gone, WM_USER));
  EXPECT_EQ(SendMessage(gone, WM_USER), 0);
  EXPECT_FALSE(PostMessage(nullptr, WM_USER));

  bool marker = false;  // posted after the others, so its delivery means theirs came first
  HWND other = AllocateHWnd([&](TMessage&) { marker = true; });
  EXPECT_NE(other, gone);
  ASSERT_TRUE(PostMessage(other, WM_USER));
  ASSERT_TRUE(Pump([&] { return marker; }));
  EXPECT_EQ(calls, 0);
  DeallocateHWnd(other);
}

TEST_F(LoopTest, SendMessageCallsDirectlyOnTheUiThreadAndWaitsFromOthers) {
  std::vector<WPARAM> order;
  HWND h = AllocateHWnd([&](TMessage& m) {
    order.push_back(m.WParam);
    m.Result = static_cast<LRESULT>(m.WParam * 2 + (IsUiThread() ? 1 : 0));
  });
  ASSERT_TRUE(PostMessage(h, WM_USER, 1));
  // On the user-interface thread the handler runs at once: 20 * 2 + 1 = 41, ahead of the message
  // posted with 1.
  EXPECT_EQ(SendMessage(h, WM_USER, 20), 41);  // before the posted one: sent messages do not queue
  EXPECT_EQ(order, (std::vector<WPARAM>{20}));

  std::atomic<LRESULT> fromWorker{-1};
  // The worker blocks until the loop runs the handler on the user-interface thread, so it gets 5 *
  // 2 + 1 = 11.
  std::thread worker([&] { fromWorker = SendMessage(h, WM_USER, 5); });
  ASSERT_TRUE(Pump([&] { return fromWorker != -1; }));
  worker.join();
  EXPECT_EQ(fromWorker.load(), 11);
  // Pumping also delivers the posted 1, so order ends with three entries.
  ASSERT_TRUE(Pump([&] { return order.size() == 3; }));
  DeallocateHWnd(h);
}

TEST_F(LoopTest, RunDeliversWhatWasPostedBeforeTerminateThenReturns) {
  std::vector<WPARAM> got;
  HWND h = AllocateHWnd([&](TMessage& m) { got.push_back(m.WParam); });
  std::thread worker([&] {
    for (WPARAM i = 0; i < 3; ++i) PostMessage(h, WM_USER, i);
    Application->Terminate();
  });
  // Run returns only after the three posts queued before Terminate have been delivered.
  Application->Run();
  worker.join();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(got, (std::vector<WPARAM>{0, 1, 2}));
  DeallocateHWnd(h);
}

TEST_F(LoopTest, AFailingHandlerIsReportedAndTheLoopGoesOn) {
  std::vector<std::string> errors;
  app_->SetOnException([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      errors.push_back(x.what());
    }
  });
  std::vector<WPARAM> got;
  HWND h = AllocateHWnd([&](TMessage& m) {
    if (m.WParam == 1) throw std::runtime_error("boom");
    got.push_back(m.WParam);
  });
  PostMessage(h, WM_USER, 1);
  PostMessage(h, WM_USER, 2);
  // The exception from the first message goes to OnException, and the second message is still
  // delivered.
  ASSERT_TRUE(Pump([&] { return got.size() == 1; }));
  EXPECT_EQ(got[0], 2u);
  EXPECT_EQ(errors, (std::vector<std::string>{"boom"}));
  DeallocateHWnd(h);
}

TEST_F(LoopTest, AHandlerThatKeepsPostingDoesNotStarveTheLoop) {
  int spins = 0;
  HWND spinner = nullptr;
  spinner = AllocateHWnd([&](TMessage&) {
    ++spins;
    PostMessage(spinner, WM_USER);
  });
  bool other = false;
  HWND h = AllocateHWnd([&](TMessage&) { other = true; });
  PostMessage(spinner, WM_USER);
  // ProcessMessages must return even though the spinner posts to itself each time it runs.
  app_->ProcessMessages();  // returns although the spinner always has a message waiting
  PostMessage(h, WM_USER);
  ASSERT_TRUE(Pump([&] { return other; }));
  EXPECT_GE(spins, 1);
  DeallocateHWnd(spinner);
  DeallocateHWnd(h);
}

TEST_F(LoopTest, SynchronizeRunsOnTheUiThreadAndPassesExceptionsBack) {
  std::atomic<int> stage{0};
  bool ranOnUi = false;
  std::string error;
  std::thread worker([&] {
    // Synchronize blocks the worker until the lambda has run on the user-interface thread. ranOnUi
    // is read only after join.
    Synchronize([&] { ranOnUi = IsUiThread(); });
    stage = 1;
    try {
      // An exception thrown on the user-interface thread is rethrown in the calling thread.
      Synchronize([] { throw std::runtime_error("from ui"); });
    } catch (const std::exception& e) {
      error = e.what();
    }
    stage = 2;
  });
  ASSERT_TRUE(Pump([&] { return stage == 2; }));
  worker.join();
  EXPECT_TRUE(ranOnUi);
  EXPECT_EQ(error, "from ui");
}

// A plain test without the fixture: TApplication must use a QCoreApplication that already exists.
// It sets the global Application while it lives and clears it when destroyed, leaving the Qt
// instance in place.
TEST(Application, UsesAQtApplicationThatAlreadyExists) {
  int argc = 1;
  char arg0[] = "t";
  char* argv[] = {arg0, nullptr};
  QCoreApplication qt(argc, argv);
  bool got = false;
  {
    TApplication app;
    EXPECT_EQ(QCoreApplication::instance(), &qt);
    EXPECT_EQ(Application, &app);
    HWND h = AllocateHWnd([&](TMessage&) { got = true; });
    PostMessage(h, WM_USER);
    EXPECT_TRUE(app.PumpUntil([&] { return got; }, 20000));
    DeallocateHWnd(h);
  }
  EXPECT_EQ(Application, nullptr);
  EXPECT_EQ(QCoreApplication::instance(), &qt);
}
