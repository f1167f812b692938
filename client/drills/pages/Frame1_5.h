#pragma once
// TFrame1_5: pronunciation practice. For each word of the selected lessons that has a voice, the
// page plays the voice, records the learner saying the word, stops the recording by itself after
// two and a half times the voice's length, then plays the voice again and the recording, so that
// the learner can compare. Nothing is checked: every word shown counts as known. The recording is
// "record.spx" in the user folder, made and played only through the voice binding; the end of its
// playback comes back as the main window's WM_USER+300 (MediaStopped).
// One instance, created hidden at start-up into the page panel and reached through Frame1_5.
#include <cstdint>

#include "client/drills/pages/DrillPage.h"
#include "platform/vcl/Timer.h"

class TFrame1_5 : public TDrillPage {
  VCL_CLASS(TFrame1_5)
 public:
  // The recording's automatic stop when no voice length came back.
  static constexpr uint32_t kDefaultRecordMs = 3000;

  explicit TFrame1_5(vcl::TComponent* AOwner);

  // Prepares a session; always true. Virtual, so that the launcher can be tested alone.
  virtual bool Start();
  void ZORVColorButtonNextClick(vcl::TObject* Sender) override;
  // Registers the word on show as known, then forgets it; a recording or playback under way and
  // the automatic stop end with it, so that the microphone never records behind another page.
  void FinishQuestion() override;
  // Only the row of the selected lessons.
  void ShowStatistics() override;
  // The learned-language text laid out on the card, shown and faded in.
  void ShowTranslations(const WideString& text);
  // The practice cycle: the word's voice, a recording, its automatic stop.
  void ImageSpeakerClick(vcl::TObject* Sender) override;
  void ZORVColorButtonMediaRecordClick(vcl::TObject* Sender);
  void ZORVColorButtonMediaPlayClick(vcl::TObject* Sender);
  void ZORVColorButtonMediaStopClick(vcl::TObject* Sender);
  void TimerAutoRecordTimer(vcl::TObject* Sender);
  // The recording's playback has ended.
  void MediaStopped();

  WideString RecordPath;
  // 0 at first, 2 after the record button, 1 after the play button.
  int32_t MediaState = 0;

  TZORVColorButton* ZORVColorButtonMediaRecord = nullptr;
  TZORVColorButton* ZORVColorButtonMediaPlay = nullptr;
  TZORVColorButton* ZORVColorButtonMediaStop = nullptr;
  vcl::TTntLabel* TntLabelRPP = nullptr;
  vcl::TTimer TimerAutoRecord;

 protected:
  TQuestionTools* Questions() override;
  int32_t HistoryMode() const override { return 0; }
  int32_t LeaveCode() const override { return 20015; }
  bool AnsweredRight() const override { return true; }
  void PresentQuestion() override {}

 private:
  // Record and play on, stop off, the status empty.
  void MediaIdle();
  // The playback under way has ended (its end came, or its start failed).
  void PlaybackEnded();
  void PlayVoice(int* length);
  // What runs, each from its button to its stop (or, for the playback, its end). The cycle can
  // start a recording while the previous one still plays back, so the two are kept apart.
  bool recording_ = false;
  bool playing_ = false;
  // Playbacks started whose end has not come back: each started playback ends once, also a stopped
  // one, and late, so an end counts for the page only when no later playback was started. A start
  // that fails in the core ends with its error, which reaches the page as an end too.
  int endsDue_ = 0;
};

extern TFrame1_5* Frame1_5;
