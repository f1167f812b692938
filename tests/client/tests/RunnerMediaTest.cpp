// The runner's media against the server-command test peer, in virtual time: the play limit and
// its remaining-plays pictures, seeking, a missing medium, media that arrive later and the retry,
// the item's picture by type, and the spoken answer recorded through the voice binding's stand-in
// (by hand and by the automatic stop), encoded, played back and sent. Sounds play into the
// simulated output device.
#include <atomic>
#include <thread>

#include "TestPagesFixture.h"
#include "VoiceCommDouble.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/IniFileZORV.h"
#include "platform/media/Wave.h"
#include "platform/media/WaveOut.h"
#include "platform/vcl/Pictures.h"
#include "platform/win/System.h"

namespace scpcommtest {
namespace {

// The same packed version is handed to the runner and written into the media cache, so blobs
// cached by the test match the version the runner reads with.
constexpr uint32_t kVersion = PackProgramVersion(3, 0, 0, 1);
// The kind under which media of grammar items are cached.
constexpr int kGrammar = 1;

// A silent PCM WAVE file of that many milliseconds (mono, 16 kHz, 16-bit).
std::string SilentWav(int ms) { return media::MakeWav({1, 16000, 16}, std::string(size_t(32 * ms), '\0')); }

// Standard Base64 with '=' padding: every three bytes become four letters. The 16-byte recording
// gives five full groups and one last byte, 24 letters ending in "==".
std::string Base64(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Each byte goes through uint8_t first, so bytes with the high bit set are not sign-extended
    // into the upper bits.
    const uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) |
                       (i + 1 < bytes.size() ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0) |
                       (i + 2 < bytes.size() ? uint32_t(uint8_t(bytes[i + 2])) : 0);
    out += abc[(n >> 18) & 63];
    out += abc[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? abc[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? abc[n & 63] : '=';
  }
  return out;
}

// A grammar item of that input type with its media ids (0: none).
std::string GrammarItem(int id, int uiType, int media1, int media2 = 0) {
  std::string s = "<item><itemtype>grammar</itemtype><done>0</done><data><id>" + std::to_string(id) +
                  "</id><exercise><user_input_type>" + std::to_string(uiType) +
                  "</user_input_type><question><text>Say it.</text><masked>0</masked></question>";
  // Ids of 0 are skipped, and the media are listed in argument order, so the drag test's picture
  // comes before its sound.
  for (int m : {media1, media2})
    if (m) s += "<media><id>" + std::to_string(m) + "</id></media>";
  return s + "</exercise></data></item>";
}

// A word test of that type (3: listen and choose).
std::string WordItem(int id, int type) {
  // Only one wrong text is given, unlike the word tests of the other file.
  return "<item><itemtype>wordtest</itemtype><done>0</done><data><id>" + std::to_string(id) + "</id><type>" +
         std::to_string(type) + "</type><question>q</question><answer>a</answer><fake1>b</fake1></data></item>";
}

std::string Test5(const std::string& items, int playLimit = 0, int rewind = 1) {
  // A play limit of 0 means unlimited in the tests below, and a rewind of 0 refuses seeking.
  return "<?xml version=\"1.0\"?><test><id>5</id><meta><testmeta><max_soundplay>" + std::to_string(playLimit) +
         "</max_soundplay><rewind>" + std::to_string(rewind) + "</rewind></testmeta></meta>" + items + "</test>";
}

bool SameBitmap(vcl::TBitmap& a, vcl::TBitmap& b) {
  // Bitmaps of different size, or with zero width, never match. An empty picture therefore never
  // finds a list index.
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.Width() == 0) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
  return true;
}

// Moves virtual time on in 10 ms steps while a sound plays on the simulated device.
class SoundDriver {
 public:
  SoundDriver(vcl::VirtualClock& clock, media::SimulatedOutput& out)
      : thread_([this, &clock, &out] {
          while (!stop_) {
            bool playing = false;
            // A session counts as playing while it has samples and has not yet recorded an end
            // time.
            for (const auto& s : out.Sessions()) playing = playing || (!s.pcm.empty() && s.endMs == 0);
            // Moving the clock 10 ms every few hundred microseconds lets a sound run to its end in
            // virtual time without a test advancing the clock itself.
            if (playing) clock.Advance(10);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
          }
        }) {}
  // Stops and joins the thread, so the clock stops moving on its own once the driver's scope ends.
  ~SoundDriver() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class RunnerMediaTest : public TestPagesTest {
 protected:
  void SetUp() override {
    TestPagesTest::SetUp();
    TTestPagesContext& c = TestPagesContext();
    c.ProgramVersion = [] { return kVersion; };
    c.UserIniFile = [this] { return (tmp_.path() / "user" / "settings.ini").u16string(); };
    // The runner records and plays back through the fixture's voice member, whose calls and
    // recording bytes each test sets and inspects.
    c.VoiceComm = [this]() -> TVoiceComm* { return &voice_; };
    // As the main window: the end of a playback gives the runner its buttons back.
    voice_.PlaybackWindow = vcl::AllocateHWnd([](TMessage& m) {
      // Calls MediaStopped only while the runner is visible, so a playback that ends after the
      // page was left changes nothing.
      if (m.Msg == TVoiceComm::kPlayFinished && Frame2_1 && Frame2_1->Visible()) Frame2_1->MediaStopped();
    });
    peer_->SetFault(testbed::ScpPeer::Fault::kStatusZero, "13008", "15013");
    clock_ = std::make_unique<VirtualTime>();
  }
  void TearDown() override {
    // Any running test is stopped before the clock and the playback window go away.
    if (Frame2_1) Frame2_1->StopTest();
    clock_.reset();
    vcl::DeallocateHWnd(voice_.PlaybackWindow);
    TestPagesTest::TearDown();
  }

  WideString MediaFolder() { return (tmp_.path() / "media").u16string(); }
  // Puts a blob into the test media cache, as an earlier download would have.
  void Cache(int id, int kind, const AnsiString& type, const std::string& bytes) {
    TBinaryTools cache(MediaFolder(), "scpdata", kVersion);
    // The cache must be locked for the Add and unlocked afterwards. A failed lock or add stops the
    // helper through its ASSERT.
    ASSERT_TRUE(cache.Lock());
    ASSERT_TRUE(cache.Add(id, kind, type, bytes.data(), int32_t(bytes.size()), 0));
    cache.UnLock();
  }
  void ServeMedium(int id, const std::string& type, const std::string& bytes) {
    // A served medium sits on the peer only, so the runner must download it, unlike a cached one.
    scptest::PeerData::Put(tmp_.path() / "peerdata" / "media" / (std::to_string(id) + "." + type), bytes);
  }
  // Advances in steps and lets due timers fire, until cond holds (bounded).
  bool AdvanceUntil(const std::function<bool()>& cond, int stepMs = 250, int steps = 80) {
    // Each step moves the clock, runs due messages, gives other threads 5 ms and runs messages
    // again. With the defaults, the wait is bounded at 80 × 250 ms = 20 s of virtual time.
    for (int i = 0; i < steps && !cond(); ++i) {
      Clock().Advance(uint64_t(stepMs));
      app_->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      app_->ProcessMessages();
    }
    return cond();
  }
  int Flash() {
    // Reads the flash counter from the user's settings, with 0 when it is absent.
    return TIniFileZORV((tmp_.path() / "user" / "settings.ini").u16string()).ReadInteger("learning", "flash", 0);
  }
  // The index of the remaining-plays picture on show (-1: none of the list's).
  int ShownPlaysBitmap() {
    vcl::TBitmap shown;
    if (Frame2_1->ImageMaxSoundPlay->Picture()->Empty()) return -1;
    shown.Assign(Frame2_1->ImageMaxSoundPlay->Picture()->Graphic());
    // Compares the shown picture pixel by pixel with every picture of the remaining-plays list.
    for (int i = 0; i < DataModuleZORV->ImageListMaxSoundPlay->Count(); ++i) {
      vcl::TBitmap b;
      DataModuleZORV->ImageListMaxSoundPlay->GetBitmap(i, &b);
      if (SameBitmap(shown, b)) return i;
    }
    return -1;
  }
  // Each play opens one session on the simulated output device, so the session count is the number
  // of plays.
  size_t Plays() { return sim_->Sessions().size(); }
  vcl::VirtualClock& Clock() { return *(*clock_).operator->(); }

  media::ScopedSimulatedOutput sim_;
  std::unique_ptr<VirtualTime> clock_;
  TVoiceCommDouble voice_;
};

// ---- Playing ----

TEST_F(RunnerMediaTest, ThePlayLimitCountsThePlaysAndShowsWhatIsLeft) {
  Cache(301, kGrammar, "wav", SilentWav(400));
  struct Case {
    int limit;
    std::vector<int> bitmaps;  // after each play
  };
  // The list's top picture is index 5. With limit 7, six and five remaining plays both show index
  // 5; with limit 2, one remaining play shows index 1.
  const Case cases[] = {{2, {1, 0}}, {7, {5, 5, 4, 3, 2, 1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // Sessions are cleared for each case, so Plays counts only this case's plays.
    sim_->Clear();
    ServeTest(5, Test5(GrammarItem(1, 1, 301), c.limit));
    StartTest5();
    ASSERT_TRUE(Frame2_1->ImageSpeaker->Visible());
    // The first play comes with the item.
    std::vector<int> shown{ShownPlaysBitmap()};
    EXPECT_EQ(Plays(), 1u);
    for (size_t i = 1; i < c.bitmaps.size(); ++i) {
      Frame2_1->ImageSpeakerClick(Frame2_1->ImageSpeaker);
      shown.push_back(ShownPlaysBitmap());
    }
    EXPECT_EQ(shown, c.bitmaps);
    EXPECT_EQ(Plays(), c.bitmaps.size());
    // A click after the last allowed play opens no session.
    Frame2_1->ImageSpeakerClick(Frame2_1->ImageSpeaker);
    EXPECT_EQ(Plays(), c.bitmaps.size()) << "a play beyond the limit";
    Frame2_1->StopTest();
  }
}

TEST_F(RunnerMediaTest, TheCtrlKeyAloneReplaysAndAnUnlimitedSoundHidesTheRemainingPlays) {
  Cache(301, kGrammar, "wav", SilentWav(300));
  ServeTest(5, Test5(GrammarItem(1, 1, 301)));
  StartTest5();
  EXPECT_EQ(Plays(), 1u);
  // The default limit is 0, so the remaining-plays picture does not show at all.
  EXPECT_FALSE(Frame2_1->ImageMaxSoundPlay->Visible());
  // Ctrl pressed and released alone replays; Ctrl held for another key does not.
  vcl::TWinControl* next = Frame2_1->ZORVColorButtonNext;
  auto key = [&](bool down, uint16_t vk) {
    // The key handler takes the key by reference, so a local copy is passed.
    uint16_t k = vk;
    (down ? next->OnKeyDown : next->OnKeyUp)(next, k, vcl::TShiftState{});
  };
  key(true, VK_CONTROL);
  key(false, VK_CONTROL);
  EXPECT_EQ(Plays(), 2u);
  key(true, VK_CONTROL);
  key(true, 'A');
  key(false, 'A');
  key(false, VK_CONTROL);
  EXPECT_EQ(Plays(), 2u);
}

TEST_F(RunnerMediaTest, ProgressFollowsThePlayerAndASeekLandsWhereThePressWas) {
  Cache(301, kGrammar, "wav", SilentWav(3000));
  struct Case {
    int limit, rewind;
    int pressX;    // on the progress bar (300 px)
    int expected;  // the position after the press; -1: refused
  };
  // The 3000 ms sound over the 300-pixel bar gives 10 ms a pixel, so a press at 75 seeks to 750. A
  // play limit of 2 or a rewind of 0 refuses the seek.
  const Case cases[] = {{0, 1, 75, 750}, {0, 1, 299, 2990}, {0, 1, 0, 0}, {2, 1, 75, -1}, {0, 0, 75, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pressX);
    ServeTest(5, Test5(GrammarItem(1, 1, 301), c.limit, c.rewind));
    StartTest5();
    TFrame2_1* f = Frame2_1;
    Clock().Advance(200);
    app_->ProcessMessages();
    EXPECT_EQ(f->MediaPlayer->Position(), 200);
    // The progress bar updates at its own pace, so the test waits in 50 ms steps, at most four,
    // for it to reach 250.
    ASSERT_TRUE(AdvanceUntil([&] { return f->ProgressBar->Position() == 250; }, 50, 4));
    // The tick is centred on the bar's share of the played time: 300 × 250 / 3000 = 25 pixels in.
    EXPECT_EQ(f->PanelTick->Left() + f->PanelTick->Width() / 2, f->ProgressBar->Left() + 300 * 250 / 3000);
    hooks::MouseClick(f->ProgressBar, c.pressX, 5);
    app_->ProcessMessages();
    if (c.expected < 0) {
      // A refused seek leaves the player where it was and shows no markers.
      EXPECT_EQ(f->MediaPlayer->Position(), 250);
      EXPECT_FALSE(f->ImageMarker1->Visible());
    } else {
      EXPECT_EQ(f->MediaPlayer->Position(), c.expected);
      EXPECT_EQ(f->MediaPlayer->Mode(), media::mpPlaying);
      EXPECT_TRUE(f->ImageMarker1->Visible() && f->ImageMarker2->Visible());
      const int x = f->ProgressBar->Left() + c.pressX;
      for (vcl::TControl* m : {static_cast<vcl::TControl*>(f->PanelTick), static_cast<vcl::TControl*>(f->ImageMarker1)})
        EXPECT_EQ(m->Left() + m->Width() / 2, x);
    }
    f->StopTest();
  }
}

TEST_F(RunnerMediaTest, DraggingTheTickSeeksOnReleaseWithinTheBarAndPauseHoldsThePlay) {
  vcl::TBitmap bmp;
  bmp.SetSize(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) bmp.SetPixel(x, y, (x / 10 + y / 10) % 2 ? 0x3080E0 : 0xF0D0A0);
  ASSERT_TRUE(bmp.SaveToFile((tmp_.path() / "pic.bmp").u16string()));
  Cache(300, kGrammar, "bmp", testsupport::ReadFileBytes(tmp_.path() / "pic.bmp"));
  Cache(301, kGrammar, "wav", SilentWav(3000));
  ServeTest(5, Test5(GrammarItem(1, 1, 300, 301)));
  StartTest5();
  TFrame2_1* f = Frame2_1;
  EXPECT_EQ(f->ImageBinData->Picture()->Width(), 40);
  const int barLeft = f->ProgressBar->Left();
  // The mouse coordinates are relative to the tick, which moves with each drag event.
  f->PanelTickMouseDown(f->PanelTick, vcl::mbLeft, {}, 3, 5);
  // Dragged past the bar's right end: the tick stops at the end.
  f->PanelTickMouseMove(f->PanelTick, vcl::TShiftState{vcl::ssLeft}, 500, 5);
  EXPECT_EQ(f->PanelTick->Left() + f->PanelTick->Width() / 2, barLeft + 300);
  // The tick's centre now sits 300 pixels along the bar, so moving by 150 − 300 from the tick's
  // centre puts it at 150.
  f->PanelTickMouseMove(f->PanelTick, vcl::TShiftState{vcl::ssLeft}, 150 - 300 + f->PanelTick->Width() / 2, 5);
  EXPECT_EQ(f->PanelTick->Left() + f->PanelTick->Width() / 2, barLeft + 150);
  EXPECT_EQ(f->MediaPlayer->Position(), 0) << "the drag itself does not seek";
  // The release seeks to 150 pixels × 10 ms = 1500.
  f->PanelTickMouseUp(f->PanelTick, vcl::mbLeft, {}, f->PanelTick->Width() / 2, 5);
  EXPECT_EQ(f->MediaPlayer->Position(), 1500);

  f->ImagePausePlayClick(f->ImagePausePlay);
  EXPECT_EQ(f->MediaPlayer->Mode(), media::mpPaused);
  Clock().Advance(400);
  // While paused, 400 ms of clock time leave the position at 1500. After the resume, the same 400
  // ms take it to 1900.
  EXPECT_EQ(f->MediaPlayer->Position(), 1500);
  f->ImagePausePlayClick(f->ImagePausePlay);
  Clock().Advance(400);
  EXPECT_EQ(f->MediaPlayer->Position(), 1900);
  EXPECT_TRUE(hooks::GrabToPng(form_, (Artifacts() / "tests-runner-media.png").string()));
}

// ---- Waiting for media ----

TEST_F(RunnerMediaTest, AMissingMediumShowsItsErrorAndLogsItsLine) {
  // Media 401 and 402 are neither cached nor served, so neither ever arrives.
  const std::pair<std::string, const char*> cases[] = {
      {GrammarItem(1, 1, 401), "Frame2_1: SpeakerClick 401,grammar)"},
      {WordItem(402, 3), "Frame2_1: SpeakerClick 402,wordtest)"}};
  for (const auto& [item, line] : cases) {
    SCOPED_TRACE(line);
    errors.clear();
    messages.clear();
    ServeTest(5, Test5(item));
    StartTest5();
    EXPECT_FALSE(Frame2_1->ImageSpeaker->Visible());
    Frame2_1->ImageSpeakerClick(Frame2_1->ImageSpeaker);
    // A click on the hidden speaker reports the missing medium once, logs the item's line and
    // plays nothing.
    EXPECT_EQ(errors, std::vector<AnsiString>{"ERR#TESZT_NOMEDIA"});
    EXPECT_TRUE(Logged(line));
    EXPECT_EQ(Plays(), 0u);
    // An answer and Next still end the one-item test.
    Frame2_1->AnswerText = u"b";
    Frame2_1->ZORVColorButtonNextClick(nullptr);
    EXPECT_EQ(messages, std::vector<AnsiString>{"MSG#TESZT_END"});
  }
}

TEST_F(RunnerMediaTest, AWordSoundThatArrivesLaterPlaysWithoutALimit) {
  // A word-test sound is served under the word-test binary path by item id, not among the media.
  scptest::PeerData::Put(tmp_.path() / "peerdata" / "binary" / "wordtest" / "120.wav", SilentWav(600));
  ServeTest(5, Test5(WordItem(120, 3), 2));
  StartTest5();
  TFrame2_1* f = Frame2_1;
  EXPECT_TRUE(f->AnimateLoadBinaryData->Visible());
  ASSERT_TRUE(AdvanceUntil([&] { return f->ImageSpeaker->Visible(); }));
  EXPECT_EQ(Plays(), 1u);
  EXPECT_FALSE(f->ImageMaxSoundPlay->Visible());
  EXPECT_FALSE(f->ProgressBar->Visible());
  // The first play and three clicks make four plays despite the limit of 2.
  for (int i = 0; i < 3; ++i) f->ImageSpeakerClick(f->ImageSpeaker);
  EXPECT_EQ(Plays(), 4u) << "the test's play limit is for grammar items";
}

TEST_F(RunnerMediaTest, MediaThatArriveLaterAreShownAndPlayedAndTheRetryComesOnlyAfterTheDownloader) {
  ServeMedium(301, "wav", SilentWav(500));
  ServeTest(5, Test5(GrammarItem(1, 1, 301) + GrammarItem(2, 1, 302)));
  StartTest5();
  TFrame2_1* f = Frame2_1;
  // Until the served medium is downloaded, the speaker stays hidden and the loading animation
  // shows.
  EXPECT_FALSE(f->ImageSpeaker->Visible());
  EXPECT_TRUE(f->AnimateLoadBinaryData->Visible());
  ASSERT_TRUE(AdvanceUntil([&] { return f->ImageSpeaker->Visible(); }));
  EXPECT_FALSE(f->AnimateLoadBinaryData->Visible());
  EXPECT_FALSE(f->ImageLoadBinaryData->Visible());
  EXPECT_EQ(Plays(), 1u);

  // The second item's medium is nowhere: the wait goes on while the downloader runs.
  f->AnswerText = u"a";
  f->ZORVColorButtonNextClick(nullptr);
  EXPECT_TRUE(f->AnimateLoadBinaryData->Visible());
  // Medium 302 is not served yet. Once the downloader stops, the animation gives way to the retry
  // picture, and the failed fetch is logged.
  ASSERT_TRUE(AdvanceUntil([&] { return f->ImageLoadBinaryData->Visible(); }));
  EXPECT_FALSE(f->MediaDownloader->Running);
  EXPECT_FALSE(f->AnimateLoadBinaryData->Visible());
  EXPECT_TRUE(Logged("ThreadScpData: Try GetBinaryData(302,grammar) GET FAIL"));

  // The retry fetches it once it is there.
  ServeMedium(302, "wav", SilentWav(500));
  // The retry hides its picture and shows the animation again until the now-served medium arrives
  // and plays.
  f->ImageLoadBinaryDataClick(f->ImageLoadBinaryData);
  EXPECT_FALSE(f->ImageLoadBinaryData->Visible());
  EXPECT_TRUE(f->AnimateLoadBinaryData->Visible());
  ASSERT_TRUE(AdvanceUntil([&] { return f->ImageSpeaker->Visible(); }));
  EXPECT_EQ(Plays(), 2u);
}

// The first item waits for a medium that never comes; the next has no media step of its own.
TEST_F(RunnerMediaTest, TheWaitForAnItemsMediaEndsWithTheItem) {
  struct Case {
    std::string next;
    bool retryShownFirst;  // the downloader gave up before Next was pressed
  } cases[] = {
      {"<item><itemtype>video</itemtype><done>0</done></item>", false},
      {"<item><itemtype>video</itemtype><done>0</done></item>", true},
      {GrammarItem(2, 1, 0), false},
      {GrammarItem(2, 1, 0), true},
  };
  for (const auto& c : cases) {
    // Each case starts from the list page shown and the runner hidden.
    Frame2_1->SetVisible(false);
    Frame2->SetVisible(true);
    ServeTest(5, Test5(GrammarItem(1, 1, 302) + c.next));
    StartTest5();
    TFrame2_1* f = Frame2_1;
    // The first item's medium 302 is never served, so its wait timer runs when the item shows.
    ASSERT_TRUE(f->TimerMedia.Enabled()) << c.next;
    if (c.retryShownFirst) {
      ASSERT_TRUE(AdvanceUntil([&] { return f->ImageLoadBinaryData->Visible(); }));
    }
    f->AnswerText = u"a";
    f->ZORVColorButtonNextClick(nullptr);
    ASSERT_EQ(f->CurrentIndex(), 1) << c.next;
    // Moving on stops the wait for the first item's medium.
    EXPECT_FALSE(f->TimerMedia.Enabled()) << c.next;
    // However long the downloader takes, the next item gets no retry picture of the first one.
    AdvanceUntil([&] { return !f->MediaDownloader || !f->MediaDownloader->Running; });
    // Another 2 s of virtual time lets any late timer or downloader result fire before the check.
    AdvanceUntil([] { return false; }, 250, 8);
    EXPECT_FALSE(f->ImageLoadBinaryData->Visible()) << c.next << " " << c.retryShownFirst;
    EXPECT_FALSE(f->AnimateLoadBinaryData->Visible()) << c.next;
    f->StopTest();
  }
}

TEST_F(RunnerMediaTest, APictureOfEachTypeIsShownAnImgIsNotAndACorruptOneLeavesItEmpty) {
  vcl::TBitmap bmp;
  bmp.SetSize(6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) bmp.SetPixel(x, y, x < 3 ? 0x0000FF : 0xFF0000);
  // Copies the 6 × 4 bitmap into the given picture type and returns the saved file's bytes.
  auto saved = [&](vcl::TGraphic& g, const char* ext) {
    g.Assign(&bmp);
    const auto path = tmp_.path() / (std::string("pic.") + ext);
    EXPECT_TRUE(g.SaveToFile(path.u16string())) << ext;
    return testsupport::ReadFileBytes(path);
  };
  vcl::TPngImage png;
  vcl::TJPEGImage jpg;
  const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 35);
  struct Case {
    const char* type;
    std::string bytes;
    int width;  // 0: no picture
  };
  // The type string is stored with the blob. An "img" type holding PNG bytes shows no picture, and
  // so does a truncated JPEG.
  const Case cases[] = {{"bmp", saved(bmp, "bmp"), 6},
                        {"png", saved(png, "png"), 6},
                        {"jpg", saved(jpg, "jpg"), 6},
                        {"gif", gif, 1},
                        {"img", saved(png, "png"), 0},
                        {"jpg", std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00broken", 17), 0}};
  int id = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + std::string(" ") + std::to_string(id));
    // Each case caches its blob under a fresh id from 501 on, so earlier blobs are never reused.
    Cache(++id, kGrammar, c.type, c.bytes);
    ServeTest(5, Test5(GrammarItem(1, 1, id)));
    StartTest5();
    EXPECT_EQ(Frame2_1->ImageBinData->Picture()->Width(), c.width);
    // These items have only a picture, so no speaker shows.
    EXPECT_FALSE(Frame2_1->ImageSpeaker->Visible());
    messages.clear();
    Frame2_1->AnswerText = u"a";
    Frame2_1->ZORVColorButtonNextClick(nullptr);
    EXPECT_EQ(messages, std::vector<AnsiString>{"MSG#TESZT_END"});
  }
}

// ---- The spoken answer ----

TEST_F(RunnerMediaTest, ARecordingBecomesTheAnswerIsPlayedBackAndReachesThePeer) {
  Cache(301, kGrammar, "wav", SilentWav(800));
  const std::string recording("ZOV\x00\x01\xfe\xff recorded", 16);
  // These are the bytes the voice member writes as the recording. With WriteRecording false, no
  // readable file is left.
  voice_.RecordingBytes = recording;
  struct Case {
    int uiType;  // 2: stopped by hand; 4: played first, stopped by the timer
    bool readable;
  };
  const Case cases[] = {{2, true}, {4, true}, {2, false}};
  // Every recording, readable or not, raises the flash counter by one, so it reaches 1, 2 and 3
  // over the cases.
  int flash = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.uiType) + (c.readable ? " readable" : " unreadable"));
    voice_.Calls.clear();
    voice_.WriteRecording = c.readable;
    errors.clear();
    const std::string record = Utf8((tmp_.path() / "user" / "record.spx").u16string());
    // Only input type 4 gets a sound to play before recording.
    ServeTest(5, Test5(GrammarItem(1, c.uiType, c.uiType == 4 ? 301 : 0)));
    {
      // The driver runs only while the test starts, so the 800 ms sound ends in virtual time and
      // the automatic recording begins.
      SoundDriver driver(Clock(), *sim_);
      StartTest5();
    }
    TFrame2_1* f = Frame2_1;
    if (c.uiType == 4) {
      // The sound played whole, then the recording began with its automatic stop at 2.5 x 800 ms.
      EXPECT_FALSE(f->ZORVColorButtonMediaRecord->Visible());
      ASSERT_TRUE(voice_.Recording());
      // The automatic stop comes after 2.5 × 800 ms = 2000 ms.
      EXPECT_EQ(f->TimerAutoRecord.Interval(), 2000u);
      // The sound's driver may have moved the clock by one step after the timer started.
      Clock().Advance(1985);
      app_->ProcessMessages();
      EXPECT_TRUE(voice_.Recording());
      ASSERT_TRUE(AdvanceUntil([&] { return !voice_.Recording(); }, 1, 20));
    } else {
      f->ZORVColorButtonMediaRecord->Click();
      EXPECT_EQ(Utf8(f->TntLabelRPP->Caption()), Utf8(Translator->Translate("FRAMETESZT#MEDIA_RECORDING")));
      // While recording, Next is disabled and Stop is enabled.
      EXPECT_FALSE(f->ZORVColorButtonNext->Enabled());
      EXPECT_TRUE(f->ZORVColorButtonMediaStop->Enabled());
      if (c.readable) {
        EXPECT_TRUE(hooks::GrabToPng(form_, (Artifacts() / "tests-runner-record.png").string()));
      }
      f->ZORVColorButtonMediaStop->Click();
    }
    EXPECT_EQ(Flash(), ++flash);
    if (!c.readable) {
      // An unreadable recording reports one error and leaves the answer empty.
      EXPECT_EQ(errors, std::vector<AnsiString>{"ERR#TESZT_RECORD"});
      EXPECT_TRUE(f->AnswerText.empty());
      f->StopTest();
      continue;
    }
    EXPECT_TRUE(errors.empty());
    // The answer is the recording's bytes in Base64.
    EXPECT_EQ(Utf8(f->AnswerText), Base64(recording));
    // Played back at once, with the playing state until the binding reports the end.
    EXPECT_EQ(voice_.Calls, (std::vector<std::string>{"StartRecording " + record, "StopRecording",
                                                      "StartPlayback " + record}));
    EXPECT_EQ(Utf8(f->TntLabelRPP->Caption()), Utf8(Translator->Translate("FRAMETESZT#MEDIA_PLAYING")));
    EXPECT_FALSE(f->ZORVColorButtonNext->Enabled());
    // The end of playback reaches the playback window's handler, which calls MediaStopped; the
    // pump waits for Next to come back.
    ASSERT_TRUE(voice_.EndPlayback());
    ASSERT_TRUE(hooks::PumpUntil([&] { return f->ZORVColorButtonNext->Enabled(); }));
    EXPECT_TRUE(f->ZORVColorButtonMediaRecord->Enabled());
    EXPECT_FALSE(f->ZORVColorButtonMediaStop->Enabled());
    EXPECT_TRUE(f->TntLabelRPP->Caption().empty());

