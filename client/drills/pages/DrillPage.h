#pragma once
// TDrillPage: what every drill page of the learning area shares. The learner answers one word
// after another: "Következő >" registers the answer on show, draws the next word from the page's
// question picker, lays out its translations on the card, fades them in and shows the statistics.
// A page adds what it presents as the question, when an answer is right and what it plays; the
// sequence, the dropping of a word, the registering and the leaving are here once.
//
// TTypingDrillPage adds the answer box of the pages on which the word is typed.
//
// User-interface thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVPanel.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFormZORVDrills;
class TDataTools;
class TLessonTools;
class THistoryQTools;
class TQuestionTools;
class TVoiceComm;

// What the drill pages need of the main window; read at every call (the stores change at login).
// Navigation goes through TMainWindowServices.
struct TDrillContext {
  // The drills' part of the window: the pickers, PrepareQuestionPools, GetWordData.
  std::function<TFormZORVDrills*()> Drills;
  std::function<TDataTools*()> DataTools;
  std::function<TLessonTools*()> LessonTools;
  std::function<THistoryQTools*()> HistoryQTools;
  std::function<int32_t()> UserLangId;
  // The three-letter code of the learned language ("ENG").
  std::function<AnsiString()> LearnedLangCode;
  // The launcher's "Szavak első betűjének megjelenítése", read at every question.
  std::function<bool()> ShowFirstChar;
  // The window's playback (own-language ids, count, wait, "bre", learned, own, learned translation id).
  std::function<void(const int64_t* ids, int count, bool wait, bool useBre, bool useEng, bool useSrc,
                     int64_t dstId)>
      PlayWordSound;
  // The same with the length of what it played in ms, 0 when nothing played (the pronunciation page).
  std::function<void(const int64_t* ids, int count, int* length, bool wait, bool useBre, bool useEng, bool useSrc,
                     int64_t dstId)>
      PlayWordSoundLength;
  std::function<void(vcl::TImage* image, int64_t wordId)> ShowWordPicture;
  std::function<void(const WideString& word, int* speed, bool wait)> PlaySpelling;
  // Asks the running spelling, if any, to stop after its letter.
  std::function<void()> StopSpelling;
  // Sent to the server without waiting for an answer.
  std::function<void(const AnsiString& statement)> ExecSQLAsync;
  // Message windows by key; Question answers 1 Yes, 2 No.
  std::function<void(const AnsiString& key)> Message;
  std::function<int(const AnsiString& key, int defaultButton)> Question;
  // The spelling-speed step pictures (on: filled); null when there are none.
  std::function<const vcl::TPicture*(bool on)> SpeedPicture;
  // The answer-result pictures (right: the tick, else the cross); null when there are none.
  std::function<const vcl::TPicture*(bool right)> ResultPicture;
  // The program's one generator: 0 .. n-1 (the order of the answer slots).
  std::function<int32_t(int32_t n)> Random;
  // The learner's recording and its playback, and the user folder the recording goes into.
  std::function<TVoiceComm*()> VoiceComm;
  std::function<WideString()> UserFolder;
  // The one text-measuring seam of the pages: height and width of one line of text in the font at
  // a size. Empty: TTools::MeasureText (how the platform rasterises the font).
  std::function<void(const WideString& text, const vcl::TFont* font, int size, int& height, int& width)>
      MeasureText;
};

// The one context of the drill pages, filled by the main window when it makes them.
TDrillContext& DrillContext();

// While a Next sequence runs it processes messages; what leaves the learning area (a main button)
// must wait for its end, or it would free the question pickers the sequence still uses.
bool DrillSequenceRunning();
// Runs action now, or when the running Next sequence has ended.
void RunAfterDrillSequence(std::function<void()> action);

// Marks a Next sequence as running while it lives; the end of the outermost runs the deferred actions.
class TDrillSequenceScope {
 public:
  TDrillSequenceScope();
  ~TDrillSequenceScope();
  TDrillSequenceScope(const TDrillSequenceScope&) = delete;
  TDrillSequenceScope& operator=(const TDrillSequenceScope&) = delete;
};

