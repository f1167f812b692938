/*
 * Builds the progress page's controls and keeps a copy of its heading, status and percent under a
 * mutex. Worker threads store values through StoreProgress while only the page's own calls touch
 * the controls. SetHeader, SetStatus and SetPercent each record a value and then update one
 * control. RefreshView copies all three values under the lock and replays them through those
 * setters, and SetProgress stores all three at once before doing the same. The lock is never held
 * while a control is changed.
 */
#include "client/controls/FrameProgress.h"

#include "client/controls/PageFrame.h"
#include "client/foundation/Translate.h"

using namespace vcl;

TFrameProgress* FrameProgress = nullptr;

namespace {
// TColor packs blue in the high byte: 33·65536 + 90·256 + 124 = 2185852.
constexpr TColor kStatusBrown = 2185852;  // red 124, green 90, blue 33
}  // namespace

TFrameProgress::TFrameProgress(TComponent* AOwner) : TFrame(AOwner) {
  SetBounds(0, 0, 425, 69);
  TControl::SetColor(kPageFrameColor);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);

  ZORVPanelBkgnd = New<TZORVPanel>(this);
  ZORVPanelBkgnd->SetName("ZORVPanelBkgnd");
  ZORVPanelBkgnd->SetParent(this);
  ZORVPanelBkgnd->SetAlign(alClient);
  ZORVPanelBkgnd->SetBevelInner(bvLowered);
  ZORVPanelBkgnd->SetColor(kPageFrameColor);

  TntLabelProgressHeader = New<TTntLabel>(this);
  TntLabelProgressHeader->SetName("TntLabelProgressHeader");
  TntLabelProgressHeader->SetParent(ZORVPanelBkgnd);
  TntLabelProgressHeader->SetBounds(10, 10, 0, 13);
  TntLabelProgressHeader->SetAutoSize(true);
  TntLabelProgressHeader->SetTransparent(true);
  TntLabelProgressHeader->Font()->SetColor(kPageTextColor);

  ProgressBar = New<TProgressBar>(this);
  ProgressBar->SetName("ProgressBar");
  ProgressBar->SetParent(ZORVPanelBkgnd);
  ProgressBar->SetBounds(10, 25, 405, 19);
  ProgressBar->SetMin(0);
  ProgressBar->SetMax(100);
  ProgressBar->SetStep(1);

  ZORVSimpleLabelPercent = New<TZORVSimpleLabel>(this);
  ZORVSimpleLabelPercent->SetName("ZORVSimpleLabelPercent");
  ZORVSimpleLabelPercent->SetParent(ZORVPanelBkgnd);
  ZORVSimpleLabelPercent->SetAlignment(taRightJustify);
  ZORVSimpleLabelPercent->SetTransparent(true);
  ZORVSimpleLabelPercent->SetBounds(405, 10, 11, 13);
  ZORVSimpleLabelPercent->Font()->SetColor(kPageTextColor);

  TntLabelProgressStatus = New<TTntLabel>(this);
  TntLabelProgressStatus->SetName("TntLabelProgressStatus");
  TntLabelProgressStatus->SetParent(ZORVPanelBkgnd);
  // With a fixed width and centred alignment, a status of any length stays centred across the
  // panel instead of growing from the left.
  TntLabelProgressStatus->SetAutoSize(false);
  TntLabelProgressStatus->SetBounds(8, 50, 405, 13);
  TntLabelProgressStatus->SetAlignment(taCenter);
  TntLabelProgressStatus->SetTransparent(true);
  TntLabelProgressStatus->Font()->SetColor(kStatusBrown);

  // Runs only when a translator exists.
  if (Translator) Translator->TranslateFrame(this);
  // The texts are the callers' to set; the page starts empty.
  TntLabelProgressHeader->SetCaption(WideString());
  TntLabelProgressStatus->SetCaption(WideString());
  ZORVSimpleLabelPercent->SetCaption(WideString());
}

void TFrameProgress::SetProgress(const WideString& header, const WideString& status, int percent) {
  {
    // All three values are set in one locked step, so a reader on another thread never sees the
    // heading of one call with the percent of another.
    std::lock_guard<std::mutex> lock(mu_);
    header_ = header;
    status_ = status;
    percent_ = percent;
  }
  // The lock is released first: RefreshView and the setters take the same non-recursive
  // std::mutex, so calling them while holding it would deadlock.
  RefreshView();
}

void TFrameProgress::StoreProgress(const WideString& status, int percent) {
  // Only the stored copy changes; the controls keep showing the old values until RefreshView runs.
  std::lock_guard<std::mutex> lock(mu_);
  status_ = status;
  percent_ = percent;
}

WideString TFrameProgress::Header() const {
  std::lock_guard<std::mutex> lock(mu_);
  return header_;
}

WideString TFrameProgress::Status() const {
  std::lock_guard<std::mutex> lock(mu_);
  return status_;
}

int TFrameProgress::Percent() const {
  std::lock_guard<std::mutex> lock(mu_);
  return percent_;
}

void TFrameProgress::RefreshView() {
  WideString header, status;
  int percent;
  {
    // The values are copied under the lock and shown after it is released, because each setter
    // below locks the mutex again.
    std::lock_guard<std::mutex> lock(mu_);
    header = header_;
    status = status_;
    percent = percent_;
  }
  // Each setter stores its value again, unchanged, and then updates its own control.
  SetHeader(header);
  SetStatus(status);
  SetPercent(percent);
}

void TFrameProgress::SetHeader(const WideString& text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    header_ = text;
  }
  TntLabelProgressHeader->SetCaption(text);
  TntLabelProgressHeader->Repaint();
}

void TFrameProgress::SetStatus(const WideString& text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    status_ = text;
  }
  TntLabelProgressStatus->SetCaption(text);
  TntLabelProgressStatus->Repaint();
}

void TFrameProgress::SetPercent(int percent) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    percent_ = percent;
  }
  ProgressBar->SetPosition(percent);
  // The position is read back from the bar, so a percent of 150 shows as "100%" and -5 shows as
  // nothing. percent_ and Percent() still keep 150 or -5.
  const int shown = ProgressBar->Position();
  ZORVSimpleLabelPercent->SetCaption(shown == 0 ? WideString() : IntToWide(shown) + u"%");
  ZORVSimpleLabelPercent->Repaint();
}
