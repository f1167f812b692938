// The pronunciation page offscreen against the voice binding's stand-in, in virtual time: the
// practice cycle (the word's voice, a recording stopped after 2.5 times its length, the voice and
// the recording played back), the media buttons, the end of a playback as WM_USER+300, what
// leaving stops, what is registered, and the one statistics row it fills.
#include "ChoicePageFixture.h"

namespace choicepages {
namespace {

using Calls = std::vector<std::string>;

class Pronunciation : public ChoicePages {
 protected:
  std::string Rec() { return "StartRecording " + RecordFile(); }
  std::string Play() { return "StartPlayback " + RecordFile(); }
  bool Idle() {
    return speak_->ZORVColorButtonMediaRecord->Enabled() && speak_->ZORVColorButtonMediaPlay->Enabled() &&
           !speak_->ZORVColorButtonMediaStop->Enabled() && speak_->ZORVColorButtonNext->Enabled() &&
           speak_->TntLabelRPP->Caption().empty();
  }
};

TEST_F(Pronunciation, TheRecordingStopsAfterTwoAndAHalfVoiceLengthsThenBothArePlayed) {
  const struct {
    int voiceMs;
    uint64_t stopMs;
  } rows[] = {{1200, 3000}, {2000, 5000}, {0, 3000}};  // no voice length: 3000 ms
  bool first = true;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.voiceMs);
    voiceMs_ = r.voiceMs;
    voice_.Calls.clear();
    TakeSounds();
    BeginSpeak({&kApple});
    EXPECT_EQ(TakeSounds(), std::vector<std::string>{"len - w1 b1 e1 o0 d1010"});
    // The cycle presses the stop button first: after a playback it stops the playback.
    const Calls start = first ? Calls{Rec()} : Calls{"StopPlayback", Rec()};
    first = false;
    EXPECT_EQ(voice_.Calls, start);
    voice_.Calls.erase(voice_.Calls.begin(), voice_.Calls.end() - 1);
    EXPECT_TRUE(voice_.Recording());
    EXPECT_EQ(speak_->MediaState, 2);
    EXPECT_EQ(speak_->TntLabelRPP->Caption(), Translator->Translate("FRAMETESZT#MEDIA_RECORDING"));
    EXPECT_FALSE(speak_->ZORVColorButtonNext->Enabled());
    EXPECT_TRUE(speak_->ZORVColorButtonMediaStop->Enabled());
    if (r.voiceMs == 1200) Shot(speak_, "pronunciation-recording.png");

    Pass(r.stopMs - 1);
    EXPECT_TRUE(voice_.Recording());
    Pass(1);
    EXPECT_EQ(voice_.Calls, (Calls{Rec(), "StopRecording", Play()}));
    EXPECT_TRUE(std::filesystem::exists(RecordFile()));
    EXPECT_EQ(TakeSounds(), std::vector<std::string>{"snd - w1 b1 e1 o0 d1010"});
    EXPECT_EQ(speak_->MediaState, 1);
    EXPECT_EQ(speak_->TntLabelRPP->Caption(), Translator->Translate("FRAMETESZT#MEDIA_PLAYING"));
    EXPECT_FALSE(Idle());

    ASSERT_TRUE(voice_.EndPlayback());  // posts WM_USER+300
    Pass(0);
    EXPECT_TRUE(Idle());
    Pass(10000);  // the automatic stop is spent
    EXPECT_EQ(voice_.Calls.size(), 3u);
    speak_->FinishQuestion();
  }
}

TEST_F(Pronunciation, TheStopButtonEndsARecordingWithPlaybackAndAPlaybackWithNothingMore) {
  BeginSpeak({&kApple});
  TakeSounds();
  speak_->ZORVColorButtonMediaStop->Click();
  EXPECT_EQ(voice_.Calls, (Calls{Rec(), "StopRecording", Play()}));
  EXPECT_EQ(TakeSounds(), std::vector<std::string>{"snd - w1 b1 e1 o0 d1010"});
  EXPECT_FALSE(speak_->TimerAutoRecord.Enabled());
  speak_->ZORVColorButtonMediaStop->Click();
  EXPECT_EQ(voice_.Calls, (Calls{Rec(), "StopRecording", Play(), "StopPlayback"}));
  EXPECT_TRUE(TakeSounds().empty());
  EXPECT_TRUE(Idle());
  Pass(10000);
  EXPECT_EQ(voice_.Calls.size(), 4u);
}

