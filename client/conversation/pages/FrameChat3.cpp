/*
 * Builds the call archive frame and handles its events. Grid row r stands for Frame32's
 * CallRecordings[r - 1], since row 0 is the header, and each action that uses the selection checks
 * its row through ValidRow first. Playing, stopping, seeking, skipping gaps and sending go to the
 * voice binding from the partner page context, and each of them does nothing when there is no
 * binding. Position updates come in through SetPlayPosition; while the user holds the tick,
 * TickFollows is false, so the bar and label move on but the tick stays where it was dragged.
 * Delete and comment change the recording's file or its "voice.ini" section, and then the page's
 * list.
 */
#include "client/conversation/pages/FrameChat3.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/Partner.h"
#include "client/conversation/RichSmileTools.h"
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/ChatPageParts.h"
#include "client/conversation/pages/ChatWindows.h"
#include "client/conversation/pages/ConversationPageContext.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/PartnerPageContext.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/IniFileZORV.h"

TFrame_Chat3* Frame_Chat3 = nullptr;

namespace {

// The frame's background, also given to its buttons and the skip-gap check so that they match it.
constexpr vcl::TColor kCallArchiveColor = 9949693;

TVoiceComm* CallArchiveVoice() {
  // The binding sits behind an optional accessor, so the result is null when the context has no
  // accessor or the accessor returns none; every caller checks for null.
  const auto& get = PartnerPageContext().VoiceComm;
  return get ? get() : nullptr;
}

// A picture of the program's image folder, its fuchsia transparent, the image sized to it.
void LoadCallArchiveMarker(vcl::TImage* image, const char* name) {
  image->SetTransparent(true);
  // When loading fails or gives no graphic, nothing is resized and the image keeps its 25x17
  // bounds.
  if (image->Picture()->LoadFromFile(ProgramImageFile(name)) && image->Picture()->Graphic()) {
    vcl::TGraphic* g = image->Picture()->Graphic();
    g->SetTransparentColor(vcl::clFuchsia);
    g->SetTransparentMode(vcl::tmFixed);
    image->SetWidth(g->Width());
    image->SetHeight(g->Height());
  }
}

// The recording's file name: its section in "voice.ini".
AnsiString RecordingFileName(const WideString& path) {
  return std::filesystem::path(foundation::ToFsPath(path)).filename().string();
}

}  // namespace

