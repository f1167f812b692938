// Word sound, picture and spelling playback of the main window, logged in as the demo learner
// against the reference service in virtual time; sound goes to the simulated device.
#include <QBuffer>
#include <QImage>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "client/conversation/pages/FramePictureContainer.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/FileSystem.h"
#include "client/shell/FormZORV.h"
#include "client/shell/SettingsPages.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/Sounds.h"
#include "platform/media/Wave.h"
#include "platform/media/WaveOut.h"
#include "platform/vcl/Pictures.h"
#include "platform/vcl/TestHooks.h"
#include "client/shell/support/LoggedInFixture.h"

namespace {

namespace fs = std::filesystem;
using shelltest::LoggedInTest;

// Ids far above the demo data's.
constexpr int64_t kWord = 7000000100, kSrc1 = 7000000001, kSrc2 = 7000000002, kSrcNone = 7000000003,
                  kDst = 7000000010, kBre = 7000000011, kJunk = 7000000020, kPicture = 7000000200,
                  kBadPicture = 7000000201;

std::string Tone(int ms, double hz) {
  std::string pcm;
  const int n = 16000 * ms / 1000;
  for (int i = 0; i < n; ++i) {
    const auto v = int16_t(std::lround(6000 * std::sin(2 * M_PI * hz * i / 16000)));
    pcm.push_back(char(v & 0xFF));
    pcm.push_back(char((v >> 8) & 0xFF));
  }
  return pcm;
}

// A voice as the cache holds it: an ID3v2 tag, the MP3 frames, an ID3v1 trailer.
struct Voice {
  std::string frames;
  std::string Tagged() const {
    std::string frame = "TIT2" + std::string("\0\0\0\x05\0\0", 6) + std::string("\0word", 5);
    std::string v2 = "ID3" + std::string("\x03\0\0", 3);
    const uint32_t size = uint32_t(frame.size() + 20);  // 20 bytes of padding
    for (int shift : {21, 14, 7, 0}) v2.push_back(char((size >> shift) & 0x7F));
    v2 += frame + std::string(20, '\0');
    std::string v1 = "TAG" + std::string(125, ' ');
    return v2 + frames + v1;
  }
};

class PlaybackTest : public LoggedInTest {
 protected:
  Voice MakeVoice(int ms, double hz) {
    const fs::path wav = tmp_.path() / "v.wav", mp3 = tmp_.path() / "v.mp3";
    testsupport::WriteFileBytes(wav, media::MakeWav({1, 16000, 16}, Tone(ms, hz)));
    const std::string cmd = "lame --quiet -b 32 '" + wav.string() + "' '" + mp3.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return Voice{testsupport::ReadFileBytes(mp3)};
  }

  // Logged in, the downloaders ended (none of the demo media is used), and the fixture's voices and
  // pictures in the caches.
  void StartWithCaches() {
    ASSERT_TRUE(StartLoggedIn());
    f_ = Form();
    ASSERT_TRUE(EndDownloaders());
    src1_ = MakeVoice(300, 300);
    src2_ = MakeVoice(250, 500);
    dst_ = MakeVoice(400, 700);
    bre_ = MakeVoice(350, 900);
    TBinaryTools& voices = *f_->VoiceStore;
    ASSERT_TRUE(voices.Lock());
    auto add = [&](int64_t key1, int64_t key2, const char* name, const std::string& bytes) {
      ASSERT_TRUE(voices.Add(key1, key2, name, bytes.data(), int32_t(bytes.size()), 1));
    };
    add(kSrc1, kSrc1 + 1000, "hun", src1_.Tagged());
    add(kSrc2, kSrc2 + 1000, "hun", src2_.Tagged());
    add(kDst, kWord, "eng", dst_.Tagged());
    add(kBre, kWord, "bre", bre_.Tagged());
    add(kJunk, kJunk + 1000, "hun", std::string(4000, 'j'));
    voices.UnLock();

    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPG"));
    std::string bad(jpeg.constData(), size_t(jpeg.size()) / 3);
    bad += std::string(200, '\x55');
    TBinaryTools& pictures = *f_->PictureStore;
    ASSERT_TRUE(pictures.Lock());
    ASSERT_TRUE(pictures.Add(kPicture, jpeg.constData(), int32_t(jpeg.size()), 1));
    ASSERT_TRUE(pictures.Add(kBadPicture, bad.data(), int32_t(bad.size()), 1));
    pictures.UnLock();
  }

