#pragma once
// TFrame33: the appointment calendar. Teachers and native speakers offer free half hours; learners
// see a teacher's slots, book them against their balance and see their own bookings; either side
// calls or chats with the other party of a booked slot through the partner search. The slots live
// on the service in UTC and are shown in the user's zone. One instance, created hidden at start-up
// into the page panel and reached through Frame33; it reaches the main window through
// CalendarPageContext() and MainWindowServices().
#include <array>
#include <cstdint>
#include <vector>

#include "client/foundation/Tools.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

class TZORVPanel;
class TZORVSimpleLabel;
class TZORVColorButton;

// One slot as loaded: the other party is the teacher in mode 1 and the booking learner in modes 2
// and 3 (0 for a free slot). Times are local.
struct TCalendarSlot {
  int32_t Id = 0;
  int32_t PartnerId = 0;
  AnsiString UserName;
  WideString FullName;
  int32_t Kind = 0;
  TDateTime Start = 0;
  TDateTime End = 0;
};

// Money in whole thousandths, as the service's decimals are written: "12.500" is 12500.
namespace calendarmoney {
// Reads "12", "12.5", "-0.250" or "7.5000" (more decimals are rounded to the nearest thousandth);
// false for anything else or a value out of range.
bool Parse(std::string_view text, int64_t& thousandths);
// "12.500": three decimals and ".".
AnsiString Format(int64_t thousandths);
// What the service's DECIMAL(10,3) columns hold: at most 9999999.999 either way.
constexpr int64_t kColumnLimit = 9999999999;
inline bool InColumn(int64_t thousandths) { return thousandths >= -kColumnLimit && thousandths <= kColumnLimit; }
}  // namespace calendarmoney

class TFrame33 : public vcl::TFrame {
  VCL_CLASS(TFrame33)
 public:
  static constexpr int kCells = 42;
  static constexpr int kMaxSlots = 10000;
  static constexpr vcl::TColor kOtherMonthColor = 11391721;
  // Modes: 1 a learner's own bookings, 2 a learner on a teacher's calendar, 3 a teacher's own
  // calendar; 0 none of them (nothing loaded, no menu).
  enum { kModeNone = 0, kModeLearnerOwn = 1, kModeLearnerTeacher = 2, kModeTeacherOwn = 3 };

  explicit TFrame33(vcl::TComponent* AOwner);

  // Run each time the communication page shows; the first call builds the grid for today.
  bool PrepareShow();
  // Shows that owner's calendar: loads the slots and fills the cells.
  void OpenPartner(int32_t userId, const WideString& fullName, const AnsiString& userName, const WideString& comment,
                   int32_t commType);

  void LoadSlots();
  void FillMonthCells();
  void BuildMonthGrid();
  void ShowHeader(bool dayView, TDateTime date);
  void FillDayList();
  // The font colour of a slot's item in the current mode; nameShown false when its name stays hidden.
  vcl::TColor SlotColor(const TCalendarSlot& slot, bool& nameShown) const;

  void TntListBoxEnter(vcl::TObject* Sender);
  void TntListBoxMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void TntListBox01DrawItem(vcl::TObject* Control, int Index, vcl::TRect Rect, vcl::TOwnerDrawState State);
  void TntListBoxDayDrawItem(vcl::TObject* Control, int Index, vcl::TRect Rect, vcl::TOwnerDrawState State);
  void TntListBoxDayMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void PanelHeaderMonthClick(vcl::TObject* Sender);
  void ZORVColorButtonPrevMonthClick(vcl::TObject* Sender);
  void ZORVColorButtonNextMonthClick(vcl::TObject* Sender);
  void CreateFreeTimeClick(vcl::TObject* Sender);
  void DeleteCreatedFreeTimeClick(vcl::TObject* Sender);
  void ReserveFreeTimeClick(vcl::TObject* Sender);
  void Hvs1Click(vcl::TObject* Sender);
  void Hvs2Click(vcl::TObject* Sender);
  void Hvs3Click(vcl::TObject* Sender);
  void Chat1Click(vcl::TObject* Sender);
  void Chat2Click(vcl::TObject* Sender);
  void Chat3Click(vcl::TObject* Sender);