TFrame_Chat3::TFrame_Chat3(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetName("Frame_Chat3");
  SetBounds(0, 0, 366, 291);
  SetColor(kCallArchiveColor);
  chatparts::SetFont(Font(), -11, kPageTextColor);
  SetVisible(false);
  OnEnter = [this](vcl::TObject* s) { FrameEnter(s); };

  TntPopupMenu = vcl::New<vcl::TTntPopupMenu>(this);
  TntPopupMenu->SetName("TntPopupMenu");
  TntPopupMenu->OnPopup = [this](vcl::TObject* s) { TntPopupMenuPopup(s); };
  vcl::TMenuItem* items = TntPopupMenu->Items();
  MenuShow = chatparts::MenuItem(this, items, "MenuShow", u"Lejátszás", [this](vcl::TObject* s) { MenuShowClick(s); });
  Lellts1 = chatparts::MenuItem(this, items, "Lellts1", u"Leállítás", [this](vcl::TObject* s) { Lellts1Click(s); });
  chatparts::MenuItem(this, items, nullptr, u"-", nullptr);
  // This item has no click handler of its own: TntPopupMenuPopup refills it with the send targets
  // each time the menu opens.
  SendVoiceTo = chatparts::MenuItem(this, items, "SendVoiceTo", u"Küldés", nullptr);
  chatparts::MenuItem(this, items, nullptr, u"-", nullptr);
  MenuDelete =
      chatparts::MenuItem(this, items, "MenuDelete", u"Törlés", [this](vcl::TObject* s) { MenuDeleteClick(s); });
  chatparts::MenuItem(this, items, nullptr, u"-", nullptr);
  MenuComment =
      chatparts::MenuItem(this, items, "MenuComment", u"Megjegyzés", [this](vcl::TObject* s) { MenuCommentClick(s); });

  ZORVGrid = pagelayout::Make<TZORVGrid>(this, this, "ZORVGrid", 0, 0, 366, 221);
  ZORVGrid->SetColCount(2);
  ZORVGrid->SetDefaultColWidth(120);
  ZORVGrid->SetDefaultRowHeight(16);
  ZORVGrid->SetRowCount(13);
  // The single fixed row is the header, which is why handlers read CallRecordings[row - 1].
  ZORVGrid->SetFixedRows(1);
  ZORVGrid->SetFixedCols(0);
  ZORVGrid->SetFixedColor(7976923);
  ZORVGrid->SetOptions(vcl::TGridOptions{vcl::goRowSelect});
  ZORVGrid->SetSelectedColor(kChatBackground);
  ZORVGrid->SetPopupMenu(TntPopupMenu);
  ZORVGrid->OnDblClick = [this](vcl::TObject* s) { ZORVGridDblClick(s); };
  ZORVGrid->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ZORVGridMouseDown(s, b, sh, x, y);
  };

  ProgressBar = pagelayout::Make<vcl::TProgressBar>(this, this, "ProgressBar", 7, 238, 352, 9);
  ProgressBar->SetMin(0);
  ProgressBar->SetMax(100);
  ProgressBar->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ProgressBarMouseDown(s, b, sh, x, y);
  };
  // A narrow gray panel serves as the draggable position tick; its centre marks the position,
  // hence the half-width offset wherever it is placed.
  PanelTick = pagelayout::Make<vcl::TPanel>(this, this, "PanelTick", 4, 234, 7, 17);
  PanelTick->SetBevelOuter(vcl::bvNone);
  PanelTick->SetCaption(u"");
  PanelTick->SetColor(vcl::clGray);
  PanelTick->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    PanelTickMouseDown(s, b, sh, x, y);
  };
  PanelTick->OnMouseMove = [this](vcl::TObject* s, vcl::TShiftState sh, int x, int y) { PanelTickMouseMove(s, sh, x, y); };
  PanelTick->OnMouseUp = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    PanelTickMouseUp(s, b, sh, x, y);
  };
  ImageMarker1 = pagelayout::Make<vcl::TImage>(this, this, "ImageMarker1", 7, 212, 25, 17);
  ImageMarker2 = pagelayout::Make<vcl::TImage>(this, this, "ImageMarker2", 7, 248, 25, 17);

  ZORVColorButtonPlay =
      chatparts::Button(this, this, "ZORVColorButtonPlay", u"Lejátszás", 7, 259, 90, kCallArchiveColor);
  ZORVColorButtonPlay->OnClick = [this](vcl::TObject* s) { ZORVColorButtonPlayClick(s); };
  ZORVColorButtonStop =
      chatparts::Button(this, this, "ZORVColorButtonStop", u"Leállítás", 102, 259, 90, kCallArchiveColor);
  ZORVColorButtonStop->OnClick = [this](vcl::TObject* s) { ZORVColorButtonStopClick(s); };
  ZORVColorCheckSkipGap = pagelayout::Make<TZORVColorCheck>(this, this, "ZORVColorCheckSkipGap", 200, 256, 159, 17);
  ZORVColorCheckSkipGap->SetCaption(u"Szünetek átugrása");
  ZORVColorCheckSkipGap->SetBkgndColor(kCallArchiveColor);
  // DataModuleZORV may be absent, and the check is then left without its images.
  if (DataModuleZORV) ZORVColorCheckSkipGap->SetImages(DataModuleZORV->ImageListCheck);
  // Skipping is on by default; the check's state is passed to the voice each time playback starts.
  ZORVColorCheckSkipGap->SetChecked(true);
  ZORVColorCheckSkipGap->OnClick = [this](vcl::TObject* s) { ZORVColorCheckSkipGapClick(s); };
  ZORVSimpleLabelPlayProgress =
      pagelayout::MakeLabel<TZORVSimpleLabel>(this, this, "ZORVSimpleLabelPlayProgress", 200, 274, u"");
  // With autosize off and the text right-aligned, the time text always ends at x = 359 (200 +
  // 159), whatever its length.
  ZORVSimpleLabelPlayProgress->SetAutoSize(false);
  ZORVSimpleLabelPlayProgress->SetBounds(200, 274, 159, 14);
  ZORVSimpleLabelPlayProgress->SetAlignment(vcl::taRightJustify);
  ZORVSimpleLabelPlayProgress->SetTransparent(true);

  if (Translator) Translator->TranslateFrame(this);
  // Playing is still false here, so the tick moves: at position 0 its left becomes 7 + 0 - 3 = 4,
  // its designed place, and the label is emptied.
  SetPlayPosition(0);
  LoadCallArchiveMarker(ImageMarker1, "PictureMarker1.png");
  LoadCallArchiveMarker(ImageMarker2, "PictureMarker2.png");
  // The tops are set after loading because the heights come from the pictures: marker 1 ends one
  // pixel above the bar and marker 2 starts one pixel below it.
  ImageMarker1->SetTop(ProgressBar->Top() - ImageMarker1->Height() - 1);
  ImageMarker2->SetTop(ProgressBar->Top() + ProgressBar->Height() + 1);
  ImageMarker1->SetVisible(false);
  ImageMarker2->SetVisible(false);
}