  static std::vector<fs::path> TempMp3s() {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(foundation::ToFsPath(foundation::PrivateTempFolder())))
      if (e.path().extension() == ".mp3") found.push_back(e.path());
    return found;
  }

  TFormZORV* f_ = nullptr;
  Voice src1_, src2_, dst_, bre_;
};

TEST_F(PlaybackTest, TheFileHandedToThePlayerHoldsTheStrippedVoicesTheOptionsAndFlagsAllow) {
  media::ScopedSimulatedOutput sim;
  StartWithCaches();
  const int64_t ids[] = {kSrc1, kSrcNone, kSrc2};
  const std::string s1 = src1_.frames, s2 = src2_.frames, d = dst_.frames, b = bre_.frames;
  struct Row {
    const char* what;
    bool useBre, useEng, useSrc;
    bool saySrc, sayEng, sayBre;
    bool speaker, quit;
    std::string expected;  // empty: nothing plays and no file is left
  };
  const Row rows[] = {
      {"all", true, true, true, true, true, true, true, false, s1 + s2 + d + b},
      {"no own use", true, true, false, true, true, true, true, false, d + b},
      {"own box off", true, true, true, false, true, true, true, false, d + b},
      {"no learned use", true, false, true, true, true, true, true, false, s1 + s2 + b},
      {"learned box off", true, true, true, true, false, true, true, false, s1 + s2 + b},
      {"no bre use", false, true, true, true, true, true, true, false, s1 + s2 + d},
      {"bre box off", true, true, true, true, true, false, true, false, s1 + s2 + d},
      {"all boxes off", true, true, true, false, false, false, true, false, ""},
      {"speaker off", true, true, true, true, true, true, false, false, ""},
      {"quitting", true, true, true, true, true, true, true, true, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // An earlier call leaves its file with the player.
    f_->PlayWordSound(ids, 3, false, kDst);
    const std::string earlier = f_->MediaPlayer->FileName;
    ASSERT_TRUE(fs::exists(earlier));

    Frame82->ZORVColorCheckSaySRC->SetChecked(r.saySrc);
    Frame82->ZORVColorCheckSayENG->SetChecked(r.sayEng);
    Frame82->ZORVColorCheckSayBRE->SetChecked(r.sayBre);
    f_->FlgSpeaker = r.speaker;
    f_->FlgQuit = r.quit;
    f_->PlayWordSound(ids, 3, false, r.useBre, r.useEng, r.useSrc, kDst);
    f_->FlgQuit = false;
    f_->FlgSpeaker = true;
    Frame82->ZORVColorCheckSaySRC->SetChecked(true);
    Frame82->ZORVColorCheckSayENG->SetChecked(true);
    Frame82->ZORVColorCheckSayBRE->SetChecked(true);

    EXPECT_FALSE(fs::exists(earlier));
    if (r.expected.empty()) {
      EXPECT_TRUE(f_->MediaPlayer->FileName.empty());
      EXPECT_EQ(f_->MediaPlayer->Mode(), media::mpNotReady);
      EXPECT_TRUE(TempMp3s().empty());
    } else {
      ASSERT_FALSE(f_->MediaPlayer->FileName.empty());
      EXPECT_EQ(testsupport::ReadFileBytes(f_->MediaPlayer->FileName), r.expected);
      EXPECT_EQ(TempMp3s(), std::vector<fs::path>{fs::path(f_->MediaPlayer->FileName)});
    }
  }
  // Nothing found: no voice for any id.
  const int64_t none[] = {kSrcNone};
  f_->PlayWordSound(none, 1, false, kSrcNone);
  EXPECT_TRUE(f_->MediaPlayer->FileName.empty());
  EXPECT_TRUE(TempMp3s().empty());

  // The window's end stops the player and deletes the file it still names.
  f_->PlayWordSound(ids, 3, false, kDst);
  const std::string last = f_->MediaPlayer->FileName;
  ASSERT_TRUE(fs::exists(last));
  Close();
  EXPECT_FALSE(fs::exists(last));
}

TEST_F(PlaybackTest, WithWaitTheWholeFilePlaysBeforeTheCallReturnsAndARefusedVoicePlaysNothing) {
  media::ScopedSimulatedOutput sim;
  StartWithCaches();
  const int64_t ids[] = {kSrc1};
  media::WaveFormat format;
  std::string decoded, error;
  ASSERT_TRUE(media::DecodeMp3(src1_.frames + dst_.frames + bre_.frames, format, decoded, error)) << error;

  int length = -1;
  const uint64_t start = vcl::GetClock().TickMs();
  f_->PlayWordSound(ids, 1, &length, true, kDst);
  EXPECT_EQ(length, media::DurationMs(format, decoded.size()));
  ASSERT_EQ(sim->Sessions().size(), 1u);
  EXPECT_EQ(sim->Sessions()[0].pcm, decoded);
  EXPECT_GE(vcl::GetClock().TickMs() - start, uint64_t(length));
  EXPECT_GE(sim->Sessions()[0].endMs - sim->Sessions()[0].firstSamplesMs, uint64_t(length));
  EXPECT_TRUE(f_->MediaPlayer->FileName.empty());
  EXPECT_TRUE(TempMp3s().empty());

  // A voice the decoder refuses: nothing plays, a log line says so, the next word plays.
  sim->Clear();
  MarkLog();
  const int64_t junk[] = {kJunk};
  length = -1;
  f_->PlayWordSound(junk, 1, &length, false, kSrcNone);
  EXPECT_TRUE(sim->Sessions().empty());
  EXPECT_EQ(length, -1);
  EXPECT_NE(LogSinceMark().find("MediaPlayer: not a playable sound"), std::string::npos);
  EXPECT_TRUE(TempMp3s().empty());
  f_->PlayWordSound(ids, 1, true, kDst);
  EXPECT_EQ(sim->Sessions().size(), 1u);
}

TEST_F(PlaybackTest, ShowWordPictureShowsTheJpegAndLeavesTheImageEmptyWithoutAGoodOne) {
  StartWithCaches();
  auto* image = vcl::New<vcl::TImage>(f_);
  const struct {
    int64_t word;
    bool shown;
  } rows[] = {{kPicture, true}, {kBadPicture, false}, {kPicture, true}, {kPicture + 999, false}};
  for (const auto& r : rows) {
    f_->ShowWordPicture(image, r.word);
    EXPECT_EQ(!image->Picture()->Empty(), r.shown) << r.word;
    if (r.shown) {
      ASSERT_NE(dynamic_cast<vcl::TJPEGImage*>(image->Picture()->Graphic()), nullptr);
      EXPECT_EQ(image->Picture()->Graphic()->Width(), 24);
      EXPECT_EQ(image->Picture()->Graphic()->Height(), 16);
    }
  }
}

// ---- Spelling ----

class SpellingTest : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    ASSERT_TRUE(StartLoggedIn());
    f_ = Form();
    // Time moves only by this test's steps from here on.
    HoldClock(true);
  }
  void TearDown() override {
    // No spelling may outlive the window.
    f_->StopSpelling();
    Run([&] { return f_->SpellingsRunning() == 0; });
    HoldClock(false);
    PlaybackTest::TearDown();
  }

  // Moves virtual time in 5 ms steps while someone sleeps on it, with the user-interface thread's
  // hand-overs run between steps, until cond holds.
  // pump: on the user-interface thread (a stepper of its own thread leaves that to the waiting call).
  bool Run(const std::function<bool()>& cond, bool pump = true, int maxSteps = 20000) {
    auto& clock = *clock_;
    testsupport::SleeperGate gate;
    for (int i = 0; i < maxSteps; ++i) {
      if (cond()) return true;
      if (pump) vcl::testhooks::PumpUntil([] { return true; }, 1);
      if (gate.Sleepers(*clock) > 0) clock->Advance(5);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
  }

  static std::string Pcm(std::string_view wav) {
    media::WaveFormat f;
    std::string pcm;
    EXPECT_TRUE(media::ParseWav(wav, f, pcm));
    return pcm;
  }
  static std::string Letter(char c) { return Pcm(media::BuiltinSound(std::string("SOUND") + c)); }
  // The pauses between the letters: from the close of one letter's device to the next one's open.
  static std::vector<int64_t> Gaps(const std::vector<media::PlayedSession>& s) {
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < s.size(); ++i) gaps.push_back(int64_t(s[i].openedMs) - int64_t(s[i - 1].closedMs));
    return gaps;
  }
  static size_t Closed(media::SimulatedOutput& sim) {
    size_t n = 0;
    for (const auto& s : sim.Sessions()) n += s.closed;
    return n;
  }
};