class TDrillPage : public vcl::TFrame {
 public:
  static constexpr vcl::TColor kPageColor = 14348540;
  static constexpr int kFadeSteps = 10;
  static constexpr uint32_t kFadeStepMs = 60;
  // Translation labels: width, lowest font size, the card's lower limit and the height they may fill.
  static constexpr int kDstWidth = 169, kDstMinSize = 7, kDstMaxSize = 18, kDstLimit = 271, kDstArea = 91;

  struct TRgb {
    int32_t R = 0, G = 0, B = 0;
  };
  static constexpr TRgb kFadeStart{49, 146, 152};
  // The end colour of the fade for the list the word came from.
  static TRgb ListColour(int32_t listNumber, int32_t errKind);
  // Step i (0..10) of a fade from from to to, as a colour value.
  static vcl::TColor FadeColour(const TRgb& from, const TRgb& to, int i);

  TDrillPage(vcl::TComponent* AOwner, const char* name);

  // ---- Page state ----
  int32_t Mode = 0;
  int64_t WordId = 0;
  int32_t ListNumber = 0;
  uint8_t ErrCount = 0, ErrKind = 0;
  bool DontKnow = false;
  bool RevealPending = false;
  WideString WordText;
  std::vector<int64_t> TranslationIds;
  int32_t TranslationCount = 0;
  int64_t MainTranslationId = 0;
  int32_t PartOfSpeech = 0;
  WideString Pronunciation, Explanation, Example, Grammar;
  std::array<bool, 5> LineShown{};
  TRgb FadeFrom = kFadeStart, FadeTo = kFadeStart;
  int32_t SelectedTab = 1;
  TTools Tools;

  // ---- Operations ----
  // "Következő >": registers the answer on show, draws and shows the next word.
  virtual void ZORVColorButtonNextClick(vcl::TObject* Sender);
  // Registers the word on show when it was answered (or given up), then forgets it.
  virtual void FinishQuestion();
  // "< Vissza": back to the launcher.
  void ZORVColorButton2Click(vcl::TObject* Sender);
  void TntLabelPageCtrl1Click(vcl::TObject* Sender);
  void TntLabelPageCtrl2Click(vcl::TObject* Sender);
  void ShowTab();
  virtual void ShowStatistics();
  virtual void CheckBoxDropWordClick(vcl::TObject* Sender);
  virtual void ImageSpeakerClick(vcl::TObject* Sender) = 0;
  // The translation labels of a translations text (split at ";"): fitted, placed and captioned;
  // shown when show is set and their line exists.
  void LayOutTranslations(const WideString& text, bool show);
  // The five labels' font colour, 11 steps of 60 ms on the program clock, from FadeFrom to FadeTo.
  void FadeIn();
  // From the last end colour back to the start; halfway the picture and the marks go.
  void FadeOut();

  // ---- Controls ----
  vcl::TTntImage* Image1 = nullptr;
  vcl::TTntImage* Image = nullptr;
  vcl::TTntImage* ImageClickPlace = nullptr;
  std::array<TZORVSimpleLabel*, 5> ZORVSimpleLabelDst{};  // ZORVSimpleLabelDst1 .. 5
  vcl::TTntLabel* TntLabelTmpLabel1 = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelErrCount = nullptr;
  TZORVColorCheck* CheckBoxDropWord = nullptr;
  TZORVTab* ZORVTab = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl1 = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl2 = nullptr;
  vcl::TTntRichEdit* TntRichEdit = nullptr;
  TZORVPanel* ZORVPanelStatisztika = nullptr;
  // Rows: selected lessons, earlier lessons, level; columns: all, known, errors, repeats.
  std::array<std::array<TZORVSimpleLabel*, 4>, 3> StatLabels{};
  vcl::TTntImage* ImageSpeaker = nullptr;
  vcl::TTntLabel* TntLabelSpeaker = nullptr;
  TZORVPanel* ZORVPanel1 = nullptr;
  TZORVColorButton* ZORVColorButton2 = nullptr;
  TZORVColorButton* ZORVColorButtonNext = nullptr;

 protected:
  // The six spelling-speed pictures on their panel, with the caption left of them, at top.
  void MakeSpellingSpeed(int top, TZORVPanel*& panel, std::array<vcl::TTntImage*, 6>& images, vcl::TTntLabel*& label,
                         std::function<void(vcl::TObject*)> onClick);