  // ---- The owner of the calendar shown ----
  int32_t OwnerId = 0;
  WideString OwnerFullName;
  AnsiString OwnerUserName;
  WideString OwnerComment;
  int32_t OwnerKind = 0;
  int Mode = kModeNone;

  // ---- Slots, in time order; SlotCount of them valid ----
  std::vector<TCalendarSlot> Slots;
  int SlotCount = 0;

  // ---- Grid and views ----
  std::array<TDateTime, kCells> CellDates{};
  TDateTime ViewDate = 0;
  int SelectedCell = -1;  // the day view's cell; -1 in the month view
  bool Prepared = false;
  TTools Tools;

  vcl::TPanel* PanelHeaderMonth = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelMonth = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelUserName = nullptr;
  TZORVColorButton* ZORVColorButtonPrevMonth = nullptr;
  TZORVColorButton* ZORVColorButtonNextMonth = nullptr;
  TZORVPanel* ZORVPanelDayList = nullptr;
  std::array<vcl::TTntLabel*, 7> TntLabelDayName{};
  vcl::TPanel* PanelMonth = nullptr;
  std::array<vcl::TPanel*, 6> PanelLine{};
  std::array<vcl::TSplitter*, 5> Splitter{};
  std::array<vcl::TTntListBox*, kCells> TntListBox{};  // TntListBox01 .. TntListBox42
  std::array<vcl::TStaticText*, kCells> StaticTextDay{};
  TZORVPanel* ZORVPanelDay = nullptr;
  vcl::TTntListBox* TntListBoxDay = nullptr;

  vcl::TTntPopupMenu* TntPopupMenuStudentSeeOwn = nullptr;
  vcl::TTntMenuItem* DeleteReservation1 = nullptr;
  vcl::TTntMenuItem* Hvs1 = nullptr;
  vcl::TTntMenuItem* Chat1 = nullptr;
  vcl::TTntPopupMenu* TntPopupMenuStudentSeeTeacher = nullptr;
  vcl::TTntMenuItem* ReserveFreeTime = nullptr;
  vcl::TTntMenuItem* DeleteReservedFreeTime = nullptr;
  vcl::TTntMenuItem* Hvs2 = nullptr;
  vcl::TTntMenuItem* Chat2 = nullptr;
  vcl::TTntPopupMenu* TntPopupMenuTeacherSeeOwn = nullptr;
  vcl::TTntMenuItem* CreateFreeTime = nullptr;
  vcl::TTntMenuItem* DeleteCreatedFreeTime = nullptr;
  vcl::TTntMenuItem* DeleteReservation3 = nullptr;
  vcl::TTntMenuItem* Hvs3 = nullptr;
  vcl::TTntMenuItem* Chat3 = nullptr;

 private:
  void BuildHeader();
  void BuildGrid();
  void BuildMenus();
  // The list an action works on (the day list in the day view, else the focused cell's) and its
  // day; false when there is none.
  bool ActionList(vcl::TTntListBox*& list, TDateTime& day);
  // The slot indexes of the list's selected items.
  std::vector<int> SelectedSlots(vcl::TTntListBox* list);
  void DrawSlotItem(vcl::TTntListBox* list, int index, vcl::TRect rect, vcl::TOwnerDrawState state, bool withName);
  void Reload();
  // The other party of a chosen slot: the search page of his kind (1..3), his id and login.
  struct TContactTarget {
    int SearchPage;
    int32_t Id;
    AnsiString UserName;
  };
  // Searches the name on search page 1..3 and runs its call or chat action on the person found.
  void ContactThroughSearch(int searchPage, const AnsiString& userName, bool call);
  // Through the search, or during a call only to the call's own page.
  void Contact(const TContactTarget& target, bool call);
  void CallOrChat(int mode, bool call);
  void ShowMonthView();
  // An action runs, or the slots load: another action does nothing meanwhile.
  bool busy_ = false;
  // Counts the loads begun: a load whose wait saw another begin leaves the list to that one.
  uint64_t loads_ = 0;
};

extern TFrame33* Frame33;
