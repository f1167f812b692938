#pragma once
// TFrame2_1: the test runner. One instance, created hidden at start-up into the page panel and
// reached through Frame2_1. Owns the loaded test's items, shows them one by one, queues one answer
// per item, counts the time limit down, runs the test's two workers, and can be moved onto the
// host window Form_PanelOneSizeable and back (Button1).
#include <array>
#include <memory>
#include <vector>

#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVPanel.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/Tools.h"
#include "client/tests/AnswerQueue.h"
#include "client/tests/ThreadScpData.h"
#include "client/tests/Animate.h"
#include "client/tests/pages/Exercise.h"
#include "platform/media/MediaPlayer.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Timer.h"

class TFrame2_1 : public vcl::TFrame {
  VCL_CLASS(TFrame2_1)
 public:
  static constexpr int kGapEdits = 80, kWordLabels = 80;
  static constexpr const char16_t* kSeparator = u"[separator/]";

  explicit TFrame2_1(vcl::TComponent* AOwner);
  ~TFrame2_1() override;

  // ---- Items (filled by the test list page's parser) ----
  TExerciseList& GetItems() { return items_; }
  void ClearItems();
  // The test-wide settings the parser sets.
  TTestSettings Settings;

  // ---- The test ----
  void SetTimeLimit(int seconds);
  int GetRemainingSeconds() const;
  void StartTest();
  // Shows the next item not done yet; false at the end of the test.
  bool ShowNextItem();
  // Stops a running test; returns when its workers have stopped.
  void StopTest();
  void ResetView();
  int CurrentIndex() const { return index_; }
  // What is sent for the item on show.
  WideString AnswerText;

  // ---- Answers and media of the running test ----
  // Queues one answer record (and saves the queue file at once).
  bool MakeAnswerXml(const WideString& kind, int uiType, int exerciseId, int testId, const WideString& answer);
  // Sends the answers left in the queue file, unless a test runs.
  void FlushAnswers();
  // The answer queue and its sender (one for the page's life).
  std::unique_ptr<TAnswerQueue> Answers;
  // The test's media cache "scpdata" and its downloader; null while no test runs (or without a
  // media folder).
  std::unique_ptr<TBinaryTools> MediaCache;
  std::unique_ptr<TThreadScpData> MediaDownloader;

  // ---- Handlers ----
  void ZORVColorButtonNextClick(vcl::TObject* Sender);
  void TimerTesztTimer(vcl::TObject* Sender);
  void Button1Click(vcl::TObject* Sender);
  void ChooseAnswer(int choice);

  // ---- The item's media and the spoken answer (Frame2_1Media.cpp) ----
  void ImageSpeakerClick(vcl::TObject* Sender);
  void ImageClick(vcl::TObject* Sender);
  void TimerMediaTimer(vcl::TObject* Sender);
  void ImageLoadBinaryDataClick(vcl::TObject* Sender);
  void TimerProgressTimer(vcl::TObject* Sender);
  void PanelTickMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void PanelTickMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
  void PanelTickMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ProgressBarMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ImagePausePlayClick(vcl::TObject* Sender);
  void TimerAutoRecordTimer(vcl::TObject* Sender);
  void TimerClickHereTimer(vcl::TObject* Sender);
  void ZORVColorButtonMediaRecordClick(vcl::TObject* Sender);
  void ZORVColorButtonMediaPlayClick(vcl::TObject* Sender);
  void ZORVColorButtonMediaStopClick(vcl::TObject* Sender);
  // The voice binding reports that a playback (or recording) ended.
  void MediaStopped();
  // Stops the player and deletes the item's temporary sound file.
  void ReleaseMedia();
  // The media steps of showing an item: its picture and speaker, or the wait for the downloader;
  // the play limit; the recording buttons of a speaking item.
  void ShowItemMedia(const TExercise& item);

  // ---- The question kinds (Frame2_1Items.cpp) ----
  // Shows the item by its kind: the comment line, the media, the text and the input that takes
  // the answer. ui type 0 without a masked part shows as 3; 4 as 2 playing then recording.
  void ShowItem(const TExercise& item);
  static int EffectiveUiType(const TExerciseGrammar& g);
  // The gap boxes over the masked memo's placeholders; the first gets the focus.
  void PlaceGapEdits(const WideString& text);
  void PlaceGapEdit(int index, int x, int y, int width, int height);
  // The word list on the drop panel, in rows; the answer is the list joined by blanks.
  void LayoutWords();
  void ZORVPanelMixupWhiteDragDrop(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y);
  // A word test's question on ZORVSimpleLabelDst1..5, fitted and centred on ImageClickPlace.
  void ShowQuestionLines(const WideString& question);
  // The word test's texts on a) to d) in the program's random order.
  void FillChoices(const TExerciseWordTest& w);
  // Fits the one-line edit to its text.
  void RefitEdit();
  // The word-order item's words, in the learner's order.
  std::vector<WideString> Words;