// A waking thread may run some steps late on a busy machine; the pauses told apart here differ by
// 500 ms or more.
constexpr int64_t kLate = 400;

TEST_F(SpellingTest, TeaPlaysItsThreeLettersWithThePauseOfTheSpeed) {
  media::ScopedSimulatedOutput sim;
  const struct {
    int speed;
    int64_t pause;
  } rows[] = {{3, 1000}, {6, 0}, {0, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.speed);
    sim->Clear();
    int speed = r.speed;
    std::atomic<bool> returned{false};
    std::thread stepper([&] { Run([&] { return returned.load(); }, false); });
    f_->PlaySpelling(u"Tea", &speed, true);  // returns once the thread has ended
    returned = true;
    stepper.join();
    EXPECT_EQ(f_->ThreadSpelling, nullptr);
    const auto s = sim->Sessions();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].pcm, Letter('T'));
    EXPECT_EQ(s[1].pcm, Letter('E'));
    EXPECT_EQ(s[2].pcm, Letter('A'));
    for (int64_t gap : Gaps(s)) {
      EXPECT_GE(gap, r.pause);
      EXPECT_LT(gap, r.pause + kLate);
    }
  }
}

TEST_F(SpellingTest, ASpeedChangeCountsAtTheNextPauseAStopAfterTheLetterAndABlankPlaysTheDefaultSound) {
  media::ScopedSimulatedOutput sim;
  int speed = 1;
  auto setSpeed = [&](int v) { std::atomic_ref<int>(speed).store(v); };
  f_->PlaySpelling(u"a b", &speed, false);
  ASSERT_NE(f_->ThreadSpelling, nullptr);
  // While the first letter plays the speed changes: its pause follows the new value.
  ASSERT_TRUE(Run([&] { return !sim->Sessions().empty(); }));
  setSpeed(4);
  ASSERT_TRUE(Run([&] { return Closed(*sim) == 1; }));
  const uint64_t firstEnd = sim->Sessions()[0].endMs;
  // Within that pause it changes again: the running pause stays, the next one follows.
  ASSERT_TRUE(Run([&] { return vcl::GetClock().TickMs() >= firstEnd + 200; }));
  setSpeed(2);
  ASSERT_TRUE(Run([&] { return f_->ThreadSpelling == nullptr; }));
  auto s = sim->Sessions();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].pcm, Letter('A'));
  EXPECT_EQ(s[1].pcm, Pcm(media::DefaultSound()));
  EXPECT_EQ(s[2].pcm, Letter('B'));
  const auto gaps = Gaps(s);
  EXPECT_GE(gaps[0], 500);
  EXPECT_LT(gaps[0], 500 + kLate);
  EXPECT_GE(gaps[1], 1500);
  EXPECT_LT(gaps[1], 1500 + kLate);

  // A stop while the second letter plays: that letter ends whole, no third one follows.
  sim->Clear();
  speed = 3;
  f_->PlaySpelling(u"Tea", &speed, false);
  ASSERT_TRUE(Run([&] { return sim->Sessions().size() == 2; }));
  f_->StopSpelling();
  ASSERT_TRUE(Run([&] { return f_->ThreadSpelling == nullptr; }));
  s = sim->Sessions();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].pcm, Letter('E'));
}

