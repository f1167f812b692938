// The player on the ALSA test device, read back from its output file: the side mask, gap
// skipping, seeking, the steering commands a .zov refuses, stopping, unusable files and
// devices, the header events, and a stop asked for on the output thread itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/PLAY/PlayModule.h"
#include "core/PLAY/Player.h"
#include "core/PLAY/PlaybackFixture.h"
#include "support/HeldWriteOut.h"

namespace playtest {
namespace {

using qzcore::PLAY_SeekPlayback;
using qzcore::PLAY_SelectPlayside;
using qzcore::PLAY_SkipGap;
using qzcore::PLAY_StartPlayback;
using qzcore::PLAY_StopPlayback;

// The silence packet of connection type 1, n times.
std::vector<std::vector<uint8_t>> SilentSteps(int n) { return std::vector<std::vector<uint8_t>>(size_t(n), qzcore::SilencePacket(1)); }
// Returns a copy of a with b's packets appended, used to build step sequences such as voice,
// silence, voice.
std::vector<std::vector<uint8_t>> Join(std::vector<std::vector<uint8_t>> a, const std::vector<std::vector<uint8_t>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class PlayerTest : public PlaybackTest {
 protected:
  // Playback is stopped before the fixture resets the device and callbacks, so a failed assertion
  // does not leave a player running into the next test.
  void TearDown() override {
    PLAY_StopPlayback();
    PlaybackTest::TearDown();
  }
  // Power of a tone over the played blocks [from, to) (block 0 is the first of Start's silence).
  double PowerIn(const Samples& s, size_t from, size_t to, double hz) {
    // A block is 320 samples, 20 ms at 16 kHz. For example, blocks 12 to 58 span 46 blocks
    // starting at sample 3840, and the range is cut to what was actually played.
    to = std::min(to, s.size() / 320);
    if (from >= to) return 0;
    return Power(s.data() + from * 320, (to - from) * 320, hz);
  }
};

TEST_F(PlayerTest, TheSideMaskChoosesWhichVoicesAreMixed) {
  // Side 0 carries 440 Hz and side 1 carries 880 Hz, each as 50 steps of 20 ms.
  const auto path = WriteZoa("call.zoa", Encode(Tone(440, 1000)), Encode(Tone(880, 1000)));
  struct Row {
    int mask;
    bool local, remote;
  } rows[] = {{1, true, false}, {2, false, true}, {3, true, true}, {-1, true, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mask);
    std::filesystem::remove(out_);
    Journal::Get().Clear();
    PLAY_StartPlayback(Wide(path).c_str());
    PLAY_SelectPlayside(r.mask);
    ASSERT_TRUE(RunToEnd());
    const Samples s = Played();
    // Start's eight silent buffers, then every step of the file: the buffers queued at the end
    // play out.
    ASSERT_EQ(s.size() / 320, 8u + 50u);
    // Exactly zero is expected: Start's first eight blocks are pure silence, not quiet audio.
    EXPECT_EQ(PowerIn(s, 0, 8, 440) + PowerIn(s, 0, 8, 880), 0.0);
    const double local = PowerIn(s, 12, 58, 440), remote = PowerIn(s, 12, 58, 880);
    const double full = Power(Tone(440, 1000).data(), 16000, 440);
    // A side counts as mixed in when its tone keeps more than a quarter of the power of the
    // full-scale tone alone.
    EXPECT_EQ(local > full / 4, r.local) << local << " of " << full;
    EXPECT_EQ(remote > full / 4, r.remote) << remote << " of " << full;
    // The last progress value is 1000, which is 50 steps times 20 ms.
    EXPECT_EQ(Journal::Get().Progress().back(), 1000);
    PLAY_StopPlayback();
  }
}

TEST_F(PlayerTest, GapSkippingPlaysTwentyFiveSilentStepsAndSkipsTheRestOfTheRun) {
  const auto voice = Encode(Tone(440, 200));
  // The 200 ms tone is 10 steps, so the file is 60 steps of 20 ms, ending at 1200 ms.
  const auto steps = Join(Join(voice, SilentSteps(40)), voice);  // 10 + 40 + 10 steps
  const auto path = WriteZoa("gap.zoa", steps, steps);
  struct Row {
    const char* name;
    int skipGap, mask;
    size_t blocks;      // played after Start's eight
    int lastProgress;
  } rows[] = {
      {"gaps skipped", 1, -1, 10 + 25 + 10, 1200},
      {"gaps kept", 0, -1, 60, 1200},
      {"no side: every step silent, the file ends after 25", 1, 0, 25, 500},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove(out_);
    Journal::Get().Clear();
    PLAY_StartPlayback(Wide(path).c_str());
    PLAY_SkipGap(r.skipGap);
    PLAY_SelectPlayside(r.mask);
    ASSERT_TRUE(RunToEnd());
    const Samples s = Played();
    ASSERT_EQ(s.size() / 320, 8 + r.blocks);
    const std::vector<int> progress = Journal::Get().Progress();
    // One progress event is expected per played block after Start's eight.
    ASSERT_EQ(progress.size(), r.blocks);
    EXPECT_EQ(progress.back(), r.lastProgress);
    if (r.skipGap && r.mask == -1) {
      // Position 200 (voice) .. 700 (25 silent steps played), then 15 skipped steps and a
      // voiced one: the position has moved 800 ms over the 40 silent steps.
      const auto jump = std::adjacent_find(progress.begin(), progress.end(), [](int a, int b) { return b - a != 20; });
      ASSERT_NE(jump, progress.end());
      EXPECT_EQ(*jump, 700);
      EXPECT_EQ(*(jump + 1), 1020);
      // Blocks 43 to 53 hold the second voice run, and blocks 20 to 43 hold played silence, so the
      // voice must carry far more 440 Hz power.
      EXPECT_GT(PowerIn(s, 8 + 35, 8 + 45, 440), 10 * PowerIn(s, 8 + 12, 8 + 35, 440));
    }
    if (r.mask == 0) {
      // With no side selected, every played sample must be exactly zero.
      EXPECT_EQ(std::count(s.begin(), s.end(), 0), std::ptrdiff_t(s.size()));
    }
    PLAY_StopPlayback();
  }
}

TEST_F(PlayerTest, ASeekLandsOnItsTwentyMillisecondStepAndOnePastTheEndIsIgnored) {
  const auto steps = Encode(Tone(440, 1200));  // 60 steps, 1200 ms
  const auto path = WriteZoa("seek.zoa", steps, steps);
  struct Row {
    int ms;
    int firstProgress;
    size_t blocks;
  } rows[] = {{1010, 1020, 10}, {1000, 1020, 10}, {19, 20, 60}, {5000, 20, 60}, {-40, 20, 60}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ms);
    std::filesystem::remove(out_);
    Journal::Get().Clear();
    PLAY_StartPlayback(Wide(path).c_str());
    PLAY_SeekPlayback(r.ms);
    ASSERT_TRUE(RunToEnd());
    const std::vector<int> progress = Journal::Get().Progress();
    ASSERT_EQ(progress.size(), r.blocks);
    EXPECT_EQ(progress.front(), r.firstProgress);
    EXPECT_EQ(Played().size() / 320, 8 + r.blocks);
    PLAY_StopPlayback();
  }
}

TEST_F(PlayerTest, SteeringAZovIsRefusedAndChangesNothing) {
  qzcore::ZovHeader h;
  h.comment = "answer";
  const auto path = WriteZov("voice.zov", Encode(Tone(440, 400)), h);
  PLAY_StartPlayback(Wide(path).c_str());
  // A .zov is expected to refuse both side selection and gap skipping.
  PLAY_SelectPlayside(2);
  PLAY_SkipGap(0);
  const auto refused = Journal::Get().PlayInfo(CB_PLAY_ERROR);
  // Each refused command raises its own CB_PLAY_ERROR, carrying the code, the text and the file
  // name.
  ASSERT_EQ(refused.size(), 2u);
  for (const Event& e : refused) {
    EXPECT_EQ(e.Int("errnum"), CB_PLAY_ERR_NOTAPPLICABLE);
    EXPECT_EQ(e.text.at("text"), "Command not applicable to the file format being used, or not playing anything.");
    EXPECT_EQ(e.text.at("filename"), path.string());
  }
  ASSERT_TRUE(RunToEnd());
  const Samples s = Played();
  // 400 ms is 20 blocks after the eight. The 440 Hz tone still sounds, so the refused mask of 2
  // changed nothing.
  ASSERT_EQ(s.size() / 320, 8u + 20u);
  EXPECT_GT(Power(s.data() + 12 * 320, 16 * 320, 440), Power(Tone(440, 400).data(), 6400, 440) / 4);
}

TEST_F(PlayerTest, AModuleWithoutAFileRefusesEachCommandWithItsError) {
  qzcore::PlayModule m;
  struct Row {
    const char* name;
    std::function<int()> call;
    int errnum;
    const char* text;
  } rows[] = {
      {"seek", [&] { return m.Seek(100); }, CB_PLAY_ERR_NOTPLAYING, "Not playing anything."},
      {"side", [&] { return m.SelectPlayside(1); }, CB_PLAY_ERR_NOTAPPLICABLE,
       "Command not applicable to the file format being used, or not playing anything."},
      {"gap", [&] { return m.SkipGap(1); }, CB_PLAY_ERR_NOTAPPLICABLE,
       "Command not applicable to the file format being used, or not playing anything."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Journal::Get().Clear();
    // Every command on a module with no file returns 1. Seek reports NOTPLAYING, while side and
    // gap report NOTAPPLICABLE.
    EXPECT_EQ(r.call(), 1);
    const auto e = Journal::Get().PlayInfo(CB_PLAY_ERROR);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].Int("errnum"), r.errnum);
    EXPECT_EQ(e[0].text.at("text"), r.text);
  }
}

TEST_F(PlayerTest, StoppingEndsTheOutputWithFinishedAndNoFurtherProgress) {
  const auto steps = Encode(Tone(440, 2000));
  const auto path = WriteZoa("long.zoa", steps, steps);
  PLAY_StartPlayback(Wide(path).c_str());
  // Playback runs until 10 progress events have arrived, well before the 100 steps of the file
  // end.
  ASSERT_TRUE(RunUntil([] { return Journal::Get().Progress().size() >= 10; }));
  PLAY_StopPlayback();
  ASSERT_EQ(Journal::Get().PlayInfo(CB_PLAY_STARTED).size(), 1u);
  ASSERT_EQ(Journal::Get().PlayInfo(CB_PLAY_FINISHED).size(), 1u);
  const size_t progress = Journal::Get().Progress().size();
  clock_->Advance(1000);
  // A false result means no event arrived within 100 ms of real time, even though virtual time
  // moved on by a second.
  EXPECT_FALSE(Journal::Get().WaitBeyond(Journal::Get().Size(), 100));
  EXPECT_EQ(Journal::Get().Progress().size(), progress);
  // Fewer than 108 blocks were played, so the stop cut the 100-step file short.
  EXPECT_LT(Played().size() / 320, 8u + 100u);
}

TEST_F(PlayerTest, AStopAsTheOutputThreadWritesABufferAgainEndsWithoutWaitingForItToPlay) {
  using Gate = testsupport::WriteGate;
  testsupport::ScopedHeldWriteOut held;
  const auto steps = Encode(Tone(440, 2000));
  PLAY_StartPlayback(Wide(WriteZoa("long.zoa", steps, steps)).c_str());
  ASSERT_TRUE(RunUntil([] { return Journal::Get().Progress().size() >= 3; }));
  // The gate is armed, then virtual time advances until the gate reports the output thread inside
  // a write.
  held.Gate().Set(&Gate::armed);
  ASSERT_TRUE(RunUntil([&] { return held.Gate().Is(&Gate::writing); }));

  // Time stands still from here: a buffer left with the device after its reset would never play
  // out, and the stop would wait for it.
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    held.Gate().Set(&Gate::stopBegun);
    PLAY_StopPlayback();
    stopped = true;
  });
  bool ended = false;
  // This waits up to 1000 × 10 ms of real time with virtual time frozen. ended records whether the
  // stop returned without the clock moving.
  for (int i = 0; i < 1000 && !(ended = stopped.load()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Released by moving time, so that a failure ends too.
  for (int i = 0; i < 500 && !stopped; ++i) RunUntil([&] { return stopped.load(); }, 1);
  stopper.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(Journal::Get().PlayInfo(CB_PLAY_FINISHED).size(), 1u);
}

TEST_F(PlayerTest, AFileTheReaderCannotUseRaisesUnrecognizedFormatAndPlaysNothing) {
  const auto packets = Encode(Tone(440, 200));
  // Builds a .zov header with only the sample rate, channel count and sample size changed.
  auto zov = [](uint32_t rate, uint16_t channels, uint16_t bits) {
    qzcore::ZovHeader h;
    h.speexRate = rate;
    h.channels = channels;
    h.bitsPerSample = bits;
    return h;
  };
  qzcore::ZoaHeader v2, type7;
  v2.version = 2;
  type7.connType = 7;
  struct Row {
    const char* name;
    std::filesystem::path path;
  } rows[] = {
      {"no recording", tmp_.path() / "text.zoa"},
      {"ZORV and another byte", tmp_.path() / "other.zov"},
      {"missing file", tmp_.path() / "missing.zov"},
      {".zov at 11025 Hz", WriteZov("r11025.zov", packets, zov(11025, 1, 16))},
      {".zov without channels", WriteZov("c0.zov", packets, zov(16000, 0, 16))},
      {".zov of 8-bit samples", WriteZov("b8.zov", packets, zov(16000, 1, 8))},
      // More channels than a sound device plays: the output's buffers grow with the count.
      {".zov of 3 channels", WriteZov("c3.zov", packets, zov(16000, 3, 16))},
      {".zov of 65535 channels", WriteZov("c65535.zov", packets, zov(32000, 65535, 16))},
      {".zoa version 2", WriteZoa("v2.zoa", packets, packets, v2)},
      {".zoa connection type 7", WriteZoa("t7.zoa", packets, packets, type7)},
      {".zov cut inside its header", tmp_.path() / "cut.zov"},
      {".zoa cut inside its header", tmp_.path() / "cut.zoa"},
  };
  // These fill in the first two rows' files: plain text, and bytes that begin like a .zov but
  // differ at the fifth byte.
  testsupport::WriteFileBytes(rows[0].path, "hello, this is no recording");
  testsupport::WriteFileBytes(rows[1].path, "ZORVX and more bytes");
  const std::string zovHeader = testsupport::ReadFileBytes(WriteZov("whole.zov", {}, zov(16000, 1, 16)));
  // The .zov header is cut 3 bytes short, and the .zoa is cut one byte short of its header size.
  testsupport::WriteFileBytes(tmp_.path() / "cut.zov", zovHeader.substr(0, zovHeader.size() - 3));
  const std::string zoa = testsupport::ReadFileBytes(WriteZoa("whole.zoa", packets, packets));
  testsupport::WriteFileBytes(tmp_.path() / "cut.zoa", zoa.substr(0, qzcore::kZoaHeaderSize - 1));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Journal::Get().Clear();
    // Start returns 0 even for an unusable file; the failure arrives only as one CB_PLAY_ERROR
    // with the FORMAT code.
    EXPECT_EQ(PLAY_StartPlayback(Wide(r.path).c_str()), 0);
    // Three steps give an output thread time to raise any stray events, which would push the count
    // above one.
    RunUntil([] { return false; }, 3);
    const auto events = Journal::Get().Events();
    EXPECT_EQ(events.size(), 1u);
    if (events.empty()) continue;
    EXPECT_EQ(events[0].Int("id"), CB_PLAY_ERROR);
    EXPECT_EQ(events[0].Int("errnum"), CB_PLAY_ERR_FORMAT);
    EXPECT_EQ(events[0].text.at("text"), "Unrecognized file format.");
    EXPECT_EQ(events[0].text.at("filename"), r.path.string());
    EXPECT_TRUE(Played().empty());
  }
}

