#pragma once
// TFrame_Chat3, the call archive: the recorded calls with the partner the conversation page shows
// (the page's CallRecordings, one grid row each). The user plays and stops a recording, seeks in it
// with a click on the bar or by dragging the tick, lets silent gaps be skipped, sends it to a
// partner as a file transfer, deletes it or gives it a comment (kept in "voice.ini" beside the
// recordings). Playback runs in the core library through the voice binding; its events come back
// through the main window (SetPlaying, SetPlayPosition). One instance, made by the conversation
// page into its chat panel and reached through Frame_Chat3.
#include <cstdint>
#include <vector>

#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

class TZORVGrid;
class TZORVColorButton;
class TZORVColorCheck;
class TZORVSimpleLabel;

class TFrame_Chat3 : public vcl::TFrame {
  VCL_CLASS(TFrame_Chat3)
 public:
  // Partners of the send-to submenu; two more entries follow them (a line and the administrator).
  static constexpr int kSendPartners = 126;
  static constexpr int32_t kAdminId = 1867;

  explicit TFrame_Chat3(vcl::TComponent* AOwner);
  ~TFrame_Chat3() override;

  void ZORVColorButtonPlayClick(vcl::TObject* Sender);
  void ZORVColorButtonStopClick(vcl::TObject* Sender);
  void ZORVGridDblClick(vcl::TObject* Sender);
  void MenuShowClick(vcl::TObject* Sender);
  void Lellts1Click(vcl::TObject* Sender);
  // A right button press selects the row under the mouse as a left one does.
  void ZORVGridMouseDown(vcl::TObject* Sender, vcl::TMouseButton button, vcl::TShiftState shift, int x, int y);
  // Rebuilds the send-to submenu from the partner list.
  void TntPopupMenuPopup(vcl::TObject* Sender);
  void SendVoiceToClick(vcl::TObject* Sender);
  void MenuDeleteClick(vcl::TObject* Sender);
  void MenuCommentClick(vcl::TObject* Sender);
  void ZORVColorCheckSkipGapClick(vcl::TObject* Sender);
  // Seeking, only while a recording plays: a click on the bar, or the tick dragged and let go.
  void ProgressBarMouseDown(vcl::TObject* Sender, vcl::TMouseButton button, vcl::TShiftState shift, int x, int y);
  void PanelTickMouseDown(vcl::TObject* Sender, vcl::TMouseButton button, vcl::TShiftState shift, int x, int y);
  void PanelTickMouseMove(vcl::TObject* Sender, vcl::TShiftState shift, int x, int y);
  void PanelTickMouseUp(vcl::TObject* Sender, vcl::TMouseButton button, vcl::TShiftState shift, int x, int y);
  void FrameEnter(vcl::TObject* Sender);

  // The core library's playback started or ended.
  void SetPlaying(bool playing) { Playing = playing; }
  // A playback position in milliseconds: bar, tick (unless the user holds it) and time label.
  void SetPlayPosition(int32_t ms);
  // "mm:ss/mm:ss" of a position and a length, each rounded to whole seconds; empty for 0 or less.
  static WideString PlayProgressText(int64_t ms, int64_t maximum);

  bool Playing = false;
  bool TickFollows = true;
  // The send-to submenu's entries: partner id (-1 for the line), user name, full name.
  std::vector<int32_t> SendIds;
  std::vector<AnsiString> SendUserNames;
  std::vector<WideString> SendFullNames;

  TZORVGrid* ZORVGrid = nullptr;
  vcl::TProgressBar* ProgressBar = nullptr;
  vcl::TPanel* PanelTick = nullptr;
  vcl::TImage* ImageMarker1 = nullptr;
  vcl::TImage* ImageMarker2 = nullptr;
  TZORVColorButton* ZORVColorButtonPlay = nullptr;
  TZORVColorButton* ZORVColorButtonStop = nullptr;
  TZORVColorCheck* ZORVColorCheckSkipGap = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelPlayProgress = nullptr;
  vcl::TTntPopupMenu* TntPopupMenu = nullptr;
  vcl::TTntMenuItem* MenuShow = nullptr;
  vcl::TTntMenuItem* Lellts1 = nullptr;
  vcl::TTntMenuItem* SendVoiceTo = nullptr;
  vcl::TTntMenuItem* MenuDelete = nullptr;
  vcl::TTntMenuItem* MenuComment = nullptr;

 private:
  // The row is one of the page's recordings.
  bool ValidRow(int row) const;
  // The bar's x of a frame x, kept on the bar, and the position it stands for.
  int BarX(int frameX) const;
  int32_t TargetOf(int barX) const;
  // Tick and markers centred on x, the bar to its position, and the core seeks there.
  void SeekTo(int frameX);
};

extern TFrame_Chat3* Frame_Chat3;