    // Only requests made by this Next are counted, so earlier cases do not interfere.
    const size_t before = peer_->Requests().size();
    f->ZORVColorButtonNextClick(nullptr);
    const auto requests = peer_->Requests();
    std::vector<std::string> sent;
    for (size_t i = before; i < requests.size(); ++i)
      if (requests[i].command == 13004) sent.push_back(requests[i].fields.at("ANSWER"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("<data>" + Base64(recording) + "</data>"), std::string::npos) << sent[0];
  }
}

// The time runs out while the error box of an unreadable recording is open: the stop runs once,
// one box shows, and nothing plays back once the page was left.
TEST_F(RunnerMediaTest, TheTimeRunningOutDuringTheRecordingErrorStopsOnceAndPlaysNothing) {
  voice_.WriteRecording = false;
  ServeTest(5, Test5(GrammarItem(1, 2, 0)));
  StartTest5();
  TFrame2_1* f = Frame2_1;
  f->ZORVColorButtonMediaRecord->Click();
  voice_.Calls.clear();
  errors.clear();
  messages.clear();
  {
    // At the error box, the meddler sets the time limit to 0 and fires the test timer, so the
    // timeout arrives while the box is open.
    hooks::ScopedMeddler meddler([&](const char* where) {
      if (std::string(where) != "error") return;
      f->SetTimeLimit(0);
      f->TimerTesztTimer(nullptr);
    });
    f->ZORVColorButtonMediaStop->Click();
  }
  EXPECT_EQ(errors, std::vector<AnsiString>{"ERR#TESZT_RECORD"});
  EXPECT_EQ(messages, std::vector<AnsiString>{"MSG#TESZT_TIMEOUT"});
  EXPECT_FALSE(f->Visible());
  // Only the stop call is seen after the click: no second stop and no playback start.
  EXPECT_EQ(voice_.Calls, std::vector<std::string>{"StopRecording"});
  EXPECT_FALSE(voice_.Playing());
}

TEST_F(RunnerMediaTest, TheClickHereHintBlinksUntilTheLearnerHasRecordedThreeTimes) {
  ServeTest(5, Test5(GrammarItem(1, 2, 0)));
  StartTest5();
  TFrame2_1* f = Frame2_1;
  // From the start, the hint shows until 999 ms, hides at 1000 and stays hidden at 1299. It shows
  // again at 1300 and hides at 2300, which is 1000 ms shown, then 300 ms hidden.
  const std::pair<uint64_t, bool> steps[] = {{999, true}, {1, false}, {299, false}, {1, true}, {1000, false}};
  ASSERT_TRUE(f->TntLabelClickHere->Visible());
  for (const auto& [ms, shown] : steps) {
    Clock().Advance(ms);
    app_->ProcessMessages();
    EXPECT_EQ(f->TntLabelClickHere->Visible(), shown) << ms;
    EXPECT_EQ(f->ImageClickHere->Visible(), shown) << ms;
  }
  f->StopTest();
  // A flash count of 3 keeps the hint and its blink timer off on the next start.
  TIniFileZORV((tmp_.path() / "user" / "settings.ini").u16string()).WriteInteger("learning", "flash", 3);
  StartTest5();
  EXPECT_FALSE(Frame2_1->TntLabelClickHere->Visible());
  EXPECT_FALSE(Frame2_1->TimerClickHere.Enabled());
}

// ---- The demo data of the local run ----

TEST_F(RunnerMediaTest, TheDemoListeningTestShowsItsPictureAndPlaysItsMp3AndAsksForARecording) {
  // The demo data replace the peer's files. The third row's test is the listening one started
  // here.
  fs::copy(ZORV_DEMO_SCP_DATA, tmp_.path() / "peerdata",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  Frame2->Init();
  ASSERT_GE(Frame2->Tests().size(), 3u);
  ClickRow(3, 100);
  Frame2->ZORVColorButtonTeszt->Click();
  app_->ProcessMessages();
  TFrame2_1* f = Frame2_1;
  ASSERT_EQ(f->GetItems().size(), 3u);
  // Its picture is 173 pixels wide, and its sound is longer than a second, with the progress bar,
  // tick and pause shown.
  ASSERT_TRUE(AdvanceUntil([&] { return f->ImageSpeaker->Visible(); }));
  EXPECT_EQ(f->ImageBinData->Picture()->Width(), 173);
  ASSERT_EQ(Plays(), 1u);
  EXPECT_GT(f->MediaPlayer->Length(), 1000);
  EXPECT_TRUE(f->ProgressBar->Visible() && f->PanelTick->Visible() && f->ImagePausePlay->Visible());

  // The second item asks for a recording and has no sound of its own to play.
  f->AnswerText = u"goes";
  f->ZORVColorButtonNextClick(nullptr);
  EXPECT_TRUE(f->ZORVColorButtonMediaRecord->Visible() && f->ZORVColorButtonMediaRecord->Enabled());
  EXPECT_FALSE(f->ImageSpeaker->Visible());
}

// The demo grammar items show their gap between the parts, as the runner joins a choice item's
// parts: unmasked parts as they are, a masked one as a blank, eight dots and a blank.
TEST_F(RunnerMediaTest, TheDemoGrammarItemsShowTheirGap) {
  fs::copy(ZORV_DEMO_SCP_DATA, tmp_.path() / "peerdata",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const struct {
    int row;
    const char* shown;
  } cases[] = {{2, "She ........ to work every day."}, {3, "She ........ to work every day."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    Frame2->Init();
    ClickRow(c.row, 100);
    Frame2->ZORVColorButtonTeszt->Click();
    app_->ProcessMessages();
    TFrame2_1* f = Frame2_1;
    // Waits until the runner shows the choice panel before reading the static text.
    ASSERT_TRUE(AdvanceUntil([&] { return f->Visible() && f->ZORVPanelChoose->Visible(); }));
    const std::string text = Utf8(f->TntRichEditStaticMultiline->Text());
    EXPECT_EQ(text.substr(0, std::string(c.shown).size()), c.shown) << text;
    f->StopTest();
    app_->ProcessMessages();
  }
}

}  // namespace
}  // namespace scpcommtest
