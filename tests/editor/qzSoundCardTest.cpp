// The sound card engine on the simulated devices in virtual time: the state word and its trace,
// setup, the stop that resets once and drains, the next start, pause without a device, and the
// destructor's early return, its return without a device, and one engine's end not waking
// another's wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "editor/EngineSupport.h"
#include "editor/qzSoundCard.h"
#include "platform/media/WaveDevice.h"
#include "support/TempDir.h"

using editortest::Await;
using editortest::Drive;
using wavesmith::IOBoth;
using wavesmith::IOInput;
using wavesmith::IOOutput;
using wavesmith::qzSoundCard;
using wavesmith::ThreadMessage;
using wavesmith::WaveFormat;

namespace {

// An engine that counts its hooks, and the hooks that still reach it once its teardown has begun.
class CountingCard : public qzSoundCard {
 public:
  std::atomic<int> outOpen{0}, outData{0}, outClose{0}, inOpen{0}, inData{0}, inClose{0};
  std::shared_ptr<std::atomic<int>> lateHooks = std::make_shared<std::atomic<int>>(0);
  bool Destroying() const { return (GetState() & Destructing) != 0; }

 protected:
  int Count(std::atomic<int>& n) {
    // A hook already under way when the teardown begins may finish; none may start after it.
    if (Destroying()) ++*lateHooks;
    ++n;
    return 0;
  }
  int ThOutputOpen(ThreadMessage*) override { return Count(outOpen); }
  int ThOutputProcess(ThreadMessage*) override { return Count(outData); }
  int ThOutputClose(ThreadMessage*) override { return Count(outClose); }
  int ThInputOpen(ThreadMessage*) override { return Count(inOpen); }
  int ThInputProcess(ThreadMessage*) override { return Count(inData); }
  int ThInputClose(ThreadMessage*) override { return Count(inClose); }
};

// Counts the resets of the output devices an engine opens; everything else goes to the
// simulated device below.
class CountingOut : public media::WaveOutDevice {
 public:
  CountingOut(std::unique_ptr<media::WaveOutDevice> inner, std::shared_ptr<std::atomic<int>> resets)
      : inner_(std::move(inner)), resets_(std::move(resets)) {}
  int Id() const override { return inner_->Id(); }
  int Open(const media::WaveFormat& f, media::WaveNoticeHandler h) override { return inner_->Open(f, std::move(h)); }
  int Prepare(media::WaveBuffer& b) override { return inner_->Prepare(b); }
  int Unprepare(media::WaveBuffer& b) override { return inner_->Unprepare(b); }
  int Reset() override {
    ++*resets_;
    return inner_->Reset();
  }
  int Close() override { return inner_->Close(); }
  const media::WaveFormat& Format() const override { return inner_->Format(); }
  int Write(media::WaveBuffer& b) override { return inner_->Write(b); }
  int Pause() override { return inner_->Pause(); }
  int Restart() override { return inner_->Restart(); }

 private:
  std::unique_ptr<media::WaveOutDevice> inner_;
  std::shared_ptr<std::atomic<int>> resets_;
};

class SoundCardTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    editortest::EnsureApplication();
  }
  void TearDown() override {
    for (auto& card : cards_) editortest::DestroyAdvancing(std::move(card), *clock_);
  }
  // An engine the fixture destroys at the end; the test may destroy it earlier through the pointer.
  CountingCard* Make() {
    cards_.push_back(wavesmith::MakeEngine<CountingCard>());
    return cards_.back().get();
  }
  wavesmith::EnginePtr<CountingCard> Take(CountingCard* card) {
    for (auto& c : cards_)
      if (c.get() == card) return std::move(c);
    return nullptr;
  }

  vcl::ScopedVirtualClock clock_{0};
  media::ScopedSimulatedOutput out_{true};
  media::ScopedSimulatedInput in_{media::ToneSignal(440)};
  const WaveFormat format_ = WaveFormat::Working();
  std::vector<wavesmith::EnginePtr<CountingCard>> cards_;
};

// Destroys on another thread; true when the destructor returned without time moving.
bool DestroyedAtOnce(wavesmith::EnginePtr<qzSoundCard> card) {
  auto done = std::async(std::launch::async, [&] { card.reset(); });
  return done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

}  // namespace

