// The player on ALSA's own devices, in real time: the test's ~/.asoundrc routes the device
// setting to the null device under the file plugin, so a playback lands in a file and a recording
// reads a prepared one. The real back end's code path runs without a sound card.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/EngineSupport.h"
#include "editor/qzPlayer.h"
#include "platform/media/Mixer.h"
#include "platform/media/WaveDevice.h"
#include "support/TempDir.h"

using editortest::Await;
using wavesmith::IOInput;
using wavesmith::qzPlayer;
using wavesmith::WaveFormat;

namespace {

std::vector<short> Tone(int count, double hz, int peak) {
  std::vector<short> s(count);
  for (int i = 0; i < count; ++i) s[i] = static_cast<short>(peak * std::sin(2 * M_PI * hz * i / 32000));
  return s;
}

class AlsaPlayerTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    editortest::EnsureApplication();
    in_ = tmp_.path() / "in.raw";
    out_ = tmp_.path() / "out.raw";
    // The file plugin writes a capture stream's data to its file too: each direction has its own.
    testsupport::WriteFileBytes(tmp_.path() / ".asoundrc",
                                "pcm.zorvtest {\n type asym\n"
                                " playback.pcm { type file slave.pcm \"null\" format \"raw\" file \"" + out_.string() + "\" }\n"
                                " capture.pcm { type file slave.pcm \"null\" format \"raw\" file \"" +
                                    (tmp_.path() / "captured.raw").string() + "\" infile \"" + in_.string() + "\" }\n}\n");
    const char* home = std::getenv("HOME");
    oldHome_ = home ? home : "";
    oldName_ = media::AlsaDeviceName();
    setenv("HOME", tmp_.path().c_str(), 1);  // before the name: setting it makes ALSA read ~/.asoundrc
    media::SetAlsaDeviceName("zorvtest");
  }
  void TearDown() override {
    setenv("HOME", oldHome_.c_str(), 1);
    media::SetAlsaDeviceName(oldName_);
  }

  std::filesystem::path in_, out_;
  std::string oldHome_, oldName_;
  media::ScopedMicControl mic_{nullptr};  // the capture volume needs a card: tried by hand
};

}  // namespace

TEST_F(AlsaPlayerTest, InRealTimeAToneIsPlayedAndAPreparedFileIsRecorded) {
  const auto prepared = Tone(16000, 700, 8000);  // half a second
  testsupport::WriteFileBytes(in_, std::string(reinterpret_cast<const char*>(prepared.data()), prepared.size() * 2));
  const auto tone = Tone(6400 + 100, 440, 8000);  // ten buffers and a short last part

  auto player = wavesmith::MakeEngine<qzPlayer>(WaveFormat::Working());
  std::atomic<int> stopped{0}, recStopped{0}, recBuffers{0};
  QObject::connect(player.get(), &qzPlayer::playStopped, [&] { ++stopped; });
  QObject::connect(player.get(), &qzPlayer::recStopped, [&] { ++recStopped; });
  QObject::connect(player.get(), &qzPlayer::recProgress, [&](int) { ++recBuffers; });

  player->Play(const_cast<short*>(tone.data()), 0, static_cast<int>(tone.size()));
  ASSERT_TRUE(Await([&] { return stopped == 1; }));

  QVector<short> recorded;
  player->Rec(recorded);
  ASSERT_TRUE(Await([&] { return recBuffers >= 10; }));
  player->Stop(IOInput);
  ASSERT_TRUE(Await([&] { return recStopped == 1; }));
  player.reset();  // closes the devices: the file plugin has written everything

  const std::string played = testsupport::ReadFileBytes(out_);
  const std::string toneBytes(reinterpret_cast<const char*>(tone.data()), tone.size() * 2);
  const size_t lead = 8 * 1280;
  ASSERT_GE(played.size(), lead + toneBytes.size());
  EXPECT_EQ(editortest::Difference(played.substr(0, lead), std::string(lead, '\0')), "");
  EXPECT_EQ(editortest::Difference(played.substr(lead, toneBytes.size()), toneBytes), "");

  // The recording is the prepared tone, noise-reduced and gained: loud, and at its frequency
  // (about 44 zero crossings in 1000 samples of 700 Hz).
  ASSERT_GE(recorded.size(), 10 * 640);
  int peak = 0, crossings = 0;
  for (int i = 3000; i < 4000; ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(recorded[i])));
    if ((recorded[i - 1] < 0) != (recorded[i] < 0)) ++crossings;
  }
  EXPECT_GT(peak, 4000);
  EXPECT_NEAR(crossings, 44, 4);
}
