// One store used by two processes: a writer process (adding, replacing, removing and compacting)
// and a reader in this process; then the writer killed with SIGKILL at some point of its work.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StoreFixture.h"

namespace {

using namespace mediatest;

constexpr int kKeys = 400;

class StoreProcesses : public StoreTest {
 protected:
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (pipe_ >= 0) close(pipe_);
  }

  // The writer process: takes the lock, says 'L', then round after round replaces every blob,
  // removes a tenth of them and compacts, saying 'a' after every 50 additions and 'R' after each
  // round. It never ends by itself unless rounds is above 0.
  void StartWriter(int firstRound, int rounds = 0) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      const int out = fds[1];
      auto say = [out](char c) {
        if (write(out, &c, 1) != 1) _exit(3);
      };
      TBinaryTools store(Folder(), "voice", kVersion);
      if (!store.Lock()) {
        say('N');
        _exit(2);
      }
      say('L');
      for (int round = firstRound; rounds == 0 || round < firstRound + rounds; ++round) {
        for (int k = 0; k < kKeys; ++k) {
          if (!AddBlob(store, k, round * 100000 + k, 24 + static_cast<size_t>((k * 7 + round) % 300))) _exit(4);
          if (k % 50 == 49) say('a');
        }
        for (int k = round % 10; k < kKeys; k += 10) store.Delete(k);
        store.Defragment(nullptr);
        say('R');
      }
      store.UnLock();
      _exit(0);
    }
    close(fds[1]);
    child_ = pid;
    pipe_ = fds[0];
  }

  // Waits (blocking, on the child's own words) until it has said c count times; false when it ended.
  bool WaitFor(char c, int count) {
    int seen = 0;
    char got;
    while (seen < count) {
      const ssize_t r = read(pipe_, &got, 1);
      if (r <= 0) return false;
      if (got == c) ++seen;
    }
    return true;
  }

  // What the child has said without waiting, counting c.
  int Drain(char c) {
    int seen = 0;
    pollfd p{pipe_, POLLIN, 0};
    char buf[256];
    while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
      const ssize_t r = read(pipe_, buf, sizeof buf);
      if (r <= 0) break;
      for (ssize_t i = 0; i < r; ++i) seen += buf[i] == c;
    }
    return seen;
  }

  void KillWriter() {
    kill(child_, SIGKILL);
    int status = 0;
    waitpid(child_, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    child_ = -1;
    close(pipe_);
    pipe_ = -1;
  }

  // Every entry of a fresh object reads back whole and under its own key.
  void ExpectWholeStore(TBinaryTools& store, int minimum) {
    int64_t* keys = nullptr;
    const int n = store.GetKeys(keys);
    EXPECT_GE(n, minimum);
    for (int i = 0; i < n; ++i) {
      char* data = nullptr;
      int32_t length = 0;
      ASSERT_TRUE(store.Search(keys[i], data, length)) << keys[i];
      int64_t key = -1;
      EXPECT_TRUE(BlobIsWhole(data, length, &key));
      EXPECT_EQ(key, keys[i]);
      delete[] data;
    }
    delete[] keys;
  }

  pid_t child_ = -1;
  int pipe_ = -1;
};

TEST_F(StoreProcesses, AReaderBesideAWriterProcessAlwaysReadsWholeBlobs) {
  StartWriter(1);
  ASSERT_TRUE(WaitFor('L', 1));
  ASSERT_TRUE(WaitFor('R', 1));
  // Read while the writer does three more rounds: fresh objects (loading mid-write) and one
  // long-lived object (whose copy ages through the writer's compactions).
  auto lasting = Open("voice");
  int rounds = 0, reads = 0;
  while (rounds < 3) {
    auto fresh = Open("voice");
    for (TBinaryTools* store : {fresh.get(), lasting.get()}) {
      for (int k = 0; k < kKeys; k += 3) {
        char* data = nullptr;
        int32_t length = 0;
        if (!store->Search(k, data, length)) continue;
        int64_t key = -1;
        EXPECT_TRUE(BlobIsWhole(data, length, &key)) << k;
        EXPECT_EQ(key, k);
        delete[] data;
        ++reads;
      }
    }
    rounds += Drain('R');
    ASSERT_EQ(waitpid(child_, nullptr, WNOHANG), 0) << "the writer ended early";
  }
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(Reports().empty());
  auto other = Open("voice");
  EXPECT_FALSE(other->Lock());  // the writer process holds it
  KillWriter();
}

TEST_F(StoreProcesses, AWriterKilledAnywhereLeavesAStoreTheNextStartReads) {
  // Kill points: early in a round, late in one, and right after a compaction began.
  const int killAfter[] = {1, 7, 8, 3, 12};
  int round = 1;
  for (int points : killAfter) {
    SCOPED_TRACE(points);
    StartWriter(round);
    ASSERT_TRUE(WaitFor('L', 1));
    ASSERT_TRUE(WaitFor('a', points));
    KillWriter();
    round += 2;
    EXPECT_TRUE(Has("voice.lck"));  // a killed holder cannot remove it; its lock went with it

    auto store = Open("voice");
    EXPECT_TRUE(Reports().empty());
    ExpectWholeStore(*store, 0);
    ASSERT_TRUE(store->Lock());  // recovered
    EXPECT_TRUE(Reports().empty());
    store->UnLock();
    EXPECT_FALSE(Has("voice.lck"));
  }
  // After all that a full round still works and leaves every key.
  StartWriter(round, 1);
  ASSERT_TRUE(WaitFor('R', 1));
  int status = 0;
  waitpid(child_, &status, 0);
  child_ = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto store = Open("voice");
  ExpectWholeStore(*store, kKeys - kKeys / 10);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(StoreProcesses, AStoreLockedByAnotherProcessIsRefusedAtOnce) {
  StartWriter(1);
  ASSERT_TRUE(WaitFor('L', 1));
  auto store = Open("voice");
  EXPECT_FALSE(store->Lock());
  EXPECT_FALSE(store->Lock());
  KillWriter();
  EXPECT_TRUE(store->Lock());
  store->UnLock();
}

}  // namespace