// Mono and stereo are what a sound device plays: both open the device and play to the end.
TEST_F(PlayerTest, AZovOfOneOrTwoChannelsPlaysToItsEnd) {
  const auto packets = Encode(Tone(440, 200));
  // Each channel count gets its own file, and exactly one CB_PLAY_ZOV event reports that count.
  for (uint16_t channels : {1, 2}) {
    SCOPED_TRACE(channels);
    Journal::Get().Clear();
    qzcore::ZovHeader h;
    h.channels = channels;
    const auto path = WriteZov("c" + std::to_string(channels) + ".zov", packets, h);
    ASSERT_EQ(PLAY_StartPlayback(Wide(path).c_str()), 0);
    ASSERT_TRUE(RunToEnd());
    const auto opened = Journal::Get().PlayInfo(CB_PLAY_ZOV);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].Int("channels"), channels);
    EXPECT_EQ(Journal::Get().PlayInfo(CB_PLAY_STARTED).size(), 1u);
    EXPECT_TRUE(Journal::Get().PlayInfo(CB_PLAY_ERROR).empty());
    PLAY_StopPlayback();
  }
}

TEST_F(PlayerTest, TheHeaderEventsCarryTheRecordingsValues) {
  qzcore::ZovHeader zh;
  zh.comment = "Mondja utánam";
  const auto zov = WriteZov("answer.zov", Encode(Tone(440, 300)), zh);
  PLAY_StartPlayback(Wide(zov).c_str());
  // The header event is read straight after Start without moving time, so it must already have
  // been raised before Start returns.
  auto e3 = Journal::Get().PlayInfo(CB_PLAY_ZOV);
  ASSERT_EQ(e3.size(), 1u);
  EXPECT_EQ(e3[0].text.at("filename"), zov.string());
  // 300 ms is 15 packets of 20 ms, and each encoded packet here is 70 bytes, so 1050 bytes.
  EXPECT_EQ(e3[0].Int("sizeinbytes"), 15 * 70);
  EXPECT_EQ(e3[0].Int("sizeinmsec"), 300);
  EXPECT_EQ(e3[0].Int("samplerate"), 16000);
  EXPECT_EQ(e3[0].Int("bitrate"), 16);
  EXPECT_EQ(e3[0].Int("channels"), 1);
  EXPECT_EQ(e3[0].text.at("comment"), zh.comment);
  PLAY_StopPlayback();
  Journal::Get().Clear();

  qzcore::ZoaHeader ah;
  ah.date = "2009.03.05. 14:07";
  ah.localId = 1234;
  ah.localNick = "Kovács Anna";
  ah.remoteId = 98765;
  ah.remoteNick = "teacher";
  const auto steps = Encode(Tone(440, 500));
  const auto zoa = WriteZoa("call.zoa", steps, steps, ah);
  PLAY_StartPlayback(Wide(zoa).c_str());
  auto e4 = Journal::Get().PlayInfo(CB_PLAY_ZOA);
  ASSERT_EQ(e4.size(), 1u);
  // A .zoa step holds one packet per side, so 25 steps take 25 × 140 bytes and report 2 channels.
  const std::map<std::string, int> nums = {{"sizeinbytes", 25 * 140}, {"sizeinmsec", 500}, {"samplerate", 16000},
                                           {"bitrate", 16}, {"channels", 2}, {"conntype", 1},
                                           {"localid", 1234}, {"remoteid", 98765}};
  for (const auto& [k, v] : nums) EXPECT_EQ(e4[0].Int(k), v) << k;
  EXPECT_EQ(e4[0].text.at("dateofrecord"), ah.date);
  EXPECT_EQ(e4[0].text.at("localnick"), ah.localNick);
  EXPECT_EQ(e4[0].text.at("remotenick"), ah.remoteNick);
  ASSERT_TRUE(RunToEnd());
  // The header events come on the caller's thread, the output's events on the output thread.
  const auto me = std::this_thread::get_id();
  EXPECT_EQ(e3[0].thread, me);
  EXPECT_EQ(e4[0].thread, me);
  // Only progress, STARTED and FINISHED events are required to come from another thread than the
  // test's.
  for (const Event& e : Journal::Get().Events()) {
    if (e.slot == CB_PROGRESS || e.Int("id") == CB_PLAY_STARTED || e.Int("id") == CB_PLAY_FINISHED) {
      EXPECT_NE(e.thread, me);
    }
  }
  EXPECT_EQ(Journal::Get().PlayInfo(CB_PLAY_STARTED).size(), 1u);
  EXPECT_EQ(Journal::Get().PlayInfo(CB_PLAY_FINISHED).size(), 1u);
}

