/*
 * Builds and runs the server test runner page. All controls are made in code and start hidden;
 * each item gets its own panel, the user's input is gathered into AnswerText, and Next hands it to
 * the answer queue as XML before moving on to the next item not yet done. The expected order is
 * ClearItems, parsing into items_, SetTimeLimit, StartTest, then ShowNextItem, while StartTest and
 * StopWorkers create and stop the media downloader, its cache and the answer sender together.
 * timeLeft_ holds the remaining time as a fraction of a day, counted down by TimerTeszt. testRun_
 * is bumped whenever a run starts, ends or loses its items, so code resumed after a modal question
 * can tell that its state is stale.
 */
#include "client/tests/pages/Frame2_1.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/PageFrame.h"
#include "client/foundation/Translate.h"
#include "client/tests/PanelOneSizeable.h"
#include "client/tests/pages/Frame2.h"
#include "client/tests/pages/TestPagesContext.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/DateTime.h"

TFrame2_1* Frame2_1 = nullptr;

namespace {

// kGapColor fills the gap boxes and word labels; kGapFocusColor fills only the gap box that has
// the focus.
constexpr vcl::TColor kGapColor = 6798844;
constexpr vcl::TColor kGapFocusColor = 9949693;
// The answer panels share one left edge and width; kPanelH is the designed height that
// ShowNextItem restores for each item.
constexpr int kPanelX = 244, kPanelW = 385, kPanelH = 139;
// timeLeft_ counts days, so milliseconds are converted by this value.
constexpr double kMsPerDay = 86400000.0;

template <class T>
T* MakeControl(vcl::TWinControl* parent, vcl::TComponent* owner, const AnsiString& name, int l, int t, int w, int h) {
  T* c = vcl::New<T>(owner);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(l, t, w, h);
  return c;
}

TZORVPanel* AnswerPanel(TFrame2_1* f, const char* name, int y, int h) {
  auto* p = MakeControl<TZORVPanel>(f, f, name, kPanelX, y, kPanelW, h);
  p->SetVisible(false);
  return p;
}

bool EndsWith(const WideString& s, const WideString& end) {
  // Returns false when end is longer than s; an empty end always matches.
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

TFrame2_1::TFrame2_1(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame2_1");
  TAnswerQueueHost host;
  // The host's callbacks look up the context on each call, so they also see settings made after
  // this constructor.
  host.UserFolder = [] {
    const TTestPagesContext& ctx = TestPagesContext();
    return ctx.UserFolder ? ctx.UserFolder() : WideString();
  };
  host.WriteLog = [](const AnsiString& line) {
    if (const auto& log = TestPagesContext().WriteLog) log(line);
  };
  Answers = std::make_unique<TAnswerQueue>(std::move(host));
  BuildDesign();
  BuildMedia();
  if (Translator) Translator->TranslateFrame(this);
  TntLabelSpeaker->SetCaption(TranslateKey("FRAME11#SPEAKER"));
  // The animation sits on the speaker, the retry image at the animation's left edge.
  AnimateLoadBinaryData->SetLeft(ImageSpeaker->Left() + (ImageSpeaker->Width() - AnimateLoadBinaryData->Width()) / 2);
  AnimateLoadBinaryData->SetTop(ImageSpeaker->Top() + (ImageSpeaker->Height() - AnimateLoadBinaryData->Height()) / 2);
  ImageLoadBinaryData->SetLeft(AnimateLoadBinaryData->Left());
  ImageLoadBinaryData->SetTop(AnimateLoadBinaryData->Top());
  // The markers sit one pixel above and one pixel below the progress bar.
  ImageMarker1->SetTop(ProgressBar->Top() - ImageMarker1->Height() - 1);
  ImageMarker2->SetTop(ProgressBar->Top() + ProgressBar->Height() + 1);
  ProgressBar->SetPosition(0);
}

TFrame2_1::~TFrame2_1() {
  // Media are released first. The downloader is destroyed before the cache it writes into, and its
  // destructor waits for its pass to end; the timers are disabled last.
  ReleaseMedia();
  MediaDownloader.reset();
  MediaCache.reset();
  Answers.reset();
  TimerTeszt.SetEnabled(false);
  TimerMedia.SetEnabled(false);
  TimerProgress.SetEnabled(false);
  TimerAutoRecord.SetEnabled(false);
  TimerClickHere.SetEnabled(false);
}

void TFrame2_1::BuildDesign() {
  // ---- Header area ----
  ZORVColorButtonNext = MakeControl<TZORVColorButton>(this, this, "ZORVColorButtonNext", 509, 350, 120, 28);
  ZORVColorButtonNext->SetCaption(vcl::Utf8ToWide("Következő >"));
  ZORVColorButtonNext->OnClick = [this](vcl::TObject* s) { ZORVColorButtonNextClick(s); };
  ZORVColorButtonNext->OnKeyPress = [this](vcl::TObject* s, char16_t& k) { KeyOnChoice(s, k); };
  PanelSeparator = MakeControl<vcl::TPanel>(this, this, "PanelSeparator", 6, 340, 624, 3);
  PanelSeparator->SetBevelOuter(vcl::bvNone);
  PanelSeparator->SetColor(0xC0C0C0);
  TntEditComment = MakeControl<vcl::TTntEdit>(this, this, "TntEditComment", kPanelX, 10, 385, 13);
  TntEditComment->SetReadOnly(true);
  TntEditComment->SetBorderStyle(vcl::bsNone);
  TntEditComment->SetColor(kPageFrameColor);
  TntEditComment->SetText(vcl::Utf8ToWide("Megjegyzés a feladathoz"));
  TntEditComment->SetVisible(false);

  // ---- Picture area ----
  Image1 = MakeControl<vcl::TTntImage>(this, this, "Image1", 34, 25, 185, 288);
  ImageBinData = MakeControl<vcl::TTntImage>(this, this, "ImageBinData", 40, 30, 173, 128);
  ImageBinData->SetStretch(true);
  ImageClickPlace = MakeControl<vcl::TTntImage>(this, this, "ImageClickPlace", 34, 174, 185, 139);
  ImageClickPlace->SetVisible(false);
  for (int i = 0; i < 5; ++i) {
    // Five drop-target labels are stacked 20 pixels apart, starting at y 180.
    auto* l = MakeControl<TZORVSimpleLabel>(this, this, "ZORVSimpleLabelDst" + std::to_string(i + 1), 42, 180 + 20 * i, 169,
                                     19);
    l->SetAutoSize(false);
    l->SetAlignment(vcl::taCenter);
    l->SetColor(16744576);
    l->Font()->SetColor(vcl::clWhite);
    l->SetVisible(false);
    ZORVSimpleLabelDst[static_cast<size_t>(i)] = l;
  }
  TntLabelTmpLabel1 = MakeControl<vcl::TTntLabel>(this, this, "TntLabelTmpLabel1", 0, 0, 10, 13);
  TntLabelTmpEdit = MakeControl<vcl::TTntLabel>(this, this, "TntLabelTmpEdit", 0, 0, 10, 13);
  TntLabelTmpLabel1->SetVisible(false);
  TntLabelTmpEdit->SetVisible(false);

  // ---- Media area ----
  ImageSpeaker = MakeControl<vcl::TTntImage>(this, this, "ImageSpeaker", 40, 318, 24, 20);
  ImageSpeaker->SetHint(u"Ctrl");
  ImageSpeaker->SetShowHint(true);
  TntLabelSpeaker = MakeControl<vcl::TTntLabel>(this, this, "TntLabelSpeaker", 66, 321, 120, 13);
  TntLabelSpeaker->SetCaption(vcl::Utf8ToWide("Hang lejátszása újra"));
  ImageMaxSoundPlay = MakeControl<vcl::TTntImage>(this, this, "ImageMaxSoundPlay", 190, 318, 20, 20);
  ProgressBar = MakeControl<vcl::TProgressBar>(this, this, "ProgressBar", kPanelX, 322, 300, 12);
  ProgressBar->SetMin(0);
  ProgressBar->SetMax(100);
  PanelTick = MakeControl<vcl::TPanel>(this, this, "PanelTick", kPanelX - 3, 321, 7, 15);
  PanelTick->SetColor(0x808080);
  ImageMarker1 = MakeControl<vcl::TTntImage>(this, this, "ImageMarker1", kPanelX, 315, 7, 5);
  ImageMarker2 = MakeControl<vcl::TTntImage>(this, this, "ImageMarker2", kPanelX, 335, 7, 5);
  ImagePausePlay = MakeControl<vcl::TTntImage>(this, this, "ImagePausePlay", 550, 318, 20, 20);
  ImagePausePlay->SetHint(vcl::Utf8ToWide("Szünet/Folytatás"));
  ImagePausePlay->SetShowHint(true);
  AnimateLoadBinaryData = MakeControl<vcl::TAnimate>(this, this, "AnimateLoadBinaryData", 40, 318, 80, 50);
  AnimateLoadBinaryData->SetCommonAVI(vcl::aviCopyFiles);
  ImageLoadBinaryData = MakeControl<vcl::TTntImage>(this, this, "ImageLoadBinaryData", 40, 318, 24, 24);
  ImageLoadBinaryData->SetHint(vcl::Utf8ToWide("Hangok/képek letöltésének újbóli megkísérlése"));
  ImageLoadBinaryData->SetShowHint(true);
  ZORVColorButtonMediaRecord = MakeControl<TZORVColorButton>(this, this, "ZORVColorButtonMediaRecord", 244, 318, 26, 22);
  ZORVColorButtonMediaRecord->SetHint(vcl::Utf8ToWide("Felvétel"));
  ZORVColorButtonMediaPlay = MakeControl<TZORVColorButton>(this, this, "ZORVColorButtonMediaPlay", 272, 318, 26, 22);
  ZORVColorButtonMediaPlay->SetHint(vcl::Utf8ToWide("Lejátszás"));
  ZORVColorButtonMediaStop = MakeControl<TZORVColorButton>(this, this, "ZORVColorButtonMediaStop", 300, 318, 26, 22);
  ZORVColorButtonMediaStop->SetHint(vcl::Utf8ToWide("Leállítás"));
  TntLabelRPP = MakeControl<vcl::TTntLabel>(this, this, "TntLabelRPP", 330, 322, 150, 13);
  TntLabelClickHere = MakeControl<vcl::TTntLabel>(this, this, "TntLabelClickHere", 200, 300, 150, 13);
  TntLabelClickHere->SetCaption(vcl::Utf8ToWide("Hangfelvétel indítása"));
  TntLabelClickHere->Font()->SetColor(vcl::clFuchsia);
  ImageClickHere = MakeControl<vcl::TTntImage>(this, this, "ImageClickHere", 230, 314, 16, 16);
  // The media buttons are 26 pixels wide: pictures of their own, their names as hints.
  for (TZORVColorButton* b : {ZORVColorButtonMediaRecord, ZORVColorButtonMediaPlay, ZORVColorButtonMediaStop})
    b->SetShowHint(true);
  if (DataModuleZORV) {
    ZORVColorButtonNext->SetImages(DataModuleZORV->ImageListButton);
    ZORVColorButtonMediaRecord->SetImages(DataModuleZORV->ImageListMediaRecord);
    ZORVColorButtonMediaPlay->SetImages(DataModuleZORV->ImageListMediaPlay);
    ZORVColorButtonMediaStop->SetImages(DataModuleZORV->ImageListMediaStop);
  }

  // ---- Answer panels ----
  ZORVPanelStaticMultiline = AnswerPanel(this, "ZORVPanelStaticMultiline", 25, kPanelH);
  TntRichEditStaticMultiline =
      MakeControl<vcl::TTntRichEdit>(ZORVPanelStaticMultiline, this, "TntRichEditStaticMultiline", 4, 4, kPanelW - 8, kPanelH - 8);
  TntRichEditStaticMultiline->SetReadOnly(true);
  TntRichEditStaticMultiline->OnKeyPress = [this](vcl::TObject* s, char16_t& k) { KeyOnChoice(s, k); };

  ZORVPanelChoose = AnswerPanel(this, "ZORVPanelChoose", 174, kPanelH);
  for (int i = 0; i < 4; ++i) {
    // Choices A to D take upper-case letters in their control names and captions "a)" to "d)", in
    // rows 30 pixels apart from y 12.
    const std::string letter(1, static_cast<char>('A' + i));
    const int y = 12 + 30 * i;
    auto* point = MakeControl<vcl::TTntLabel>(ZORVPanelChoose, this, "LabelAnswerPoint" + letter, 12, y, 20, 16);
    point->SetCaption(vcl::Utf8ToWide(std::string(1, static_cast<char>('a' + i)) + ")"));
    auto* answer = MakeControl<vcl::TTntLabel>(ZORVPanelChoose, this, "TntLabelAnswer" + letter, 36, y, 320, 16);
    auto* mark = MakeControl<vcl::TTntImage>(ZORVPanelChoose, this, "ImageResult" + letter, 360, y, 16, 16);
    mark->SetVisible(false);
    // Clicking either the letter or the text picks choice i, which is captured by value.
    point->OnClick = answer->OnClick = [this, i](vcl::TObject*) { ChooseAnswer(i); };
    LabelAnswerPoint[static_cast<size_t>(i)] = point;
    TntLabelAnswer[static_cast<size_t>(i)] = answer;
    ImageResult[static_cast<size_t>(i)] = mark;
  }

  ZORVPanelSimpleEdit = AnswerPanel(this, "ZORVPanelSimpleEdit", 210, 64);
  ZORVSimpleLabel2 = MakeControl<TZORVSimpleLabel>(ZORVPanelSimpleEdit, this, "ZORVSimpleLabel2", 8, 4, 369, 16);
  TntEdit = MakeControl<vcl::TTntEdit>(ZORVPanelSimpleEdit, this, "TntEdit", 8, 26, 370, 30);
  TntEdit->SetBorderStyle(vcl::bsNone);
  TntEdit->SetText(WideString());
  TntEdit->SetColor(kPageFrameColor);
  TntEdit->OnChange = [this](vcl::TObject*) { RefitEdit(); };
  WatchEnter(TntEdit);

  ZORVPanelMultimasked = AnswerPanel(this, "ZORVPanelMultimasked", 174, kPanelH);
  ScrollBoxMultimasked = MakeControl<vcl::TScrollBox>(ZORVPanelMultimasked, this, "ScrollBoxMultimasked", 4, 4, kPanelW - 8, 128);
  ScrollBoxMultimasked->SetColor(11919865);
  TntMemoMultiMasked = MakeControl<vcl::TTntMemo>(ScrollBoxMultimasked, this, "TntMemoMultiMasked", 0, 0, kPanelW - 8, 128);
  TntMemoMultiMasked->SetReadOnly(true);
  // The memo only shows the text: the focus belongs to the gap boxes or to Next.
  TntMemoMultiMasked->OnEnter = [this](vcl::TObject*) {
    if (!flgPlacingGaps_ && ZORVColorButtonNext->CanFocus()) ZORVColorButtonNext->SetFocus();
  };

  ZORVPanelMultiEdit = AnswerPanel(this, "ZORVPanelMultiEdit", 174, kPanelH);
  TntMemoMultiEdit = MakeControl<vcl::TTntMemo>(ZORVPanelMultiEdit, this, "TntMemoMultiEdit", 4, 4, kPanelW - 8, kPanelH - 8);
  // A multi-line answer is sent as its text stands.
  TntMemoMultiEdit->OnChange = [this](vcl::TObject*) { AnswerText = TntMemoMultiEdit->Text(); };

  ZORVPanelMixup = AnswerPanel(this, "ZORVPanelMixup", 25, 288);
  ZORVPanelMixupWhite = MakeControl<TZORVPanel>(ZORVPanelMixup, this, "ZORVPanelMixupWhite", 4, 4, kPanelW - 8, 280);
  ZORVPanelMixupWhite->SetColor(vcl::clWhite);
  ZORVPanelMixupWhite->OnDragOver = [this](vcl::TObject*, vcl::TObject* source, int, int, vcl::TDragState, bool& accept) {
    // Only the page's own word labels may be dropped on the white panel.
    accept = std::find(WordLabels.begin(), WordLabels.end(), source) != WordLabels.end();
  };
  ZORVPanelMixupWhite->OnDragDrop = [this](vcl::TObject* s, vcl::TObject* source, int x, int y) {
    ZORVPanelMixupWhiteDragDrop(s, source, x, y);
  };
  TntLabelMixupHelp = MakeControl<vcl::TTntLabel>(this, this, "TntLabelMixupHelp", kPanelX, 317, 385, 13);
  TntLabelMixupHelp->SetCaption(vcl::Utf8ToWide("Az egérrel foghatja meg és teheti a szavakat helyes sorrendbe"));
  TntLabelMixupHelp->SetVisible(false);

  Button1 = MakeControl<vcl::TTntButton>(this, this, "Button1", 0, 0, 17, 17);
  Button1->SetVisible(false);
  Button1->OnClick = [this](vcl::TObject* s) { Button1Click(s); };

  // Every timer starts disabled; TimerTeszt ticks once a second for the countdown, and
  // TimerProgress runs every 50 ms.
  for (vcl::TTimer* t : {&TimerTeszt, &TimerMedia, &TimerProgress, &TimerAutoRecord, &TimerClickHere})
    t->SetEnabled(false);
  TimerTeszt.SetInterval(1000);
  TimerTeszt.SetOnTimer([this](vcl::TObject* s) { TimerTesztTimer(s); });
  TimerMedia.SetInterval(1000);
  TimerProgress.SetInterval(50);

  // ---- Run-time controls ----
  for (int i = 0; i < kGapEdits; ++i) {
    // The gap boxes form a fixed pool inside the scroll box and stay hidden until they are placed;
    // they take the memo's font so they match its text.
    auto* e = MakeControl<vcl::TEdit>(ScrollBoxMultimasked, this, "GapEdit" + std::to_string(i + 1), 0, 0, 60, 16);
    e->SetVisible(false);
    e->SetBorderStyle(vcl::bsNone);
    e->Font()->Assign(TntMemoMultiMasked->Font());
    e->SetColor(kGapColor);
    e->OnEnter = [e](vcl::TObject*) { e->SetColor(kGapFocusColor); };
    e->OnExit = [e](vcl::TObject*) { e->SetColor(kGapColor); };
    // The visible gaps are joined with kSeparator: gaps "a", "" and "c" give a, separator,
    // separator, c, which Unanswered treats as an empty gap.
    e->OnChange = [this](vcl::TObject*) {
      WideString joined;
      bool first = true;
      for (vcl::TEdit* g : GapEdits) {
        if (!g->Visible()) continue;
        if (!first) joined += kSeparator;
        joined += g->Text();
        first = false;
      }
      AnswerText = joined;
    };
    WatchEnter(e);
    GapEdits[static_cast<size_t>(i)] = e;
  }
  for (int i = 0; i < kWordLabels; ++i) {
    // The word labels are a fixed pool that automatic drag mode lets the user drag onto the white
    // panel.
    auto* l = MakeControl<vcl::TLabel>(ZORVPanelMixupWhite, this, "WordLabel" + std::to_string(i + 1), 8, 8, 10, 13);
    l->SetVisible(false);
    l->SetAutoSize(true);
    l->SetDragMode(vcl::dmAutomatic);
    l->SetCursor(vcl::crHandPoint);
    l->Font()->Assign(ZORVPanelMixupWhite->Font());
    l->SetColor(kGapColor);
    WordLabels[static_cast<size_t>(i)] = l;
  }
  for (size_t i = 0; i < Placeholders.size(); ++i)
    Placeholders[i] = WideString(static_cast<size_t>(std::array<int, 6>{12, 18, 24, 36, 48, 60}[i]), u'.');
}

// Enter in a one-line input clicks Next.
void TFrame2_1::WatchEnter(vcl::TWinControl* control) {
  // Acts only while Next is enabled; the key is cleared so the control does not handle Enter
  // itself as well.
  control->OnKeyDown = [this](vcl::TObject*, uint16_t& key, vcl::TShiftState) {
    if (key == VK_RETURN && ZORVColorButtonNext->Enabled()) {
      key = 0;
      ZORVColorButtonNextClick(ZORVColorButtonNext);
    }
  };
}

void TFrame2_1::ClearItems() {
  items_.clear();
  // With index -1, the next ShowNextItem starts at item 0; bumping testRun_ marks any open
  // question as stale.
  index_ = -1;
  ++testRun_;
}

// Seconds become a fraction of a day: 600 gives about 0.006944, and -1 gives a negative value,
// which means no timer.
void TFrame2_1::SetTimeLimit(int seconds) { timeLeft_ = seconds / 86400.0; }

// Truncated, with room for the rounding of the stored fraction (599 s must not read as 598).
int TFrame2_1::GetRemainingSeconds() const {
  const double seconds = timeLeft_ * 86400.0;
  // A stored 599/86400 may multiply back to 598.9999999; the added 1e-6 carries it past 599 before
  // truncation, and negative values get the same margin.
  return static_cast<int>(std::trunc(seconds + (seconds < 0 ? -1e-6 : 1e-6)));
}

void TFrame2_1::StartTest() {
  index_ = -1;
  ++testRun_;
  // Workers from an earlier run are stopped before new ones are made.
  StopWorkers();
  TTestPagesContext& ctx = TestPagesContext();
  const WideString mediaFolder = ctx.MediaFolder ? ctx.MediaFolder() : WideString();
  TScpComm* scp = ctx.ScpComm ? ctx.ScpComm() : nullptr;
  // Without a media folder there is neither a cache nor a downloader, and no media are fetched.
  // The downloader is created suspended and reads items_ through a pointer, so the list must not
  // change until StopWorkers.
  if (!mediaFolder.empty()) {
    MediaCache = std::make_unique<TBinaryTools>(mediaFolder, "scpdata", ctx.ProgramVersion ? ctx.ProgramVersion() : 0);
    MediaDownloader = std::make_unique<TThreadScpData>(true, scp, MediaCache.get(), &items_, ctx.WriteLog);
  }
  Answers->StartSender(scp);
  if (MediaDownloader) MediaDownloader->Start();
  TimerTeszt.SetInterval(1000);
  // Only a limit of 0 or more runs the countdown; a limit of 0 ends the test at the first tick.
  TimerTeszt.SetEnabled(timeLeft_ >= 0);
  TimerMedia.SetEnabled(false);
  TimerProgress.SetEnabled(false);
  TimerAutoRecord.SetEnabled(false);
  TimerClickHere.SetEnabled(false);
  AnimateLoadBinaryData->SetActive(false);
  AnimateLoadBinaryData->SetVisible(false);
  ImageLoadBinaryData->SetVisible(false);
  TntLabelClickHere->SetVisible(false);
  ImageClickHere->SetVisible(false);
  if (timeLeft_ >= 0) ShowTimeLeft();
}

void TFrame2_1::HideItemControls() {
  // Hides every item-specific control and clears the shown picture, leaving the gap boxes and word
  // labels to HideGapsAndWords.
  for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{
           ZORVPanelStaticMultiline, ZORVPanelChoose, ZORVPanelSimpleEdit, ZORVPanelMultimasked, ZORVPanelMultiEdit,
           ZORVPanelMixup, TntEditComment, ImageSpeaker, TntLabelSpeaker, ImageMaxSoundPlay, ProgressBar, PanelTick,
           ImageMarker1, ImageMarker2, ImagePausePlay, ZORVColorButtonMediaRecord, ZORVColorButtonMediaPlay,
           ZORVColorButtonMediaStop, TntLabelRPP, TntLabelMixupHelp, AnimateLoadBinaryData})
    c->SetVisible(false);
  for (TZORVSimpleLabel* l : ZORVSimpleLabelDst) l->SetVisible(false);
  AnimateLoadBinaryData->SetActive(false);
  ImageBinData->Picture()->Assign(nullptr);
}

void TFrame2_1::HideGapsAndWords() {
  for (vcl::TEdit* e : GapEdits) e->SetVisible(false);
  for (vcl::TLabel* l : WordLabels) l->SetVisible(false);
}

bool TFrame2_1::ShowNextItem() {
  TTestPagesContext& ctx = TestPagesContext();
  AnswerText.clear();
  ZORVColorButtonNext->SetEnabled(true);
  HideItemControls();
  // A wait or retry of the previous item's media ends with it, whatever the next item is.
  TimerMedia.SetEnabled(false);
  ImageLoadBinaryData->SetVisible(false);
  ProgressBar->SetPosition(0);
  // The designed heights and the media buttons' places come back for every item.
  for (TZORVPanel* p : {ZORVPanelStaticMultiline, ZORVPanelChoose, ZORVPanelMultimasked, ZORVPanelMultiEdit})
    p->SetHeight(kPanelH);
  ScrollBoxMultimasked->SetHeight(128);
  TntMemoMultiMasked->SetBounds(0, 0, ScrollBoxMultimasked->ClientWidth(), ScrollBoxMultimasked->ClientHeight());
  TntMemoMultiEdit->SetHeight(kPanelH);
  ZORVColorButtonMediaRecord->SetLeft(244);
  ZORVColorButtonMediaPlay->SetLeft(272);
  ZORVColorButtonMediaStop->SetLeft(300);
  TntLabelRPP->SetLeft(330);
  // The sound-play settings go back to their defaults (no play limit, rewinding allowed) before
  // the item is shown.
  PlayThenRecord = false;
  PlaysLeft = -1;
  RewindAllowedNow = true;
  for (int i = 0; i < 4; ++i) {
    ImageResult[static_cast<size_t>(i)]->SetVisible(false);
    LabelAnswerPoint[static_cast<size_t>(i)]->Font()->SetStyle(vcl::TFontStyles{});
    TntLabelAnswer[static_cast<size_t>(i)]->Font()->SetStyle(vcl::TFontStyles{});
  }

  ++index_;
  const int count = static_cast<int>(items_.size());
  while (index_ < count && items_[static_cast<size_t>(index_)]->Done != 0) ++index_;
  const WideString header = TranslateKey("FRAME21#HEADER") + u": " + (Frame2 ? Frame2->TestName() : WideString());
  // Past the last item, Next and all timers stop, the end message is shown and false tells the
  // caller to leave the page.
  if (index_ >= count) {
    ZORVColorButtonNext->SetEnabled(false);
    for (vcl::TTimer* t : {&TimerTeszt, &TimerProgress, &TimerAutoRecord, &TimerMedia, &TimerClickHere})
      t->SetEnabled(false);
    if (ctx.SetPageHeader) ctx.SetPageHeader(header);
    if (ctx.Message) ctx.Message("MSG#TESZT_END");
    return false;
  }
  // The header counts from 1: index 2 of ten items reads "(3/10)".
  if (ctx.SetPageHeader)
    ctx.SetPageHeader(header + u" (" + vcl::Utf8ToWide(std::to_string(index_ + 1)) + u"/" +
                      vcl::Utf8ToWide(std::to_string(count)) + u")");
  ShowItem(*items_[static_cast<size_t>(index_)]);
  // Pending messages are handled so the item is painted before the speaker's click handler runs
  // for it.
  vcl::Application->ProcessMessages();
  if (ImageSpeaker->Visible()) ImageSpeakerClick(ImageSpeaker);
  return true;
}

bool TFrame2_1::Unanswered() const {
  const WideString sep = kSeparator;
  // An answer counts as missing when it is empty or when a separator is doubled, leading or
  // trailing, each of which marks an empty gap.
  return AnswerText.empty() || AnswerText.find(sep + sep) != WideString::npos || AnswerText.rfind(sep, 0) == 0 ||
         EndsWith(AnswerText, sep);
}

void TFrame2_1::ZORVColorButtonNextClick(vcl::TObject*) {
  TTestPagesContext& ctx = TestPagesContext();
  // Does nothing when no item is current, for example after the end or after ClearItems.
  if (index_ < 0 || index_ >= static_cast<int>(items_.size())) return;
  if (Unanswered()) {
    const uint64_t run = testRun_;
    const int index = index_;
    const bool nextEnabled = ZORVColorButtonNext->Enabled();
    // Any reply other than 1 keeps the item open.
    if (!ctx.Question || ctx.Question("QST#TESZT_NOANSWER", 2) != 1) return;
    // The question's loop runs timers and messages: the time may have run out, or the page been
    // left, while it was open.
    if (run != testRun_ || index != index_ || index_ < 0 || index_ >= static_cast<int>(items_.size()) ||
        !Visible() || (nextEnabled && !ZORVColorButtonNext->Enabled()))
      return;
    // A confirmed empty answer is sent as "NULL"; a partly filled gap answer is sent as typed.
    if (AnswerText.empty()) AnswerText = u"NULL";
  }
  TimerClickHere.SetEnabled(false);
  TntLabelClickHere->SetVisible(false);
  ImageClickHere->SetVisible(false);

  const TExercise& item = *items_[static_cast<size_t>(index_)];
  // Grammar items are sent as "xmlex" with their input type, word tests as "wordtest" with their
  // sub-type; an item with no data sends nothing but still advances.
  if (const TExerciseGrammar* g = item.Grammar())
    MakeAnswerXml(u"xmlex", g->UserInputType, g->Id, item.TestId, AnswerText);
  else if (const TExerciseWordTest* w = item.WordTest())
    MakeAnswerXml(u"wordtest", w->Type, w->Id, item.TestId, AnswerText);
  ReleaseMedia();
  HideGapsAndWords();
  if (!ShowNextItem()) EndAndShowList();
}

void TFrame2_1::EndAndShowList() {
  TTestPagesContext& ctx = TestPagesContext();
  if (ctx.LeaveCurrentFrame) ctx.LeaveCurrentFrame();
  if (ctx.ShowTestList) ctx.ShowTestList();
}

void TFrame2_1::ShowTimeLeft() {
  TTestPagesContext& ctx = TestPagesContext();
  // FormatDateTime reads timeLeft_ as a day fraction: 600 seconds show as "00:10:00".
  if (ctx.SetTimeLabel) ctx.SetTimeLabel(vcl::AnsiToWide(vcl::FormatDateTime("hh:nn:ss", timeLeft_)));
}

void TFrame2_1::TimerTesztTimer(vcl::TObject*) {
  // Each tick subtracts its interval in days, 1000 ms per tick.
  timeLeft_ -= TimerTeszt.Interval() / kMsPerDay;
  // Whole milliseconds decide, so that the sum of the ticks meets 0 exactly.
  if (std::llround(timeLeft_ * kMsPerDay) <= 0) timeLeft_ = 0;
  ShowTimeLeft();
  if (timeLeft_ > 0) return;
  // When the time is up, the countdown stops, the view is reset, the timeout message is shown and
  // the list comes back.
  TimerTeszt.SetEnabled(false);
  ResetView();
  TTestPagesContext& ctx = TestPagesContext();
  if (ctx.Message) ctx.Message("MSG#TESZT_TIMEOUT");
  EndAndShowList();
}

void TFrame2_1::ResetView() {
  TTestPagesContext& ctx = TestPagesContext();
  ZORVColorButtonNext->SetEnabled(false);
  // Playback is stopped through the stop button's own click, so its stop handling runs, and only
  // when that button is visible and enabled.
  if (ZORVColorButtonMediaStop->Visible() && ZORVColorButtonMediaStop->Enabled()) ZORVColorButtonMediaStop->Click();
  HideItemControls();
  if (ctx.SetTimeLabel) ctx.SetTimeLabel(u"00:00:00");
  for (vcl::TTimer* t : {&TimerTeszt, &TimerMedia, &TimerProgress, &TimerAutoRecord, &TimerClickHere})
    t->SetEnabled(false);
  ReleaseMedia();
}

void TFrame2_1::StopTest() {
  // The workers are stopped before ClearItems because the downloader reads items_, which must not
  // change while its pass runs.
  ++testRun_;
  ResetView();
  StopWorkers();
  ClearItems();
  HideGapsAndWords();
}

void TFrame2_1::ChooseAnswer(int choice) {
  // Only choices 0 to 3 whose text is visible are accepted; the chosen row gets a bold letter,
  // underlined text and its mark, and every other row is reset.
  if (choice < 0 || choice > 3 || !TntLabelAnswer[static_cast<size_t>(choice)]->Visible()) return;
  for (int i = 0; i < 4; ++i) {
    const bool on = i == choice;
    ImageResult[static_cast<size_t>(i)]->SetVisible(on);
    LabelAnswerPoint[static_cast<size_t>(i)]->Font()->SetStyle(on ? vcl::TFontStyles{vcl::fsBold} : vcl::TFontStyles{});
    TntLabelAnswer[static_cast<size_t>(i)]->Font()->SetStyle(on ? vcl::TFontStyles{vcl::fsUnderline}
                                                                : vcl::TFontStyles{});
  }
  AnswerText = TntLabelAnswer[static_cast<size_t>(choice)]->Caption();
  if (choice == 0 && ZORVColorButtonNext->CanFocus()) ZORVColorButtonNext->SetFocus();
}

void TFrame2_1::KeyOnChoice(vcl::TObject*, char16_t& Key) {
  if (!ZORVPanelChoose->Visible()) return;
  // Upper-case A to D are folded to lower case, so either case picks a choice.
  const char16_t lower = (Key >= u'A' && Key <= u'D') ? static_cast<char16_t>(Key - u'A' + u'a') : Key;
  if (lower < u'a' || lower > u'd') return;
  ChooseAnswer(lower - u'a');
  // The key is consumed so the focused control does not also handle it.
  Key = 0;
}

void TFrame2_1::Button1Click(vcl::TObject*) {
  TTestPagesContext& ctx = TestPagesContext();
  if (!Form_PanelOneSizeable) return;
  // Moves the runner between the page container and the resizable window, and shows or hides that
  // window to match.
  if (Parent() == Form_PanelOneSizeable) {
    if (ctx.PageContainer) SetParent(ctx.PageContainer());
    Form_PanelOneSizeable->Hide();
  } else {
    Form_PanelOneSizeable->SetCaption(ctx.PageHeader ? ctx.PageHeader() : WideString());
    Form_PanelOneSizeable->Show();
    SetParent(Form_PanelOneSizeable);
  }
}

bool TFrame2_1::MakeAnswerXml(const WideString& kind, int uiType, int exerciseId, int testId,
                              const WideString& answer) {
  return Answers->MakeAnswerXml(kind, uiType, exerciseId, testId, answer);
}

void TFrame2_1::FlushAnswers() {
  TTestPagesContext& ctx = TestPagesContext();
  TAnswerWait wait;
  // The callbacks hold the context by reference and are used only during the FlushAnswers call
  // below.
  wait.Show = [&ctx](const AnsiString& key) {
    if (ctx.ShowWait) ctx.ShowWait(key);
  };
  wait.Hide = [&ctx] {
    if (ctx.HideWait) ctx.HideWait();
  };
  Answers->FlushAnswers(ctx.ScpComm ? ctx.ScpComm() : nullptr, wait);
}

void TFrame2_1::StopWorkers() {
  TTestPagesContext& ctx = TestPagesContext();
  // The downloader is destroyed first, and its destructor waits for its pass to end; then the
  // sender stops, and the cache goes last because both run against it.
  if (ctx.ShowWait) ctx.ShowWait("FRAMEWAIT#ENDLOADBINDATA");
  MediaDownloader.reset();
  if (ctx.ShowWait) ctx.ShowWait("FRAMEWAIT#ENDSENDANSWER");
  Answers->StopSender();
  MediaCache.reset();
  if (ctx.HideWait) ctx.HideWait();
}