  // ---- What a page adds ----
  // The picker the page works on.
  virtual TQuestionTools* Questions() = 0;
  // The history mode of an answer in the current Mode, and what "< Vissza" logs.
  virtual int32_t HistoryMode() const = 0;
  virtual int32_t LeaveCode() const = 0;
  // The word on show has been answered right (the page's own test).
  virtual bool AnsweredRight() const = 0;
  // Next step 10, 12, 14: the question, its voice, its picture.
  virtual void PresentQuestion() = 0;
  virtual void QuestionVoice() {}
  virtual void QuestionPicture();
  virtual bool FadeInAtQuestion() const { return true; }
  // Next step 4 and 16: the page's question area hidden, shown again.
  virtual void HideQuestionArea();
  virtual void ShowQuestionArea();
  // The dictionary pane may show on the first tab.
  virtual bool DictPaneAllowed() const { return true; }
  // After the unlock: where the keyboard goes.
  virtual void FocusAnswer() {}
  // The text of the word's history record.
  virtual const WideString& HistoryText() const { return WordText; }

  // Start's common steps; the answer area's part is the typing page's.
  void StartCommon(int32_t mode);
  // What every page's start does: no word on show, the word area and the translations empty, the
  // first tab, the pools ready.
  void StartWordArea();
  void Lock();
  void Unlock();
  void Register(bool right);
  // False when the learner declined: the word stays on show.
  bool DropWord();
  void Measure(const WideString& text, const vcl::TFont* font, int size, int& height, int& width) const;
  void PrepareTmpLabel(vcl::TTntLabel* label, const vcl::TFont* font);
  TFormZORVDrills* Drills() const;
  // Next step 9: the word's texts and dictionary data for WordId.
  void LoadWordData();
  // Draws the next word from the page's picker into the page state, shows the statistics and
  // reads the word's data; false, with the state as it was, when the picker has no word.
  bool DrawWord();
  // Next steps 13 and 15: the error-count label and the drop box for the drawn word.
  void ShowErrorCount();
  void ShowDropBox();

  // The word's texts as GetWordData gave them: learned language, own-language translations.
  WideString questionDst_, questionSrc_;

 private:
  void Fade(const TRgb& from, const TRgb& to, bool out);
  void NextSequence();
};

// The answer box of the pages on which the learner types the word, with its live check and the
// Enter sequence (reveal the word, fill it in, go on).
class TTypingDrillPage : public TDrillPage {
 public:
  static constexpr vcl::TColor kRightColour = 6905088;
  static constexpr vcl::TColor kWrongColour = 255;
  static constexpr vcl::TColor kHintColour = 2185852;

  TTypingDrillPage(vcl::TComponent* AOwner, const char* name);

  // The text of the box equals the word, unit by unit.
  bool TextRight() const;
  // The live check: size, place and colour of the typed text, the reveal once, Next.
  void TntEditChange(vcl::TObject* Sender);
  void TntEditKeyPress(vcl::TObject* Sender, char16_t& Key);
  void TntEditKeyDown(vcl::TObject* Sender, uint16_t& Key, vcl::TShiftState Shift);
  // A translation label or the click place: as Enter.
  void ZORVSimpleLabelDstClick(vcl::TObject* Sender);
  void ImageClickPlaceClick(vcl::TObject* Sender);

  TZORVPanel* ZORVPanelTeaching = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabel2 = nullptr;
  vcl::TTntEdit* TntEdit = nullptr;
  vcl::TTntLabel* TntLabelTmpEdit = nullptr;
  vcl::TTntLabel* TntLabel4 = nullptr;

 protected:
  bool AnsweredRight() const override { return TextRight(); }
  void HideQuestionArea() override;
  void ShowQuestionArea() override;
  void FocusAnswer() override;
  // Start: the common steps and the answer area emptied.
  void StartTyping(int32_t mode);
  // The question's word in the hint label and the emptied box, checked once.
  void AskWord(const WideString& word);
  // The first right answer: what the page shows and plays then.
  virtual void Reveal() = 0;
  // Every right text, before the reveal (the spelling stops).
  virtual void RightText() {}
  // Enter, a label click, the click place.
  void EnterAction();
  // The Ctrl key in the answer box.
  virtual void CtrlPressed();
};