TEST_F(PlayerTest, AWaveDeviceThatCannotBeOpenedRaisesSystemErrorAndStopsThePlayer) {
  // The nonexistent device name makes opening the output fail, which must raise SYSTEM and leave
  // no file loaded.
  media::SetAlsaDeviceName("zorvnosuchdevice");
  const auto steps = Encode(Tone(440, 200));
  const auto path = WriteZoa("call.zoa", steps, steps);
  PLAY_StartPlayback(Wide(path).c_str());
  const auto errors = Journal::Get().PlayInfo(CB_PLAY_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Int("errnum"), CB_PLAY_ERR_SYSTEM);
  EXPECT_EQ(errors[0].text.at("text"), "System Error.");
  // The player holds no file any more: a seek is refused.
  PLAY_SeekPlayback(100);
  // The refused seek adds the second error, and STARTED is never raised.
  EXPECT_EQ(Journal::Get().PlayInfo(CB_PLAY_ERROR).size(), 2u);
  EXPECT_TRUE(Journal::Get().PlayInfo(CB_PLAY_STARTED).empty());
}

// This runs on the output thread when STARTED is raised, so the stop it requests comes from the
// output thread itself.
int32_t StopOnStarted(CoreParamList* l) {
  Journal::Get().Add(CB_PLAYINFO, l);
  const CoreParam* id = qzcore::FindParam(l, "id");
  if (id && id->value == CB_PLAY_STARTED) PLAY_StopPlayback();
  return 0;
}

