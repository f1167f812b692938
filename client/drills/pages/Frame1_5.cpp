/*
 * Pronunciation practice on the plain drill-page base, with its own Next sequence in place of the
 * base's. Each Next finishes the word on show: it ends any recording, playback and automatic stop
 * and registers the word as known. It then draws the next word, shows it with its entry and starts
 * the practice cycle: the voice plays and its length is taken, a recording starts, and the timer
 * stops it, which plays the voice again and then the recording. recording_, playing_, MediaState
 * and endsDue_ are shared by the buttons, the timer and MediaStopped, so a late playback end
 * cannot end a later playback.
 */
#include "client/drills/pages/Frame1_5.h"

#include "client/controls/DataModuleZORV.h"
#include "client/controls/PageLayout.h"
#include "client/conversation/VoiceComm.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/Application.h"

TFrame1_5* Frame1_5 = nullptr;

namespace {

TVoiceComm* Voice() {
  const TDrillContext& c = DrillContext();
  return c.VoiceComm ? c.VoiceComm() : nullptr;
}

}  // namespace

TFrame1_5::TFrame1_5(vcl::TComponent* AOwner) : TDrillPage(AOwner, "Frame1_5") {
  using pagelayout::Make;
  // One row per media button: the field to fill, its name, left position, hint and the data
  // module's image-list member.
  struct Button {
    TZORVColorButton** field;
    const char* name;
    int left;
    const char* hint;
    vcl::TImageList* TDataModuleZORV::*images;
  };
  const Button buttons[] = {
      {&ZORVColorButtonMediaRecord, "ZORVColorButtonMediaRecord", 244, "Felvétel", &TDataModuleZORV::ImageListMediaRecord},
      {&ZORVColorButtonMediaPlay, "ZORVColorButtonMediaPlay", 272, "Lejátszás", &TDataModuleZORV::ImageListMediaPlay},
      {&ZORVColorButtonMediaStop, "ZORVColorButtonMediaStop", 300, "Leállítás", &TDataModuleZORV::ImageListMediaStop},
  };
  for (const Button& b : buttons) {
    auto* button = Make<TZORVColorButton>(this, this, b.name, b.left, 366, 25, 25);
    button->SetCaption(u"");
    button->SetHint(vcl::Utf8ToWide(b.hint));
    button->SetShowHint(true);
    button->SetTabStop(false);
    button->SetBkgndColor(kPageColor);
    if (DataModuleZORV) button->SetImages(DataModuleZORV->*b.images);
    *b.field = button;
  }
  ZORVColorButtonMediaRecord->OnClick = [this](vcl::TObject* s) { ZORVColorButtonMediaRecordClick(s); };
  ZORVColorButtonMediaPlay->OnClick = [this](vcl::TObject* s) { ZORVColorButtonMediaPlayClick(s); };
  ZORVColorButtonMediaStop->OnClick = [this](vcl::TObject* s) { ZORVColorButtonMediaStopClick(s); };
  TntLabelRPP = Make<vcl::TTntLabel>(this, this, "TntLabelRPP", 346, 372, 150, 14);
  TntLabelRPP->SetTransparent(true);
  TntLabelRPP->Font()->SetStyle({vcl::fsBold});
  TntLabelRPP->SetCaption(u"Recording/Playing/Pause");
  TimerAutoRecord.SetEnabled(false);
  TimerAutoRecord.SetOnTimer([this](vcl::TObject* s) { TimerAutoRecordTimer(s); });

  // Only the selected lessons' words and known counts are filled; the rest stays a silver "0".
  for (size_t r = 0; r < StatLabels.size(); ++r)
    for (size_t c = 0; c < StatLabels[r].size(); ++c)
      if (r > 0 || c > 1) StatLabels[r][c]->Font()->SetColor(vcl::clSilver);
  if (Translator) Translator->TranslateFrame(this);
}

TQuestionTools* TFrame1_5::Questions() {
  TFormZORVDrills* drills = Drills();
  return drills ? drills->QuestionTools[2].get() : nullptr;
}