TEST(SoundCardState, StateTextNamesTheSetBitsInTableOrder) {
  struct Case {
    uint32_t state;
    const char* text;
  } cases[] = {
      {0, ""},
      {0x005, " | InitializedPlay | OpenedPlay"},
      {0x240, " | Paused | Destructing"},
      {0x3FF,
       " | InitializedPlay | InitializedRecord | OpenedPlay | OpenedRecord | Playing | Recording | Paused"
       " | DonePlay | DoneRecord | Destructing"},
  };
  for (const auto& c : cases) EXPECT_EQ(qzSoundCard::StateText(c.state), c.text) << c.state;
}

TEST_F(SoundCardTest, EveryStateChangeIsTraced) {
  auto card = Make();
  testing::internal::CaptureStdout();
  card->SetupOutput(format_, 2);
  ASSERT_TRUE(Await([&] { return card->outOpen == 1; }));
  card->SetState(qzSoundCard::DonePlay);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("SetupOutput()\n"), std::string::npos) << out;
  // The device's open notice sets Playing on the sound thread, beside the caller's own changes:
  // the changes of the two threads may come in either order, and each line shows the state its own
  // change left.
  std::vector<std::set<std::string>> states;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("New State: ", 0) != 0) continue;
    std::set<std::string> names;
    std::istringstream parts(line.substr(11));
    for (std::string part; std::getline(parts, part, '|');) {
      part.erase(0, part.find_first_not_of(' '));
      part.erase(part.find_last_not_of(' ') + 1);
      if (!part.empty()) names.insert(part);
    }
    states.push_back(names);
  }
  ASSERT_EQ(states.size(), 4u) << out;
  EXPECT_EQ(states.front().size(), 1u) << out;
  for (const char* name : {"OpenedPlay", "InitializedPlay", "Playing"})
    EXPECT_TRUE(states[0].count(name) || states[1].count(name) || states[2].count(name)) << name << " in:\n" << out;
  EXPECT_EQ(states.back(), (std::set<std::string>{"InitializedPlay", "OpenedPlay", "Playing", "DonePlay"})) << out;
}

TEST_F(SoundCardTest, ASecondSetupKeepsTheDeviceOpenAndMakesFreshZeroBuffers) {
  auto card = Make();
  EXPECT_EQ(card->SetupOutput(format_, 4), 0);
  ASSERT_EQ(card->Device(IOOutput).buffers.size(), 4u);
  EXPECT_EQ(card->Device(IOOutput).buffers[0]->data.size(), 1280u);
  const media::WaveDevice* device = card->Device(IOOutput).handle.get();
  for (auto& b : card->Device(IOOutput).buffers) std::fill(b->data.begin(), b->data.end(), char(7));

  EXPECT_EQ(card->SetupOutput(format_, 3), 0);
  EXPECT_EQ(card->Device(IOOutput).handle.get(), device);
  EXPECT_TRUE(card->GetState() & qzSoundCard::OpenedPlay);
  ASSERT_EQ(card->Device(IOOutput).buffers.size(), 3u);
  for (auto& b : card->Device(IOOutput).buffers) {
    EXPECT_TRUE(b->prepared);
    EXPECT_EQ(std::count(b->data.begin(), b->data.end(), 0), 1280);
  }
  EXPECT_EQ(out_->Sessions().size(), 1u);
}

TEST_F(SoundCardTest, CountZeroGivesNoBufferMessages) {
  auto card = Make();
  card->Setup(IOBoth, format_, 0);
  card->Start(IOBoth);
  ASSERT_TRUE(Await([&] { return card->outOpen == 1 && card->inOpen == 1; }));
  clock_->Advance(500);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(card->outData, 0);
  EXPECT_EQ(card->inData, 0);
  EXPECT_TRUE(card->Device(IOInput).buffers.empty());
}

