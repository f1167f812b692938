#pragma once
// TFrame32: the conversation page. One instance, created hidden at start-up into the page panel and reached
// through Frame32.
#include <cstdint>
#include <vector>

#include "platform/vcl/DateTime.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Timer.h"

class TFrame_Chat2;

class TFrame32 : public vcl::TFrame {
  VCL_CLASS(TFrame32)
 public:
  explicit TFrame32(vcl::TComponent* AOwner);

  // Run before any conversation sub-page is shown.
  bool PrepareShow();

  // Runs while the page is shown.
  vcl::TTimer TimerMsgListQueue;

  // What the history page reaches. The page's content comes with its own work; until then these
  // keep the user and do nothing else.
  // Shows that user (header, comment, online picture, live chat).
  virtual void OpenPartner(int32_t partnerId, const WideString& fullName, const AnsiString& userName,
                           const WideString& comment, int32_t kind, bool online, TDateTime lastTime, int32_t pingAge);
  // The call button: calls the user shown.
  virtual void ZORVColorButtonCallClick(vcl::TObject*) {}
  // The tab "Chat archívum": lists the days of the chat archive with the user shown into
  // ChatArchiveDays, the first day on the archive grid's row 1.
  virtual void TntLabelPageCtrl12Click(vcl::TObject*) {}
  // The tab "Hívás archívum".
  virtual void TntLabelPageCtrl13Click(vcl::TObject*) {}

  // The user shown; 0 none.
  int32_t PartnerId = 0;
  // The days (whole-day dates) of the chat archive tab, in the order of its grid's rows.
  std::vector<TDateTime> ChatArchiveDays;
  // The chat archive frame of the archive tab.
  TFrame_Chat2* FrameChatArchive = nullptr;
};

// The chat archive frame: a grid of days whose current row can be set and opened.
class TFrame_Chat2 : public vcl::TFrame {
  VCL_CLASS(TFrame_Chat2)
 public:
  explicit TFrame_Chat2(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {}
  virtual void SetGridRow(int row) { GridRow = row; }
  // Opens the conversation of the day on the current row.
  virtual void ZORVGridDblClick(vcl::TObject*) {}
  int GridRow = 0;
};

extern TFrame32* Frame32;