bool TFrame1_5::Start() {
  // A playback end still due from an earlier session must not count in this one.
  endsDue_ = 0;
  StartWordArea();
  return true;
}

// ---------------------------------------------------------------- the Next sequence

void TFrame1_5::ZORVColorButtonNextClick(vcl::TObject*) {
  TDrillSequenceScope scope;
  Lock();
  TntLabelRPP->SetCaption(u"");
  Repaint();
  ZORVColorButtonNext->SetEnabled(false);
  // Finishing before DrawWord registers the word still on show and stops its media.
  FinishQuestion();
  ShowStatistics();
  TntRichEdit->SetVisible(false);
  FadeOut();
  for (TZORVSimpleLabel* l : ZORVSimpleLabelDst) l->SetVisible(false);

  // With no word left, the page is re-enabled and the cursor reset before the message is shown.
  if (!DrawWord()) {
    SetEnabled(true);
    vcl::Screen->SetCursor(vcl::crDefault);
    if (DrillContext().Message) DrillContext().Message("MSG#QUESTIONING_NOWORD");
    return;
  }
  // The drawn learned-language word is both the card text and the entry's headword.
  WordText = questionDst_;
  QuestionPicture();
  ShowTranslations(WordText);
  const TDrillContext& c = DrillContext();
  Tools.RenderDictEntry(c.LearnedLangCode ? c.LearnedLangCode() : AnsiString(), TntRichEdit, 1, PartOfSpeech,
                        WordText, Grammar, Explanation, Example);
  TntRichEdit->SetVisible(SelectedTab == 1);
  // Starts the practice cycle for the new word right away.
  ImageSpeakerClick(nullptr);
  SetEnabled(true);
  vcl::Screen->SetCursor(vcl::crDefault);
}

void TFrame1_5::ShowTranslations(const WideString& text) {
  LayOutTranslations(text, true);
  FadeFrom = kFadeStart;
  FadeTo = ListColour(ListNumber, ErrKind);
  FadeIn();
}

void TFrame1_5::ShowStatistics() {
  TQuestionTools* questions = Questions();
  if (!questions) return;
  const TQuestionStats& s = *questions->GetStatistics();
  // Only row 0 is written; the other rows keep the captions set up in the constructor.
  const int32_t values[4] = {s.Count1, s.KnownCount1, s.ErrorCount1, s.RepeatCount1};
  for (size_t c = 0; c < 4; ++c) StatLabels[0][c]->SetCaption(vcl::IntToWide(values[c]));
}

void TFrame1_5::FinishQuestion() {
  TimerAutoRecord.SetEnabled(false);
  if (recording_ || playing_) {
    if (TVoiceComm* voice = Voice()) {
      if (recording_) voice->StopRecording();
      if (playing_) voice->StopPlayback();
    }
    recording_ = playing_ = false;
    // Nothing is under way now: a later stop must neither stop nor play anything.
    MediaState = 0;
    MediaIdle();
  }
  // The next word starts afresh, whatever end is still on its way.
  endsDue_ = 0;
  // The word counts as known whatever happened; WordId 0 means nothing is on show, so a second
  // finish registers nothing.
  if (WordId != 0)
    if (TQuestionTools* questions = Questions()) questions->RegisterAnswer(ListNumber, true, WordId);
  WordId = 0;
}

// ---------------------------------------------------------------- the practice cycle and the media buttons

void TFrame1_5::PlayVoice(int* length) {
  const TDrillContext& c = DrillContext();
  if (c.PlayWordSoundLength) c.PlayWordSoundLength(nullptr, 0, length, true, true, true, false, MainTranslationId);
}

void TFrame1_5::ImageSpeakerClick(vcl::TObject*) {
  // If a recording was under way, this stop also starts its playback, which may still run when the
  // new recording begins; recording_ and playing_ keep the two apart.
  ZORVColorButtonMediaStopClick(nullptr);
  int length = 0;
  PlayVoice(&length);
  ZORVColorButtonMediaRecordClick(nullptr);
  // The recording gets 2.5 times the voice length: a length of 1200 gives 1200*5/2 = 3000; an
  // unknown or zero length gives kDefaultRecordMs.
  TimerAutoRecord.SetInterval(length > 0 ? static_cast<uint32_t>(length) * 5 / 2 : kDefaultRecordMs);
  TimerAutoRecord.SetEnabled(true);
}