TEST_F(Pronunciation, ARecordingStartedByHandRunsUntilTheStopButton) {
  BeginSpeak({&kApple});
  speak_->ZORVColorButtonMediaStop->Click();
  ASSERT_TRUE(voice_.EndPlayback());
  Pass(0);
  ASSERT_TRUE(Idle());
  voice_.Calls.clear();
  speak_->ZORVColorButtonMediaRecord->Click();
  EXPECT_EQ(voice_.Calls, Calls{Rec()});
  EXPECT_FALSE(speak_->ZORVColorButtonNext->Enabled());
  Pass(60000);
  EXPECT_TRUE(voice_.Recording());
  speak_->ZORVColorButtonMediaStop->Click();
  EXPECT_EQ(voice_.Calls, (Calls{Rec(), "StopRecording", Play()}));
}

TEST_F(Pronunciation, LeavingStopsWhatIsUnderWayAndTheAutomaticStop) {
  const struct {
    const char* name;
    bool playing;
    bool back;  // "< Vissza", else the main window's FinishQuestion
  } rows[] = {
      {"back while recording", false, true},
      {"main button while recording", false, false},
      {"back while playing", true, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    window_.codes.clear();
    BeginSpeak({&kApple});
    if (r.playing) speak_->ZORVColorButtonMediaStop->Click();
    voice_.Calls.clear();
    if (r.back)
      speak_->ZORVColorButton2Click(nullptr);
    else
      speak_->FinishQuestion();
    const Calls expected{r.playing ? "StopPlayback" : "StopRecording"};
    EXPECT_EQ(voice_.Calls, expected);
    EXPECT_FALSE(voice_.Recording());
    EXPECT_FALSE(voice_.Playing());
    EXPECT_FALSE(speak_->TimerAutoRecord.Enabled());
    Pass(10000);
    EXPECT_EQ(voice_.Calls, expected);  // nothing plays after the page was left
    EXPECT_EQ(window_.codes, (r.back ? std::vector<int>{20015, 10001} : std::vector<int>{}));
  }
}

TEST_F(Pronunciation, APlaybackEndingDuringARecordingLeavesTheRecordingShownAndLeavingStopsIt) {
  const struct {
    const char* name;
    bool stopFirst;  // the learner stops the recording, so that the speaker picture interrupts a playback
    bool late;       // the end is the stopped playback's, posted late as the core library does
  } rows[] = {
      {"speaker picture during a recording, the playback ends", false, false},
      {"speaker picture during a playback, its late end", true, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    BeginSpeak({&kApple});
    if (r.stopFirst) speak_->ZORVColorButtonMediaStop->Click();
    speak_->ImageSpeakerClick(nullptr);
    ASSERT_TRUE(voice_.Recording());
    if (r.late)
      PostMessage(window_handle_, TVoiceComm::kPlayFinished);
    else
      ASSERT_TRUE(voice_.EndPlayback());
    Pass(0);
    // Still recording, and the page says so.
    EXPECT_TRUE(voice_.Recording());
    EXPECT_EQ(speak_->TntLabelRPP->Caption(), Translator->Translate("FRAMETESZT#MEDIA_RECORDING"));
    EXPECT_TRUE(speak_->ZORVColorButtonMediaStop->Enabled());
    EXPECT_FALSE(speak_->ZORVColorButtonMediaRecord->Enabled());
    EXPECT_FALSE(speak_->ZORVColorButtonNext->Enabled());
    // Leaving stops it.
    voice_.Calls.clear();
    speak_->ZORVColorButton2Click(nullptr);
    EXPECT_FALSE(voice_.Recording());
    EXPECT_FALSE(voice_.Playing());
    EXPECT_NE(std::find(voice_.Calls.begin(), voice_.Calls.end(), "StopRecording"), voice_.Calls.end());
    Pass(10000);
    EXPECT_FALSE(voice_.Recording());
    EXPECT_FALSE(voice_.Playing());
  }
}

// A stopped playback's end comes late, during the next playback: that one still shows as playing,
// its own end makes the page idle, and leaving before it stops it.
TEST_F(Pronunciation, TheLateEndOfAStoppedPlaybackLeavesTheNextPlaybackRunning) {
  const struct {
    const char* name;
    bool leave;  // else the second playback ends
  } rows[] = {{"then the page is left", true}, {"then the playback ends", false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    BeginSpeak({&kApple});
    speak_->ZORVColorButtonMediaStop->Click();  // the recording stops and plays back
    speak_->ZORVColorButtonMediaStop->Click();  // the playback stops
    speak_->ZORVColorButtonMediaPlay->Click();
    ASSERT_TRUE(voice_.Playing());
    PostMessage(window_handle_, TVoiceComm::kPlayFinished);  // the stopped one's end
    Pass(0);
    EXPECT_EQ(speak_->TntLabelRPP->Caption(), Translator->Translate("FRAMETESZT#MEDIA_PLAYING"));
    EXPECT_TRUE(speak_->ZORVColorButtonMediaStop->Enabled());
    EXPECT_FALSE(speak_->ZORVColorButtonNext->Enabled());
    if (r.leave) {
      voice_.Calls.clear();
      speak_->ZORVColorButton2Click(nullptr);
      EXPECT_EQ(voice_.Calls, Calls{"StopPlayback"});
      EXPECT_FALSE(voice_.Playing());
      continue;
    }
    ASSERT_TRUE(voice_.EndPlayback());
    Pass(0);
    EXPECT_TRUE(Idle());
    speak_->FinishQuestion();
  }
}

// A playback the binding does not start (no core, or the core refused it) sends no end: the
// page is idle at once, and the next playback shows until its own end.
TEST_F(Pronunciation, APlaybackThatDoesNotStartEndsAtOnce) {
  BeginSpeak({&kApple});
  voice_.Accept = false;
  speak_->ZORVColorButtonMediaStop->Click();  // the recording stops and plays back
  EXPECT_EQ(voice_.Calls.back(), Play());
  EXPECT_TRUE(Idle());
  voice_.Accept = true;
  speak_->ZORVColorButtonMediaPlay->Click();
  ASSERT_TRUE(voice_.Playing());
  Pass(0);
  EXPECT_FALSE(Idle());
  ASSERT_TRUE(voice_.EndPlayback());
  Pass(0);
  EXPECT_TRUE(Idle());
}

TEST_F(Pronunciation, EveryWordShownIsKnownOnTheThirdPickerAndNothingIsWrittenToTheHistory) {
  TQuestionTools* q = BeginSpeak({&kApple, &kPear});
  q->AddWord(2, kMaple.id);  // an earlier lesson's word: counted, never drawn, never shown
  std::vector<int64_t> shown{speak_->WordId};
  for (int i = 0; i < 3; ++i) {
    speak_->ZORVColorButtonMediaStop->Click();
    speak_->ZORVColorButtonMediaStop->Click();
    ASSERT_TRUE(speak_->ZORVColorButtonNext->Enabled());
    speak_->ZORVColorButtonNextClick(nullptr);
    shown.push_back(speak_->WordId);
  }
  speak_->FinishQuestion();
  for (int64_t id : shown) EXPECT_TRUE(id == kApple.id || id == kPear.id) << id;
  const TQuestionStats stats = *q->GetStatistics();
  EXPECT_EQ(stats.Count2, 1);
  EXPECT_TRUE(Holds(q->Known1, kApple.id) || Holds(q->Known1, kPear.id));
  EXPECT_EQ(stats.ErrorCount1, 0);
  EXPECT_TRUE(window_.codes.empty());
  EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "ARCHIVE" / "question.lst"));

  // Only the row of the selected lessons is filled.
  speak_->ShowStatistics();
  for (size_t r = 0; r < 3; ++r)
    for (size_t c = 0; c < 4; ++c) {
      const auto* label = speak_->StatLabels[r][c];
      if (r == 0 && c < 2) continue;
      EXPECT_EQ(label->Font()->Color(), vcl::clSilver) << r << "/" << c;
      if (r > 0) {
        EXPECT_EQ(label->Caption(), u"0") << r << "/" << c;
      }
    }
  EXPECT_EQ(speak_->StatLabels[0][0]->Caption(), vcl::IntToWide(stats.Count1));
  EXPECT_EQ(speak_->StatLabels[0][1]->Caption(), vcl::IntToWide(stats.KnownCount1));
}

TEST_F(Pronunciation, WithoutAVoicedWordTheFirstNextSaysSo) {
  BeginSpeak({});
  EXPECT_EQ(messages_, std::vector<AnsiString>{"MSG#QUESTIONING_NOWORD"});
  EXPECT_EQ(speak_->WordId, 0);
  EXPECT_FALSE(speak_->ZORVColorButtonNext->Enabled());
  EXPECT_TRUE(speak_->Enabled());
  EXPECT_TRUE(voice_.Calls.empty());
}

}  // namespace
}  // namespace choicepages