std::atomic<int32_t> restartResult{-1};
std::u16string restartPath;
// This keeps the result of a start requested from the output thread, so the test can check it
// after playback ends.
int32_t StartOnStarted(CoreParamList* l) {
  Journal::Get().Add(CB_PLAYINFO, l);
  const CoreParam* id = qzcore::FindParam(l, "id");
  if (id && id->value == CB_PLAY_STARTED) restartResult = PLAY_StartPlayback(restartPath.c_str());
  return 0;
}

TEST_F(PlayerTest, AStopOrStartFromACallbackOnTheOutputThreadIsRefusedAndPlaybackGoesOn) {
  const auto steps = Encode(Tone(440, 300));
  const auto path = WriteZoa("call.zoa", steps, steps);
  restartPath = Wide(path);
  const struct {
    const char* name;
    CoreCallback callback;
    const char* log;
  } rows[] = {
      {"stop", &StopOnStarted, "main::PLAY_StopPlayback() - refused"},
      // No player is made and no event follows: the result says so.
      {"start", &StartOnStarted, "main::PLAY_StartPlayback() - refused"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Journal::Get().Clear();
    // The row's callback replaces OnPlayInfo for CB_PLAYINFO, and it still records every event in
    // the journal.
    qzcore::AddCallback(CB_PLAYINFO, r.callback);
    ASSERT_EQ(PLAY_StartPlayback(Wide(path).c_str()), 0);
    ASSERT_TRUE(RunToEnd());
    // 300 ms gives 15 progress events: the refused stop or start did not cut playback short or
    // start a second one.
    EXPECT_EQ(Journal::Get().Progress().size(), 15u);
    EXPECT_EQ(Journal::Get().PlayInfo(CB_PLAY_STARTED).size(), 1u);
    EXPECT_NE(LogText().find(r.log), std::string::npos);
    PLAY_StopPlayback();
  }
  // Only the start row sets this value; the refused start is expected to return 1.
  EXPECT_EQ(restartResult.load(), 1);
}

}  // namespace
}  // namespace playtest
