// The sound output layer: the simulated device in virtual time, the media player over mpg123, the
// built-in sounds, and the ALSA back end through ALSA's own file plugin.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/media/MediaPlayer.h"
#include "platform/media/Sounds.h"
#include "platform/media/Wave.h"
#include "platform/media/WaveOut.h"
#include "platform/vcl/Clock.h"
#include "support/ClockDriving.h"
#include "support/TempDir.h"

namespace {

using media::WaveFormat;

// n = samplesPerSec * ms / 1000 frames, each channel getting the same sample with peak 6000,
// interleaved 16-bit little-endian. For example, 16000 Hz mono for 1000 ms is 16000 frames, or
// 32000 bytes.
std::string Tone(const WaveFormat& f, int ms, double hz = 440) {
  std::string pcm;
  const int n = f.samplesPerSec * ms / 1000;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < f.channels; ++c) {
      const auto v = int16_t(std::lround(6000 * std::sin(2 * M_PI * hz * i / f.samplesPerSec)));
      pcm.push_back(char(v & 0xFF));
      pcm.push_back(char((v >> 8) & 0xFF));
    }
  return pcm;
}

// Moves virtual time on whenever someone sleeps on it.
class ClockDriver {
 public:
  // The thread polls every 100 µs. When SleeperGate reports a thread sleeping on the clock, it
  // advances 10 ms and then waits 1 ms of real time, so the woken thread runs before the next
  // step.
  explicit ClockDriver(vcl::VirtualClock& c) : thread_([this, &c] {
    testsupport::SleeperGate gate;
    while (!stop_) {
      if (gate.Sleepers(c) > 0) {
        c.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the woken thread runs first
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }) {}
  // Stops and joins the thread. A driver must be destroyed before the clock it drives.
  ~ClockDriver() {
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before thread_, so it is initialised before the thread starts reading it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class MediaTest : public testsupport::TempDirTest {
 protected:
  vcl::ScopedVirtualClock clock_;
};

TEST_F(MediaTest, SimulatedDeviceTakesTheSoundsDurationOnTheClockAndResetCutsIt) {
  const WaveFormat f{1, 16000, 16};
  const std::string pcm = Tone(f, 1000);
  media::ScopedSimulatedOutput sim;
  {
    auto out = media::CreateWaveOut();
    std::atomic<int> done{0};
    out->OnDone = [&](uint64_t) { ++done; };
    ASSERT_TRUE(out->Open(f));
    // Drain blocks until virtual time covers both halves, and only the driver moves that time.
    ClockDriver driver(*clock_);
    // OnDone fires once per Write, so done is 2 after Drain.
    out->Write(pcm.data(), pcm.size() / 2);
    out->Write(pcm.data() + pcm.size() / 2, pcm.size() / 2);
    out->Drain();
    EXPECT_EQ(done, 2);
    out->Close();
  }
  {
    // Nobody moves time: the first slice plays, then the reset cuts the rest.
    auto out = media::CreateWaveOut();
    ASSERT_TRUE(out->Open(f));
    out->Write(pcm.data(), pcm.size());
    // Waits up to about 2 s of real time until the device has put the first slice into the
    // session. Reset then cuts a session that holds some, but not all, of the tone.
    for (int i = 0; i < 2000 && sim->Sessions().back().pcm.empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    out->Reset();
    EXPECT_FALSE(out->Busy());
    out->Close();
  }
  const auto s = sim->Sessions();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].pcm, pcm);
  // The session's times are virtual milliseconds: a 1000 ms tone played as two halves back to
  // back.
  EXPECT_EQ(s[0].endMs - s[0].firstSamplesMs, 1000u);  // the two halves without a gap
  EXPECT_TRUE(s[0].closed);
  // The cut session must hold a proper prefix of the tone.
  EXPECT_LT(s[1].pcm.size(), pcm.size());
  EXPECT_EQ(pcm.compare(0, s[1].pcm.size(), s[1].pcm), 0);
}

// Two devices in turn, each drained. The WAV file must carry format f and both parts in order.
TEST_F(MediaTest, SimulatedDeviceWritesWhatPlayedIntoAWavFile) {
  const auto wav = tmp_.path() / "played.wav";
  const WaveFormat f{2, 22050, 16};
  const std::string a = Tone(f, 120, 300), b = Tone(f, 80, 600);
  media::ScopedSimulatedOutput sim(false, wav);
  for (const auto* part : {&a, &b}) {
    auto out = media::CreateWaveOut();
    ASSERT_TRUE(out->Open(f));
    out->Write(part->data(), part->size());
    out->Drain();
  }
  WaveFormat read;
  std::string pcm;
  ASSERT_TRUE(media::ParseWav(testsupport::ReadFileBytes(wav), read, pcm));
  EXPECT_EQ(read, f);
  EXPECT_EQ(pcm, a + b);
}

class PlayerTest : public MediaTest {
 protected:
  // An MP3 made by LAME from a tone, with its decoded samples.
  std::string MakeMp3(int ms) {
    // Encodes a tone of ms milliseconds at 32 kbit/s with the lame command, expects exit status 0,
    // and returns the MP3 path.
    const auto wav = tmp_.path() / "tone.wav", mp3 = tmp_.path() / "tone.mp3";
    testsupport::WriteFileBytes(wav, media::MakeWav({1, 16000, 16}, Tone({1, 16000, 16}, ms)));
    const std::string cmd = "lame --quiet -b 32 '" + wav.string() + "' '" + mp3.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return mp3.string();
  }
};

TEST_F(PlayerTest, PlaysAnMp3WholeWithWaitAndReportsItsDecodedLength) {
  media::ScopedSimulatedOutput sim;
  const std::string mp3 = MakeMp3(1500);
  WaveFormat f;
  std::string decoded, error;
  // Decodes the same file independently, to get the reference format and PCM.
  ASSERT_TRUE(media::DecodeMp3(testsupport::ReadFileBytes(mp3), f, decoded, error)) << error;
  EXPECT_EQ(f, (WaveFormat{1, 16000, 16}));

  media::TMediaPlayer player;
  EXPECT_EQ(player.Mode(), media::mpNotReady);
  player.FileName = mp3;
  ASSERT_TRUE(player.Open());
  EXPECT_EQ(player.Mode(), media::mpStopped);
  // Length comes from the decoded byte count. Encoder padding can push it up to 120 ms past the
  // 1500 ms tone.
  EXPECT_EQ(player.Length(), media::DurationMs(f, decoded.size()));
  EXPECT_NEAR(player.Length(), 1500, 120);  // the encoder's padding at most
  {
    ClockDriver driver(*clock_);
    const uint64_t start = clock_->TickMs();
    // Play(true) blocks until the sound has played, so it needs the driver to move virtual time.
    ASSERT_TRUE(player.Play(true));
    EXPECT_GE(clock_->TickMs() - start, uint64_t(player.Length()));
  }
  EXPECT_EQ(player.Mode(), media::mpStopped);
  ASSERT_EQ(sim->Sessions().size(), 1u);
  EXPECT_EQ(sim->Sessions()[0].pcm, decoded);

  // Without wait it plays on while time stands still; Stop cuts it, Close ends it.
  ASSERT_TRUE(player.Play(false));
  // Play(false) returns at once, and no clock advance follows.
  EXPECT_EQ(player.Mode(), media::mpPlaying);
  player.Stop();
  EXPECT_EQ(player.Mode(), media::mpStopped);
  player.Close();
  EXPECT_EQ(player.Mode(), media::mpNotReady);
  EXPECT_EQ(player.Length(), 0);
}

// Three inputs: junk bytes, a missing file and an empty path. For each, Open and Play fail, the
// mode stays mpNotReady, and exactly one log line is written.
TEST_F(PlayerTest, AFileTheDecoderRefusesPlaysNothingAndIsLogged) {
  media::ScopedSimulatedOutput sim;
  const auto junk = tmp_.path() / "junk.mp3";
  testsupport::WriteFileBytes(junk, std::string(3000, 'x') + "not an mp3 at all");
  const struct {
    std::string path;
  } cases[] = {{junk.string()}, {(tmp_.path() / "missing.mp3").string()}, {""}};
  for (const auto& c : cases) {
    std::vector<std::string> log;
    media::TMediaPlayer player;
    player.OnLog = [&](const std::string& line) { log.push_back(line); };
    player.FileName = c.path;
    EXPECT_FALSE(player.Open()) << c.path;
    EXPECT_FALSE(player.Play(true));
    EXPECT_EQ(player.Mode(), media::mpNotReady);
    EXPECT_EQ(log.size(), 1u) << c.path;
  }
  EXPECT_TRUE(sim->Sessions().empty());
}

// Position, Pause and seeking for a WAV and an MP3: the position follows the clock, Pause holds it,
// Play goes on from it, a seek moves it, and what the device plays from there is the sound's rest.
TEST_F(PlayerTest, PositionFollowsTheClockPauseHoldsItAndASeekMovesIt) {
  const WaveFormat stereo{2, 22050, 16};
  const auto wav = tmp_.path() / "tone.wav";
  testsupport::WriteFileBytes(wav, media::MakeWav(stereo, Tone(stereo, 1800, 330)));
  const std::string mp3 = MakeMp3(2000);
  for (const std::string& file : {wav.string(), mp3}) {
    SCOPED_TRACE(file);
    media::ScopedSimulatedOutput sim;
    WaveFormat f;
    std::string pcm, error;
    const std::string bytes = testsupport::ReadFileBytes(file);
    // Tries ParseWav first, so the MP3 falls through to DecodeMp3.
    ASSERT_TRUE(media::ParseWav(bytes, f, pcm) || media::DecodeMp3(bytes, f, pcm, error));
    media::TMediaPlayer player;
    player.FileName = file;
    ASSERT_TRUE(player.Open());
    EXPECT_EQ(player.Length(), media::DurationMs(f, pcm.size()));
    EXPECT_EQ(player.Position(), 0);

    // No driver here, so the position moves only with explicit advances: 300 ms, held at 300
    // through 500 ms of pause, then 500 after 200 ms more.
    ASSERT_TRUE(player.Play(false));
    clock_->Advance(300);
    EXPECT_EQ(player.Position(), 300);
    player.Pause();
    EXPECT_EQ(player.Mode(), media::mpPaused);
    clock_->Advance(500);
    EXPECT_EQ(player.Position(), 300);
    ASSERT_TRUE(player.Play(false));
    EXPECT_EQ(player.Mode(), media::mpPlaying);
    clock_->Advance(200);
    EXPECT_EQ(player.Position(), 500);

    // A seek leaves the player stopped at the new position.
    player.SetPosition(1200);
    EXPECT_EQ(player.Mode(), media::mpStopped);
    EXPECT_EQ(player.Position(), 1200);
    // PCM already in the first session before the seek. The test expects the next Play to continue
    // that same session.
    const size_t before = sim->Sessions().at(0).pcm.size();
    {
      ClockDriver driver(*clock_);
      const uint64_t start = clock_->TickMs();
      ASSERT_TRUE(player.Play(true));
      const uint64_t took = clock_->TickMs() - start;
      // Playing from 1200 ms must take at least the remaining length, and less than one second
      // more.
      EXPECT_GE(took, uint64_t(player.Length() - 1200));
      EXPECT_LT(took, uint64_t(player.Length() - 1200 + 1000));
    }
    EXPECT_EQ(player.Position(), player.Length());
    EXPECT_EQ(player.Mode(), media::mpStopped);
    const auto sessions = sim->Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    // Converts 1200 ms to a byte offset rounded down to a whole frame. For stereo 22050 Hz: 1200 *
    // 88200 / 1000 = 105840, a multiple of 4, so it stays 105840.
    const size_t from = size_t(1200) * size_t(f.BytesPerSec()) / 1000 / size_t(f.BlockAlign()) * size_t(f.BlockAlign());
    // What the device got after the seek must be exactly the sound from that offset on.
    EXPECT_TRUE(sessions[0].pcm.substr(before) == pcm.substr(from)) << "the seek did not move the device";

    // With waiting from the start: it returns after the whole length.
    player.SetPosition(0);
    {
      ClockDriver driver(*clock_);
      const uint64_t start = clock_->TickMs();
      ASSERT_TRUE(player.Play(true));
      EXPECT_GE(clock_->TickMs() - start, uint64_t(player.Length()));
    }
  }
}

// Letters A to Z. 1600 bytes are 800 samples of 16-bit mono at 16 kHz, which is 50 ms. A digit
// name has no built-in sound.
TEST_F(MediaTest, TheLetterSoundsArePcmMono16kAndNoneIsEmpty) {
  for (char c = 'A'; c <= 'Z'; ++c) {
    const std::string name = std::string("SOUND") + c;
    WaveFormat f;
    std::string pcm;
    ASSERT_TRUE(media::ParseWav(media::BuiltinSound(name), f, pcm)) << name;
    EXPECT_EQ(f, (WaveFormat{1, 16000, 16})) << name;
    EXPECT_GT(pcm.size(), 1600u) << name;  // at least 50 ms
  }
  EXPECT_TRUE(media::BuiltinSound("SOUND1").empty());
}

// A known name plays its sound and returns true. A name with a trailing space or a non-ASCII byte
// plays DefaultSound and returns false. Each call returns only after the sound's duration.
TEST_F(MediaTest, PlaySoundPlaysTheNamedSoundOrTheDefaultSoundAndReturnsWhenDone) {
  media::ScopedSimulatedOutput sim;
  ClockDriver driver(*clock_);
  const struct {
    const char* name;
    bool known;
    std::string_view wav;
  } cases[] = {{"SOUNDT", true, media::BuiltinSound("SOUNDT")},
               {"SOUND ", false, media::DefaultSound()},
               {"SOUND\xC9", false, media::DefaultSound()}};
  for (const auto& c : cases) {
    // Cleared per case, so each case sees exactly one session.
    sim->Clear();
    const uint64_t start = clock_->TickMs();
    EXPECT_EQ(media::PlaySound(c.name), c.known) << c.name;
    WaveFormat f;
    std::string pcm;
    ASSERT_TRUE(media::ParseWav(c.wav, f, pcm));
    ASSERT_EQ(sim->Sessions().size(), 1u);
    EXPECT_EQ(sim->Sessions()[0].pcm, pcm) << c.name;
    EXPECT_TRUE(sim->Sessions()[0].closed);
    EXPECT_GE(clock_->TickMs() - start, uint64_t(media::DurationMs(f, pcm.size())));
  }
}

// The config text defines zorvtest as a file plugin writing raw bytes over a null PCM. After Drain
// and Close, the file must equal the tone byte for byte, and an undefined name fails Open.
TEST_F(MediaTest, AlsaBackEndWritesThroughAFilePluginOverTheNullDevice) {
  const auto raw = tmp_.path() / "alsa.raw";
  const std::string config = "pcm.zorvtest { type file slave.pcm \"null\" file \"" + raw.string() +
                             "\" format \"raw\" }\npcm.null { type null }\n";
  const WaveFormat f{1, 16000, 16};
  const std::string pcm = Tone(f, 300);
  {
    auto out = media::CreateAlsaWaveOut("zorvtest", config);
    ASSERT_TRUE(out->Open(f));
    out->Write(pcm.data(), pcm.size());
    out->Drain();
    out->Close();
  }
  EXPECT_EQ(testsupport::ReadFileBytes(raw), pcm);
  EXPECT_FALSE(media::CreateAlsaWaveOut("no-such-device", config)->Open(f));
}

}  // namespace