void TFrame1_5::ZORVColorButtonMediaRecordClick(vcl::TObject*) {
  ZORVColorButtonMediaRecord->SetEnabled(false);
  ZORVColorButtonMediaPlay->SetEnabled(false);
  ZORVColorButtonMediaStop->SetEnabled(true);
  TntLabelRPP->SetCaption(TranslateKey("FRAMETESZT#MEDIA_RECORDING"));
  Repaint();
  ZORVColorButtonNext->SetEnabled(false);
  const TDrillContext& c = DrillContext();
  // The path is the user folder, with a '/' added when it is missing, plus "record.spx"; without a
  // folder it is the bare file name.
  RecordPath = c.UserFolder ? c.UserFolder() : WideString();
  if (!RecordPath.empty() && RecordPath.back() != u'/') RecordPath += u'/';
  RecordPath += u"record.spx";
  MediaState = 2;
  recording_ = true;
  if (TVoiceComm* voice = Voice()) voice->StartRecording(RecordPath);
}

void TFrame1_5::ZORVColorButtonMediaPlayClick(vcl::TObject*) {
  ZORVColorButtonMediaRecord->SetEnabled(false);
  ZORVColorButtonMediaPlay->SetEnabled(false);
  ZORVColorButtonMediaStop->SetEnabled(true);
  TntLabelRPP->SetCaption(TranslateKey("FRAMETESZT#MEDIA_PLAYING"));
  Repaint();
  ZORVColorButtonNext->SetEnabled(false);
  // The word's voice is played before the recording's playback starts.
  PlayVoice(nullptr);
  MediaState = 1;
  playing_ = true;
  // A start the core took ends with its end message (a start that fails there with its error);
  // one it refused, or no core, sends none: that is this playback's end.
  if (TVoiceComm* voice = Voice(); voice && voice->StartPlayback(RecordPath))
    ++endsDue_;
  else
    PlaybackEnded();
}

void TFrame1_5::ZORVColorButtonMediaStopClick(vcl::TObject*) {
  // The state is read before anything changes, so only a stopped recording goes on to playback;
  // the flags also stop what MediaState no longer names, such as a recording begun after a
  // playback.
  const int32_t state = MediaState;
  if (TVoiceComm* voice = Voice()) {
    if (state == 2 || recording_) voice->StopRecording();
    if (state == 1 || playing_) voice->StopPlayback();
  }
  if (state == 2) TimerAutoRecord.SetEnabled(false);
  recording_ = playing_ = false;
  MediaIdle();
  ZORVColorButtonNext->SetEnabled(true);
  // A finished recording is always followed by the word's voice and the recording.
  if (state == 2) ZORVColorButtonMediaPlayClick(nullptr);
}

// The automatic stop behaves exactly as a stop click, including the playback that follows a
// recording.
void TFrame1_5::TimerAutoRecordTimer(vcl::TObject*) { ZORVColorButtonMediaStopClick(nullptr); }

void TFrame1_5::MediaStopped() {
  // The end of a stopped playback, come while a later one plays: that one goes on.
  if (endsDue_ > 0 && --endsDue_ > 0) return;
  PlaybackEnded();
}

void TFrame1_5::PlaybackEnded() {
  // The end of a playback ends only the playback: a recording started meanwhile runs on and shows.
  playing_ = false;
  if (recording_) return;
  MediaIdle();
  ZORVColorButtonNext->SetEnabled(true);
}

void TFrame1_5::MediaIdle() {
  ZORVColorButtonMediaRecord->SetEnabled(true);
  ZORVColorButtonMediaPlay->SetEnabled(true);
  ZORVColorButtonMediaStop->SetEnabled(false);
  TntLabelRPP->SetCaption(u"");
  Repaint();
}