TEST_F(SpellingTest, TheSlotNamesTheSecondSpellingWhicheverEndsFirst) {
  media::ScopedSimulatedOutput sim;
  int slow = 3, fast = 6;
  {
    // The first ends first: the slot keeps naming the second, which a stop still reaches.
    f_->PlaySpelling(u"a", &fast, false);
    f_->PlaySpelling(u"Tea", &slow, false);
    vcl::TThread* second = f_->ThreadSpelling;
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(Run([&] { return Closed(*sim) >= 2; }));  // "a" and "T" have played
    EXPECT_EQ(f_->ThreadSpelling, second);
    f_->StopSpelling();
    ASSERT_TRUE(Run([&] { return f_->ThreadSpelling == nullptr; }));
    EXPECT_LE(sim->Sessions().size(), 3u);
    // Stopping once nothing runs touches nothing.
    f_->StopSpelling();
  }
  sim->Clear();
  {
    // The second ends first: its end empties the slot, and the first's end leaves it empty.
    f_->PlaySpelling(u"Tea", &slow, false);
    f_->PlaySpelling(u"a", &fast, false);
    vcl::TThread* second = f_->ThreadSpelling;
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(Run([&] { return f_->ThreadSpelling == nullptr; }));
    EXPECT_LT(Closed(*sim), 3u);  // the first is still spelling
    f_->StopSpelling();
    ASSERT_TRUE(Run([&] { return f_->SpellingsRunning() == 0; }));
    EXPECT_EQ(Closed(*sim), 4u);  // "a" and the whole of "Tea"
    EXPECT_EQ(f_->ThreadSpelling, nullptr);
  }
}

