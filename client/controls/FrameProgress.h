#pragma once
// TFrameProgress: the progress page shown in the main window's work area during long work
// (synchronisation, shutdown, lesson import, handheld export): a heading, a 0 to 100 bar with a
// percent label and a status line. One instance, the global FrameProgress.
//
// Worker threads do not touch the page: they store a status and percent (StoreProgress, from any
// thread) and post a message to the main window, whose handler calls RefreshView.
#include <mutex>

#include "client/controls/ZORVPanel.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"

class TFrameProgress : public vcl::TFrame {
  VCL_CLASS(TFrameProgress)
 public:
  explicit TFrameProgress(vcl::TComponent* AOwner);

  void SetProgress(const WideString& header, const WideString& status, int percent);
  // Shows the stored heading, status and percent.
  void RefreshView();
  void SetHeader(const WideString& text);
  void SetStatus(const WideString& text);
  // The bar keeps positions inside 0 to 100; the label shows the bar's position and "%", or
  // nothing at 0.
  void SetPercent(int percent);

  // Any thread: the values the next RefreshView shows.
  void StoreProgress(const WideString& status, int percent);
  WideString Header() const;
  WideString Status() const;
  int Percent() const;

  TZORVPanel* ZORVPanelBkgnd;
  vcl::TTntLabel* TntLabelProgressHeader;
  vcl::TProgressBar* ProgressBar;
  TZORVSimpleLabel* ZORVSimpleLabelPercent;
  vcl::TTntLabel* TntLabelProgressStatus;

 private:
  mutable std::mutex mu_;  // Header, Status and Percent are also written by worker threads
  WideString header_;
  WideString status_;
  int percent_ = 0;
};

extern TFrameProgress* FrameProgress;