TFrame_Chat3::~TFrame_Chat3() {
  // Clears the global only while it still points at this instance.
  if (Frame_Chat3 == this) Frame_Chat3 = nullptr;
}

bool TFrame_Chat3::ValidRow(int row) const {
  // Frame32 may be absent. With 3 recordings, rows 1 to 3 pass, while row 0 (the header) and row 4
  // fail.
  return Frame32 && row >= 1 && row <= static_cast<int>(Frame32->CallRecordings.size());
}

// ---- Playback ----

void TFrame_Chat3::ZORVColorButtonPlayClick(vcl::TObject*) {
  const int row = ZORVGrid->Row();
  TVoiceComm* voice = CallArchiveVoice();
  if (!ValidRow(row) || !voice) return;
  // The hand cursor shows while the binding starts playback and is reset afterwards.
  vcl::Screen->SetCursor(vcl::crHandPoint);
  voice->StopPlayback();
  voice->StartPlayback(Frame32->CallRecordings[static_cast<size_t>(row - 1)].Path);
  // The skip choice is sent after each start, so every playback follows the check as it stands.
  voice->SkipGap(ZORVColorCheckSkipGap->Checked());
  vcl::Screen->SetCursor(vcl::crDefault);
}

void TFrame_Chat3::ZORVColorButtonStopClick(vcl::TObject*) {
  if (TVoiceComm* voice = CallArchiveVoice()) voice->StopPlayback();
}

void TFrame_Chat3::ZORVGridDblClick(vcl::TObject*) {
  // Markers left over from an earlier seek are hidden, and play goes through the button so that
  // its checks apply.
  ImageMarker1->SetVisible(false);
  ImageMarker2->SetVisible(false);
  ZORVColorButtonPlay->Click();
}

// Both menu items act through the buttons, so they behave exactly like a button press.
void TFrame_Chat3::MenuShowClick(vcl::TObject*) { ZORVColorButtonPlay->Click(); }

void TFrame_Chat3::Lellts1Click(vcl::TObject*) { ZORVColorButtonStop->Click(); }

void TFrame_Chat3::ZORVGridMouseDown(vcl::TObject*, vcl::TMouseButton button, vcl::TShiftState, int x, int y) {
  int col = 0, row = 0;
  ZORVGrid->MouseToCell(x, y, col, row);
  // A press on the header or below the last row leaves the selection as it is; left presses are
  // handled by the grid itself.
  if (button == vcl::mbRight && row >= ZORVGrid->FixedRows() && row < ZORVGrid->RowCount()) ZORVGrid->SetRow(row);
}