TEST_F(SoundCardTest, AStopResetsOnceDrainsAndTheNextStartReArms) {
  auto resets = std::make_shared<std::atomic<int>>(0);
  auto sim = out_.operator->();
  media::SetWaveOutDeviceFactory([sim, resets] { return std::make_unique<CountingOut>(sim->CreateDevice(), resets); });
  auto card = Make();
  card->SetupOutput(format_, 8);
  card->StartOutput();
  ASSERT_TRUE(Drive(*clock_, [&] { return card->outData >= 3; }));
  EXPECT_TRUE(card->IsPlaying());

  card->StopOutput();
  card->StopOutput();
  EXPECT_EQ(*resets, 1);
  ASSERT_TRUE(Await([&] { return !card->IsPlaying() && card->outClose >= 1; }));
  EXPECT_EQ(card->outClose, 1);
  const int processed = card->outData;
  clock_->Advance(500);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(card->outData, processed);  // nothing was handed back
  EXPECT_EQ(card->outClose, 1);

  // The next start sets Playing with its first returned buffer, not at once.
  card->StartOutput();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(card->IsPlaying());
  EXPECT_EQ(card->outOpen, 1);
  ASSERT_TRUE(Drive(*clock_, [&] { return card->outOpen >= 2; }));
  EXPECT_TRUE(card->IsPlaying());
  EXPECT_EQ(card->outOpen, 2);
  card->StopOutput();
  EXPECT_EQ(*resets, 2);
  ASSERT_TRUE(Await([&] { return !card->IsPlaying() && card->outClose >= 2; }));
  EXPECT_EQ(card->outClose, 2);
}

TEST_F(SoundCardTest, PauseWithoutAnOutputDeviceFails) {
  auto card = Make();
  EXPECT_EQ(card->Pause(), media::kWaveInvalidHandle);
  EXPECT_FALSE(card->IsPaused());
  EXPECT_EQ(card->Resume(), media::kWaveInvalidHandle);
}

TEST_F(SoundCardTest, AnOpenFailureIsTracedAndNothingPlays) {
  out_->Faults().Fail(media::WaveCall::Open, media::kWaveBadDevice);
  auto card = Make();
  testing::internal::CaptureStdout();
  card->SetupOutput(format_, 2);
  card->StartOutput();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("SetupOutput() - waveOutOpen() = 2\n"), std::string::npos) << out;
  EXPECT_FALSE(card->GetState() & qzSoundCard::OpenedPlay);
  clock_->Advance(200);
  EXPECT_EQ(card->outData, 0);
}

TEST_F(SoundCardTest, DestroyingAPlayingEngineReturnsEarlyWithoutTheDerivedHooks) {
  auto card = Make();
  auto late = card->lateHooks;
  card->Setup(IOBoth, format_, 8);
  card->Start(IOBoth);
  ASSERT_TRUE(Drive(*clock_, [&] { return card->outData >= 2 && card->inData >= 2; }));
  const uint64_t before = clock_->TickMs();
  EXPECT_TRUE(DestroyedAtOnce(Take(card)));
  EXPECT_EQ(clock_->TickMs(), before);
  EXPECT_EQ(*late, 0);
}

TEST_F(SoundCardTest, DestroyingAnEngineThatNeverOpenedADeviceReturnsAtOnce) {
  EXPECT_TRUE(DestroyedAtOnce(wavesmith::MakeEngine<CountingCard>()));
  EXPECT_EQ(clock_->TickMs(), 0u);
}

TEST_F(SoundCardTest, TwoEnginesRunSideBySideAndOnesEndDoesNotEndTheOthersWait) {
  auto a = Make();
  auto b = Make();
  a->Setup(IOOutput, format_, 8);
  b->Setup(IOOutput, format_, 8);
  a->Start(IOOutput);
  b->Start(IOOutput);
  ASSERT_TRUE(Drive(*clock_, [&] { return a->outData >= 3 && b->outData >= 3; }));
  EXPECT_EQ(out_->Sessions().size(), 2u);

  // B idle with its device open: its destructor waits its full second for a loop that only ends
  // when the device closes.
  b->Stop(IOOutput);
  ASSERT_TRUE(Await([&] { return !b->IsPlaying(); }));
  auto bOwned = Take(b);
  auto bGone = std::async(std::launch::async, [&] { bOwned.reset(); });
  ASSERT_TRUE(Await([&] { return b->Destroying(); }));

  // A ends meanwhile; its loop's end is its own.
  EXPECT_TRUE(DestroyedAtOnce(Take(a)));
  EXPECT_EQ(bGone.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  clock_->Advance(999);
  EXPECT_EQ(bGone.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  clock_->Advance(1);
  EXPECT_EQ(bGone.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}
