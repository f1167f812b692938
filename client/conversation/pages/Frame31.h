#pragma once
// TFrame31: the partner list. On its left the learner's partners or blocked partners, five at a
// time; on its right the three partner-search sub-pages. One instance, created hidden at start-up
// into the page panel and reached through Frame31; it reaches the main window through
// PartnerPageContext() and MainWindowServices().
//
// The five slots show the rows of a list box that is never seen (moved below the page): it holds
// the keyboard focus, the selected row and the top row, one row "+" per listed record, and
// list-box row n always means listed record n of the table in table order.
#include <array>
#include <cstdint>

#include "client/conversation/Partner.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

class TZORVTab;
class TZORVPanel;
class TZORVSimpleLabel;
class TZORVColorButton;
class TZORVGrid;
struct TPartnerTable;

// A partner-search sub-page as the list page drives it; the search frames derive from it and
// register in TFrame31::SearchPages.
class TPartnerSearchPage : public vcl::TFrame {
 public:
  using vcl::TFrame::TFrame;
  TZORVGrid* ZORVGridResult = nullptr;
  vcl::TTntScrollBar* ScrollBar = nullptr;
  // The result under the grid's current row (id, user name, full name, reachable, last ping, ping
  // age); false on the header row and past the results.
  virtual bool CurrentResult(TPartner& out) const = 0;
};

class TFrame31 : public vcl::TFrame {
  VCL_CLASS(TFrame31)
 public:
  static constexpr int kSlots = 5;
  static constexpr vcl::TColor kSlotColor = 14348540;
  static constexpr vcl::TColor kSelectedSlotColor = 11391721;

  explicit TFrame31(vcl::TComponent* AOwner);

  // Run before any conversation sub-page is shown; the first call sets the page up.
  bool PrepareShow();

  // The list tabs "Partnerek" and "Tiltott partnerek".
  void TntLabelPageCtrl11Click(vcl::TObject* Sender);
  void TntLabelPageCtrl12Click(vcl::TObject* Sender);
  // The search tabs "Tanuló", "Natív", "Tanár".
  void TntLabelPageCtrl21Click(vcl::TObject* Sender);
  void TntLabelPageCtrl22Click(vcl::TObject* Sender);
  void TntLabelPageCtrl23Click(vcl::TObject* Sender);

  // The partner poll refreshed the tables: re-sort and redraw the shown list (once shown), and
  // the conversation page's header follows its partner's presence.
  void RefreshPartners();
  void SortPartners(bool keepSelection);
  void SortBlocked();
  void DrawPartners();
  void DrawBlocked();
  // Make the list box hold one row per listed record; answer that count.
  int CountPartners();
  int CountBlocked();
  // The n-th listed record (from 0, in table order); null past the end.
  TPartner* ListedPartner(int n);
  TPartner* ListedBlocked(int n);
  // The person chosen by SelectionSource; false when there is none. A search result has an empty
  // comment and the kind of its search page.
  bool GetSelectedPartner(TPartner& out);
  void OpenPartnerCalendar();

  void ZORVColorButtonCallClick(vcl::TObject* Sender);
  void ZORVColorButtonChatClick(vcl::TObject* Sender);
  void ZORVColorButtonDeleteClick(vcl::TObject* Sender);
  void PopUpFileTransferClick(vcl::TObject* Sender);
  void PopUpMoveClick(vcl::TObject* Sender);
  void PopUpHataridoClick(vcl::TObject* Sender);
  void TntPopupMenuToolsPopup(vcl::TObject* Sender);
  void TntEditSearchChange(vcl::TObject* Sender);
  // Slot k (1..5): a click or a right-button press selects its row; a double click opens the
  // profile of the selected person.
  void SlotClick(int slot);
  void SlotDblClick(int slot);
  void ListBoxClick(vcl::TObject* Sender);
  void TntScrollBarChange(vcl::TObject* Sender);

  // 1 partners, 2 blocked partners.
  int32_t ListKind = 1;
  // 1 learners, 2 native speakers, 3 teachers.
  int32_t SearchPage = 1;
  // -1 none, 0 the partner list, 1..3 that search page's current result.
  int32_t SelectionSource = -1;
  bool Prepared = false;
  int32_t PartnerRows = 0, BlockedRows = 0;
  // Set by the calendar around its own use of the chat button: the kind rule is skipped.
  bool FromCalendar = false;
  // The search sub-pages, made by their own part; null until then.
  std::array<TPartnerSearchPage*, 3> SearchPages{};

  TZORVTab* ZORVTab1 = nullptr;
  TZORVTab* ZORVTab2 = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl11 = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl12 = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl21 = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl22 = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl23 = nullptr;
  // Slot k is index k - 1.
  std::array<TZORVPanel*, kSlots> ZORVPanelPartner{};
  std::array<vcl::TImage*, kSlots> ImagePartner{};
  std::array<TZORVSimpleLabel*, kSlots> ZORVSimpleLabelUserName{};
  std::array<TZORVSimpleLabel*, kSlots> ZORVSimpleLabelComment{};
  std::array<vcl::TTntLabel*, kSlots> TntLabelAktiv{};
  std::array<vcl::TImage*, kSlots> ImageAktiv{};
  std::array<vcl::TTntLabel*, kSlots> TntLabelLastAktiv{};
  std::array<TZORVSimpleLabel*, kSlots> ZORVSimpleLabelLastAktivTime{};
  vcl::TTntListBox* ListBoxScroll = nullptr;
  vcl::TTntListBox* ListBoxTiltottScroll = nullptr;
  vcl::TTntScrollBar* TntScrollBar = nullptr;
  TZORVColorButton* ZORVColorButtonCall = nullptr;
  TZORVColorButton* ZORVColorButtonChat = nullptr;
  TZORVColorButton* ZORVColorButtonDelete = nullptr;
  vcl::TPanel* PanelSearch = nullptr;
  vcl::TTntLabel* TntLabelSearch = nullptr;
  vcl::TTntEdit* TntEditSearch = nullptr;
  TZORVPanel* ZORVPanelParentSearch = nullptr;
  vcl::TTntPopupMenu* TntPopupMenuTools = nullptr;
  vcl::TTntMenuItem* PopUpHivas = nullptr;
  vcl::TTntMenuItem* PopUpChat = nullptr;
  vcl::TTntMenuItem* PopUpFileTransfer = nullptr;
  vcl::TTntMenuItem* PopUpMovePartnerTiltott = nullptr;
  vcl::TTntMenuItem* PopUpMovePartner = nullptr;
  vcl::TTntMenuItem* PopUpDelete = nullptr;
  vcl::TTntMenuItem* PopUpHatarido = nullptr;

 private:
  void BuildSlot(int index);
  void BuildPopupMenu();
  // The list box and the table of a list kind, and the list box shown now.
  vcl::TTntListBox* ListBoxOf(int32_t kind) const;
  vcl::TTntListBox* ShownListBox() const { return ListBoxOf(ListKind); }
  TPartner* ListedRecord(int32_t kind, int n);
  int CountListed(int32_t kind);
  void DrawList(int32_t kind);
  void Redraw() { DrawList(ListKind); }
  // Scroll bar maximum = rows (1 when none), at position 1.
  void ResetScrollBar(int rows);
  void ShowList(int32_t kind);
  void ShowSearchPage(int32_t page);
};

extern TFrame31* Frame31;