void TFrame_Chat3::ZORVColorCheckSkipGapClick(vcl::TObject*) {
  // Applies to a playback that is already running, not only to the next one.
  if (TVoiceComm* voice = CallArchiveVoice()) voice->SkipGap(ZORVColorCheckSkipGap->Checked());
}

void TFrame_Chat3::FrameEnter(vcl::TObject*) {
  ImageMarker1->SetVisible(false);
  ImageMarker2->SetVisible(false);
}

// ---- Position and seeking ----

WideString TFrame_Chat3::PlayProgressText(int64_t ms, int64_t maximum) {
  // The empty text is also what the label shows before any playback.
  if (ms <= 0) return WideString();
  // Adding 500 rounds to the nearest second: 61 499 ms gives 61 s and 61 500 ms gives 62 s, so 61
  // 499 with a length of 185 000 prints "01:01/03:05".
  const int64_t at = (ms + 500) / 1000, length = (maximum + 500) / 1000;
  char text[64];
  // Minutes are not folded into hours, so 6 000 s prints as "100:00".
  std::snprintf(text, sizeof text, "%02d:%02d/%02d:%02d", static_cast<int>(at / 60), static_cast<int>(at % 60),
                static_cast<int>(length / 60), static_cast<int>(length % 60));
  return vcl::AnsiToWide(text);
}

void TFrame_Chat3::SetPlayPosition(int32_t ms) {
  ProgressBar->SetPosition(ms);
  // While playing, the tick follows only when no drag holds it; when not playing, it always
  // follows, so that a reset brings it back.
  if (TickFollows || !Playing) {
    const int maximum = ProgressBar->Max();
    // A recording of no length keeps the tick at the bar's left.
    const int offset = maximum > 0 ? static_cast<int>(static_cast<double>(ProgressBar->Position()) / maximum *
                                                      ProgressBar->Width())
                                   : 0;
    PanelTick->SetLeft(ProgressBar->Left() + offset - PanelTick->Width() / 2);
  }
  // The label uses the ms passed in, not the bar's position.
  ZORVSimpleLabelPlayProgress->SetCaption(PlayProgressText(ms, ProgressBar->Max()));
}

int TFrame_Chat3::BarX(int frameX) const {
  // With the bar at left 7 and width 352, any x is kept between 7 and 359.
  return std::clamp(frameX, ProgressBar->Left(), ProgressBar->Left() + ProgressBar->Width());
}

int32_t TFrame_Chat3::TargetOf(int barX) const {
  const int width = ProgressBar->Width();
  if (width <= 0) return 0;
  // The 64-bit product avoids overflow: a maximum of 7 200 000 at an offset of 352 of 352 gives 2
  // 534 400 000, which is beyond the 32-bit int range, and the result is 7 200 000.
  return static_cast<int32_t>(static_cast<int64_t>(ProgressBar->Max()) * (barX - ProgressBar->Left()) / width);
}

void TFrame_Chat3::SeekTo(int frameX) {
  const int x = BarX(frameX);
  PanelTick->SetLeft(x - PanelTick->Width() / 2);
  ImageMarker1->SetLeft(x - ImageMarker1->Width() / 2);
  ImageMarker2->SetLeft(x - ImageMarker2->Width() / 2);
  ImageMarker1->SetVisible(true);
  ImageMarker2->SetVisible(true);
  // The voice is given the bar's position after it is set, not the computed target itself.
  ProgressBar->SetPosition(TargetOf(x));
  if (TVoiceComm* voice = CallArchiveVoice()) voice->SeekPlayback(ProgressBar->Position());
}

void TFrame_Chat3::PanelTickMouseDown(vcl::TObject*, vcl::TMouseButton button, vcl::TShiftState, int, int) {
  // Only a left press during playback detaches the tick from position updates.
  if (Playing && button == vcl::mbLeft) TickFollows = false;
}