// ---- The status-picture holder ----

TEST_F(PlaybackTest, ThePictureHolderIsHiddenWithoutParentAndHoldsItsEightPictures) {
  serviceSeed_ = testbed::Seed::None;
  ASSERT_NE(Start(), nullptr);
  TFramePictureContainer* holder = FramePictureContainer;
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->Owner(), Form());
  EXPECT_EQ(holder->Parent(), nullptr);
  EXPECT_FALSE(holder->Visible());
  const struct {
    vcl::TImage* image;
    int size;
  } rows[] = {{holder->ImageYes, 17},    {holder->ImageNo, 17},       {holder->ImageOn, 13},
              {holder->ImageOff, 13},    {holder->ImageActive, 16},   {holder->ImageInactive, 16},
              {holder->ImageActiveON, 16}, {holder->ImageInactiveON, 16}};
  // The eight side by side on a window of the test's own, for a person to look at.
  auto* sheet = vcl::New<vcl::TForm>(nullptr);
  sheet->SetBounds(0, 0, 8 * 56 + 8, 80);
  int left = 4;
  for (const auto& r : rows) {
    ASSERT_NE(r.image, nullptr);
    EXPECT_FALSE(r.image->Visible()) << r.image->Name();
    ASSERT_FALSE(r.image->Picture()->Empty()) << r.image->Name();
    EXPECT_EQ(r.image->Picture()->Graphic()->Width(), r.size) << r.image->Name();
    EXPECT_EQ(r.image->Picture()->Graphic()->Height(), r.size) << r.image->Name();
    auto* copy = vcl::New<vcl::TImage>(sheet);
    copy->SetParent(sheet);
    copy->SetBounds(left, 4, 3 * r.size, 3 * r.size);  // three times as large, to be seen
    copy->SetStretch(true);
    copy->SetTransparent(true);
    copy->SetPicture(r.image->Picture());
    left += 56;
  }
  // The pictures are told apart: no two of the same size are alike.
  for (size_t i = 0; i < std::size(rows); ++i)
    for (size_t j = i + 1; j < std::size(rows); ++j)
      if (rows[i].size == rows[j].size) {
        EXPECT_NE(rows[i].image->Picture()->Graphic()->Image(), rows[j].image->Picture()->Graphic()->Image())
            << rows[i].image->Name() << " " << rows[j].image->Name();
      }
  sheet->Show();
  const fs::path png = fs::path(ZORV_TEST_ARTIFACTS) / "picture-container.png";
  fs::create_directories(png.parent_path());
  EXPECT_TRUE(vcl::testhooks::GrabToPng(sheet, png.string()));
  sheet->Free();
}

}  // namespace