  // Per item: plays left (-1 unlimited), seeking allowed, play-then-record (grammar input type 4),
  // what the voice binding does (1 playing the recording, 2 recording).
  int PlaysLeft = -1;
  bool RewindAllowedNow = true;
  bool PlayThenRecord = false;
  int MediaState = 0;
  // The learner's recording: the user's folder and "record.spx".
  WideString RecordPath;
  // The hidden player of the item's sound; its file name is the item's temporary sound file.
  std::unique_ptr<media::TMediaPlayer> MediaPlayer;
  // The remaining-plays bitmap shown last (-1: none), and whether the tick follows the playback.
  int PlaysBitmap = -1;
  bool TickFollows = true;

  // ---- Design ----
  TZORVColorButton* ZORVColorButtonNext = nullptr;
  vcl::TPanel* PanelSeparator = nullptr;
  vcl::TTntEdit* TntEditComment = nullptr;
  vcl::TTntImage* Image1 = nullptr;
  vcl::TTntImage* ImageBinData = nullptr;
  vcl::TTntImage* ImageClickPlace = nullptr;
  std::array<TZORVSimpleLabel*, 5> ZORVSimpleLabelDst{};  // ZORVSimpleLabelDst1 .. Dst5
  vcl::TTntLabel* TntLabelTmpLabel1 = nullptr;
  vcl::TTntLabel* TntLabelTmpEdit = nullptr;
  vcl::TTntImage* ImageSpeaker = nullptr;
  vcl::TTntLabel* TntLabelSpeaker = nullptr;
  vcl::TTntImage* ImageMaxSoundPlay = nullptr;
  vcl::TProgressBar* ProgressBar = nullptr;
  vcl::TPanel* PanelTick = nullptr;
  vcl::TTntImage* ImageMarker1 = nullptr;
  vcl::TTntImage* ImageMarker2 = nullptr;
  vcl::TTntImage* ImagePausePlay = nullptr;
  vcl::TAnimate* AnimateLoadBinaryData = nullptr;
  vcl::TTntImage* ImageLoadBinaryData = nullptr;
  TZORVColorButton* ZORVColorButtonMediaRecord = nullptr;
  TZORVColorButton* ZORVColorButtonMediaPlay = nullptr;
  TZORVColorButton* ZORVColorButtonMediaStop = nullptr;
  vcl::TTntLabel* TntLabelRPP = nullptr;
  vcl::TTntLabel* TntLabelClickHere = nullptr;
  vcl::TTntImage* ImageClickHere = nullptr;
  TZORVPanel* ZORVPanelStaticMultiline = nullptr;
  vcl::TTntRichEdit* TntRichEditStaticMultiline = nullptr;
  TZORVPanel* ZORVPanelChoose = nullptr;
  std::array<vcl::TTntLabel*, 4> LabelAnswerPoint{};  // LabelAnswerPointA .. D
  std::array<vcl::TTntLabel*, 4> TntLabelAnswer{};    // TntLabelAnswerA .. D
  std::array<vcl::TTntImage*, 4> ImageResult{};       // ImageResultA .. D
  TZORVPanel* ZORVPanelSimpleEdit = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabel2 = nullptr;
  vcl::TTntEdit* TntEdit = nullptr;
  TZORVPanel* ZORVPanelMultimasked = nullptr;
  vcl::TScrollBox* ScrollBoxMultimasked = nullptr;
  vcl::TTntMemo* TntMemoMultiMasked = nullptr;
  TZORVPanel* ZORVPanelMultiEdit = nullptr;
  vcl::TTntMemo* TntMemoMultiEdit = nullptr;
  TZORVPanel* ZORVPanelMixup = nullptr;
  TZORVPanel* ZORVPanelMixupWhite = nullptr;
  vcl::TTntLabel* TntLabelMixupHelp = nullptr;
  vcl::TTntButton* Button1 = nullptr;
  vcl::TTimer TimerTeszt, TimerMedia, TimerProgress, TimerAutoRecord, TimerClickHere;
  // Built at run time: the gap boxes on the scroll box and the word labels on the drop panel.
  std::array<vcl::TEdit*, kGapEdits> GapEdits{};
  std::array<vcl::TLabel*, kWordLabels> WordLabels{};
  // The gap placeholders: 12, 18, 24, 36, 48 and 60 full stops.
  std::array<WideString, 6> Placeholders;

 private:
  void BuildDesign();
  void HideItemControls();
  void HideGapsAndWords();
  void ShowTimeLeft();
  bool Unanswered() const;
  void EndAndShowList();
  void KeyOnChoice(vcl::TObject* Sender, char16_t& Key);
  void WatchEnter(vcl::TWinControl* control);
  // Ends the test's workers behind the wait page and drops the media cache.
  void StopWorkers();
  // Media helpers (Frame2_1Media.cpp).
  void BuildMedia();
  bool GrammarMediaCached(const TExerciseGrammar& g);
  void ShowCachedMedia(const TExercise& item);
  bool WriteItemSound(const TExercise& item);
  void SeekTo(int x);
  void StartClickHere();
  void WatchCtrl(vcl::TWinControl* control);
  bool lastKeyCtrl_ = false;

  TExerciseList items_;
  int index_ = -1;
  // Counts starts, stops and clearings, so that a handler resumed after a modal loop sees whether
  // its test is still the one on show.
  uint64_t testRun_ = 0;
  double timeLeft_ = -1.0 / 86400;  // fraction of a day; negative: no limit
  bool flgPlacingGaps_ = false;
  TTools tools_;
};

extern TFrame2_1* Frame2_1;