void TFrame_Chat3::PanelTickMouseMove(vcl::TObject*, vcl::TShiftState shift, int x, int) {
  if (!Playing || !shift.Contains(vcl::ssLeft)) return;
  // x is relative to the tick panel, so the panel's left is added to get a frame x before
  // clamping.
  const int at = BarX(PanelTick->Left() + x);
  PanelTick->SetLeft(at - PanelTick->Width() / 2);
  // While dragging, only the label previews the target time; the bar and playback change on
  // release.
  ZORVSimpleLabelPlayProgress->SetCaption(PlayProgressText(TargetOf(at), ProgressBar->Max()));
}

void TFrame_Chat3::PanelTickMouseUp(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int x, int) {
  // TickFollows is reset first, so later position events move the tick again whatever happens
  // next.
  TickFollows = true;
  // If playback ended during the drag, the release resets the bar to 0 instead of seeking.
  if (Playing)
    SeekTo(PanelTick->Left() + x);
  else
    SetPlayPosition(0);
}

void TFrame_Chat3::ProgressBarMouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int x, int) {
  // x is relative to the bar; the frame x made from it is clamped by SeekTo.
  if (Playing) SeekTo(ProgressBar->Left() + x);
}

// ---- Send, delete, comment ----

void TFrame_Chat3::TntPopupMenuPopup(vcl::TObject*) {
  // The submenu and the three vectors are rebuilt together, so a submenu item's index is also its
  // index into each vector.
  SendVoiceTo->Clear();
  SendIds.clear();
  SendUserNames.clear();
  SendFullNames.clear();
  const auto& partnersOf = PartnerPageContext().Partners;
  const TPartnerTable partners = partnersOf ? partnersOf() : TPartnerTable{};
  // The lower of the table's stated count and its row count is used; the count is 0 when either is
  // missing.
  const int count = partners.Rows && partners.Count
                        ? std::min(*partners.Count, static_cast<int>(partners.Rows->size()))
                        : 0;
  // At most kSendPartners (126) partners, followed by the line and the administrator, so the
  // submenu has at most 128 entries.
  for (int i = 0; i < count && static_cast<int>(SendIds.size()) < kSendPartners; ++i) {
    const TPartner& p = (*partners.Rows)[static_cast<size_t>(i)];
    SendIds.push_back(p.Id);
    SendUserNames.push_back(p.UserName);
    SendFullNames.push_back(p.Name);
  }
  // The -1 id marks the separator line.
  SendIds.push_back(-1);
  SendUserNames.push_back("-");
  SendFullNames.push_back(WideString());
  SendIds.push_back(kAdminId);
  SendUserNames.push_back("zorvadmin");
  SendFullNames.push_back(WideString());
  for (size_t i = 0; i < SendIds.size(); ++i) {
    WideString caption;
    if (SendIds[i] == -1) {
      caption = u"-";
    } else if (SendUserNames[i] == "zorvadmin") {
      caption = chatparts::Text("CAPTION#ZORVADMIN");
    } else {
      const WideString user = vcl::AnsiToWide(SendUserNames[i]);
      // A full name equal to the user name is shown alone; otherwise the caption reads "Name
      // (user)".
      caption = SendFullNames[i] == user ? SendFullNames[i] : SendFullNames[i] + u" (" + user + u")";
    }
    auto* item = vcl::New<vcl::TTntMenuItem>(nullptr);
    item->SetCaption(caption);
    // The separator gets no handler, so clicking it does nothing.
    if (SendIds[i] != -1) item->OnClick = [this](vcl::TObject* s) { SendVoiceToClick(s); };
    SendVoiceTo->Add(item);
  }
}

void TFrame_Chat3::SendVoiceToClick(vcl::TObject* Sender) {
  const int row = ZORVGrid->Row();
  // The item's position in the submenu matches the vectors because both were filled in the same
  // order.
  const int index = SendVoiceTo->IndexOf(dynamic_cast<vcl::TMenuItem*>(Sender));
  if (!ValidRow(row) || index < 0 || index >= static_cast<int>(SendIds.size())) return;
  const size_t k = static_cast<size_t>(index);
  const auto& ownId = PartnerPageContext().OwnUserId;
  // The line and the user's own id are skipped; the own id is taken as 0 when the context provides
  // none.
  if (SendIds[k] == -1 || SendIds[k] == (ownId ? ownId() : 0)) return;
  if (TVoiceComm* voice = CallArchiveVoice())
    voice->TransferFile(SendIds[k], SendUserNames[k], Frame32->CallRecordings[static_cast<size_t>(row - 1)].Path,
                        SendFullNames[k]);
}

void TFrame_Chat3::MenuDeleteClick(vcl::TObject*) {
  const int row = ZORVGrid->Row();
  if (!ValidRow(row)) return;
  // The path is held by value, so it stays usable even if the page's list changes later.
  const WideString path = Frame32->CallRecordings[static_cast<size_t>(row - 1)].Path;
  const auto& ask = PartnerPageContext().Question;
  // Nothing is deleted unless a question handler exists and it answers 1.
  if (!ask || ask("QST#VOICE_DELETE", 2) != 1) return;
  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing.
  std::filesystem::remove(foundation::ToFsPath(path), ec);
  // The comment goes only with its file.
  if (ec) {
    if (const auto& error = PartnerPageContext().Error) error("ERR#TOOLSIO_WRITE");
    return;
  }
  const auto& folderOf = ConversationPageContext().VoiceFolder;
  const WideString folder = folderOf ? folderOf() : WideString();
  // The section is erased only when a voice folder is known.
  if (!folder.empty()) TIniFileZORV(folder + u"voice.ini").EraseSection(RecordingFileName(path));
  if (Frame32) Frame32->TntLabelPageCtrl13Click(nullptr);
}

void TFrame_Chat3::MenuCommentClick(vcl::TObject*) {
  const int row = ZORVGrid->Row();
  if (!ValidRow(row) || !Form_Comment) return;
  const TConversationPageContext& c = ConversationPageContext();
  const WideString path = Frame32->CallRecordings[static_cast<size_t>(row - 1)].Path;
  // The page's frame controls are hidden while the comment window is open and shown again whatever
  // the result.
  if (c.ShowPageFrameControls) c.ShowPageFrameControls(false);
  Form_Comment->TntRichEditComment->SetText(Frame32->CallRecordings[static_cast<size_t>(row - 1)].Comment);
  const vcl::TRect work = c.WorkPlaceRect ? c.WorkPlaceRect() : vcl::TRect{};
  // With no work-place rect the rect is all zero, so the window is centred on the origin.
  Form_Comment->SetTop(work.Top + (work.Height() - Form_Comment->Height()) / 2);
  Form_Comment->SetLeft(work.Left + (work.Width() - Form_Comment->Width()) / 2);
  if (Form_Comment->ShowModal() == vcl::mrOk) {
    // A line break would end the comment's line in its file.
    WideString text = Form_Comment->TntRichEditComment->Text();
    std::replace(text.begin(), text.end(), u'\r', u' ');
    std::replace(text.begin(), text.end(), u'\n', u' ');
    const auto& folderOf = c.VoiceFolder;
    const WideString folder = folderOf ? folderOf() : WideString();
    // The list and grid change only when a folder exists and the write succeeds.
    const bool stored =
        !folder.empty() && TIniFileZORV(folder + u"voice.ini").WriteWideString(RecordingFileName(path), "comment", text);
    // The list may have been rebuilt while the window was open: the recording is found again.
    for (size_t i = 0; stored && Frame32 && i < Frame32->CallRecordings.size(); ++i) {
      if (Frame32->CallRecordings[i].Path != path) continue;
      Frame32->CallRecordings[i].Comment = text;
      // Grid row i + 1 because of the header row; column 1 holds the comment.
      ZORVGrid->SetCells(1, static_cast<int>(i) + 1, text);
    }
  }
  Form_Comment->Hide();
  if (c.ShowPageFrameControls) c.ShowPageFrameControls(true);
}
