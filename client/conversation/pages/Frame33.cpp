/*
 * Shows one user's half-hour appointment slots on a six-week month grid with a day view, and lets
 * the viewer add, remove, book, call or chat about the chosen slots. The constructor builds every
 * control. OpenPartner then picks a mode from who views whom, reads the slots through the calendar
 * context's SQL callbacks into Slots, and fills the grid. Each list item carries its slot's index
 * in its object tag, and drawing and actions read the slot back through it. A reload or a dialog
 * can turn the message loop, so each action sets busy_ and checks again after each wait that the
 * page still shows the same owner in the same mode.
 */
#include "client/conversation/pages/Frame33.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "client/controls/MainWindowServices.h"
#include "client/controls/PageFrame.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/CallAcceptance.h"
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/CalendarPageContext.h"
#include "client/conversation/pages/ConversationPageContext.h"
#include "client/conversation/pages/Form_IncomingCall.h"
#include "client/conversation/pages/Form_SetFreeTime.h"
#include "client/conversation/pages/Frame31.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/FrameSearchPartner.h"
#include "client/conversation/pages/PartnerPageContext.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/FlagScope.h"
#include "platform/vcl/Graphics.h"

// Global pointer to the frame, null until another part of the program sets it.
TFrame33* Frame33 = nullptr;

// The context is a function-local static, built on first use and shared by every caller; its
// callbacks may be empty, and the helpers below check each one before calling it.
TCalendarPageContext& CalendarPageContext() {
  static TCalendarPageContext context;
  return context;
}

// ---------------------------------------------------------------- money

namespace calendarmoney {

// Reads a decimal amount into thousandths, with an optional sign and up to three kept decimals; a
// fourth decimal of 5 or more rounds the last kept one up, and any later digits are ignored. For
// example "12.3456" gives 12346, "-1.5" gives -1500 and "5." gives 5000. It returns false for
// empty text, a lone sign or dot, any other character, or a whole part too large.
bool Parse(std::string_view text, int64_t& thousandths) {
  size_t i = 0;
  // The sign is skipped only when the first character is a sign: i is bumped inside the last test,
  // which runs only in that case, and a '+' still leaves negative false.
  const bool negative = !text.empty() && (text[0] == '-' || text[0] == '+') && text[i++] == '-';
  int64_t whole = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    // The whole part is kept at or below this bound, so whole * 1000 plus a three-digit fraction
    // plus the rounding step cannot overflow int64_t.
    if (whole > (INT64_MAX / 1000 - 9) / 10) return false;
    whole = whole * 10 + (text[i] - '0');
  }
  int64_t fraction = 0;
  size_t decimals = 0;
  bool roundUp = false;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++decimals) {
      if (decimals < 3)
        fraction = fraction * 10 + (text[i] - '0');
      else if (decimals == 3)
        roundUp = text[i] >= '5';
    }
  }
  // Text with digits on neither side of the dot is refused.
  if (i != text.size() || digits + decimals == 0) return false;
  // Scales a short fraction to thousandths: ".5" has one decimal and is multiplied twice, giving
  // 500.
  for (size_t d = std::min<size_t>(decimals, 3); d < 3; ++d) fraction *= 10;
  const int64_t value = whole * 1000 + fraction + (roundUp ? 1 : 0);
  thousandths = negative ? -value : value;
  return true;
}

// Writes thousandths with exactly three decimals: 1500 gives "1.500" and -7 gives "-0.007".
AnsiString Format(int64_t thousandths) {
  const bool negative = thousandths < 0;
  // The magnitude is taken in unsigned arithmetic, so even the most negative int64_t has one.
  const uint64_t v = negative ? 0 - static_cast<uint64_t>(thousandths) : static_cast<uint64_t>(thousandths);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu.%03llu", negative ? "-" : "", static_cast<unsigned long long>(v / 1000),
                static_cast<unsigned long long>(v % 1000));
  return buf;
}

}  // namespace calendarmoney

// ---------------------------------------------------------------- helpers

namespace {

// Seven cells of 89 pixels make the grid 623 pixels wide. The header, the day-name row and the
// month panel are stacked by these tops and heights.
constexpr int kCalendarCellWidth = 89, kCalendarLeft = 9, kCalendarDayLabelHeight = 13;
constexpr int kCalendarHeaderHeight = 24, kCalendarDayNamesTop = 26, kCalendarDayNamesHeight = 18;
constexpr int kCalendarMonthTop = 46, kCalendarSplitter = 3;
constexpr int kCalendarConversationTab = 2;
constexpr double kCalendarClockLimit = 0.010416666666666666;  // 15 minutes, in days
constexpr const char16_t* kCalendarDayNames[7] = {u"Hétfő", u"Kedd", u"Szerda", u"Csütürtök",
                                                  u"Péntek", u"Szombat", u"Vasárnap"};

const TCalendarPageContext& CalCtx() { return CalendarPageContext(); }

// Both read 0 when the context gives no callback.
int32_t CalendarUserId() { return CalCtx().UserId ? CalCtx().UserId() : 0; }
int32_t CalendarOwnKind() { return CalCtx().CommType ? CalCtx().CommType() : 0; }

void CalendarError(const AnsiString& key) {
  if (CalCtx().Error) CalCtx().Error(key);
}

void CalendarLog(const AnsiString& line) {
  if (CalCtx().Log) CalCtx().Log(line);
}

// Without a translator the key itself is shown, widened.
WideString CalendarText(const AnsiString& key) {
  return Translator ? Translator->Translate(key) : vcl::AnsiToWide(key);
}

// Returns empty for empty text, and 0 for text that is not wholly an int32_t, such as "12a" or a
// value out of range.
int32_t CalendarWhole(const AnsiString& text, int32_t empty = 0) {
  if (text.empty()) return empty;
  int32_t v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  return ec == std::errc() && p == end ? v : 0;
}

// The same instant to the second: a half hour made by day fractions and one read from text
// differ in their last bits.
int64_t CalendarSecond(TDateTime t) { return std::llround(t * 86400.0); }

// "hh:nn"
void AppendClock(WideString& out, TDateTime t) {
  // Keeps only the time of day, moved into 0..86399 for a time before day zero; for example 0.5625
  // days is 48600 s, which shows as "13:30".
  int64_t s = CalendarSecond(t) % 86400;
  if (s < 0) s += 86400;
  const int h = static_cast<int>(s / 3600), m = static_cast<int>(s / 60 % 60);
  out += static_cast<char16_t>(u'0' + h / 10);
  out += static_cast<char16_t>(u'0' + h % 10);
  out += u':';
  out += static_cast<char16_t>(u'0' + m / 10);
  out += static_cast<char16_t>(u'0' + m % 10);
}

int CalendarDay(TDateTime t) {
  int y, m, d;
  vcl::DecodeDate(t, y, m, d);
  return d;
}

int CalendarMonth(TDateTime t) {
  int y, m, d;
  vcl::DecodeDate(t, y, m, d);
  return m;
}

// A slot's index travels in a list item's object pointer; SlotOfTag turns it back, and callers
// check it against SlotCount before use.
vcl::TObject* SlotTag(int index) { return reinterpret_cast<vcl::TObject*>(static_cast<intptr_t>(index)); }
int SlotOfTag(vcl::TObject* tag) { return static_cast<int>(reinterpret_cast<intptr_t>(tag)); }

// Seconds the zone is ahead of UTC at this instant (Unix seconds).
int64_t ZoneOffsetAt(int64_t instant) {
  // Turns the instant into local wall time and reads that as if it were UTC. The difference is the
  // offset, for example 3600 for a zone one hour ahead.
  return vcl::DateTimeToUnix(vcl::UtcToLocal(vcl::UnixToDateTime(instant))) - instant;
}

// The instants (Unix seconds) at which the clocks show this local time: none in the hour skipped
// in spring, two in the hour shown twice in autumn, else one. A zone changes its offset at most
// once in the day either side.
std::vector<int64_t> InstantsOfLocal(TDateTime local) {
  // The local time taken as if it were UTC seconds.
  const int64_t wall = vcl::DateTimeToUnix(local);
  std::vector<int64_t> instants;
  // Tries the offsets in force a day before and a day after. For a zone going from +2 h to +1 h, a
  // repeated 02:30 gives wall - 7200 and wall - 3600, and both show 02:30 again, so both are kept.
  // In the skipped spring hour neither candidate converts back to the same wall time, and the
  // result is empty.
  for (int64_t probe : {wall - 86400, wall + 86400}) {
    const int64_t at = wall - ZoneOffsetAt(probe);
    if (at + ZoneOffsetAt(at) == wall && std::find(instants.begin(), instants.end(), at) == instants.end())
      instants.push_back(at);
  }
  std::sort(instants.begin(), instants.end());
  return instants;
}

TDateTime LocalOfInstant(int64_t instant) { return vcl::UtcToLocal(vcl::UnixToDateTime(instant)); }

}  // namespace

// ---------------------------------------------------------------- building

TFrame33::TFrame33(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  // Slots is given its full size before any control is built; LoadSlots later writes into it by
  // index and never grows it.
  SetUpPageFrame(this, "Frame33");
  Slots.resize(kMaxSlots);
  BuildHeader();
  BuildGrid();
  BuildMenus();
  // Translation runs last, once every named control exists.
  if (Translator) Translator->TranslateFrame(this);
}

void TFrame33::BuildHeader() {
  PanelHeaderMonth = vcl::New<vcl::TPanel>(this);
  PanelHeaderMonth->SetName("PanelHeaderMonth");
  PanelHeaderMonth->SetParent(this);
  // The header spans all seven columns; the month label and the arrows are placed inside it.
  PanelHeaderMonth->SetBounds(kCalendarLeft, 0, 7 * kCalendarCellWidth, kCalendarHeaderHeight);
  PanelHeaderMonth->SetBevelOuter(vcl::bvNone);
  PanelHeaderMonth->SetColor(kPageFrameColor);
  PanelHeaderMonth->SetCaption(u"");
  PanelHeaderMonth->SetCursor(vcl::crHandPoint);
  // Clicking the header or the month label leaves the day view for the month view.
  PanelHeaderMonth->OnClick = [this](vcl::TObject* s) { PanelHeaderMonthClick(s); };

  auto label = [this](TZORVSimpleLabel*& l, const char* name, int left) {
    l = vcl::New<TZORVSimpleLabel>(this);
    l->SetName(name);
    l->SetParent(PanelHeaderMonth);
    l->SetLeft(left);
    l->SetTop(4);
    l->SetTransparent(true);
    l->SetCaption(u"");
    l->Font()->SetName("Tahoma");
    l->Font()->SetHeight(-13);
    l->Font()->SetStyle({vcl::fsBold});
    l->Font()->SetColor(kPageTextColor);
  };
  label(ZORVSimpleLabelMonth, "ZORVSimpleLabelMonth", 34);
  ZORVSimpleLabelMonth->SetCursor(vcl::crHandPoint);
  ZORVSimpleLabelMonth->OnClick = [this](vcl::TObject* s) { PanelHeaderMonthClick(s); };
  label(ZORVSimpleLabelUserName, "ZORVSimpleLabelUserName", 260);

  auto button = [this](TZORVColorButton*& b, const char* name, const char16_t* caption, const char16_t* hint, int left) {
    b = vcl::New<TZORVColorButton>(this);
    b->SetName(name);
    b->SetParent(PanelHeaderMonth);
    b->SetBounds(left, 1, 24, 22);
    b->SetCaption(caption);
    b->SetHint(hint);
    b->SetShowHint(true);
    StyleColorButton(b, kPageFrameColor);
  };
  button(ZORVColorButtonPrevMonth, "ZORVColorButtonPrevMonth", u"<", u"Előző hónap", 4);
  // The next-month button sits 28 pixels from the header's right edge, mirroring the
  // previous-month button at the left.
  button(ZORVColorButtonNextMonth, "ZORVColorButtonNextMonth", u">", u"Következő hónap",
         7 * kCalendarCellWidth - 28);
  ZORVColorButtonPrevMonth->OnClick = [this](vcl::TObject* s) { ZORVColorButtonPrevMonthClick(s); };
  ZORVColorButtonNextMonth->OnClick = [this](vcl::TObject* s) { ZORVColorButtonNextMonthClick(s); };

  ZORVPanelDayList = vcl::New<TZORVPanel>(this);
  ZORVPanelDayList->SetName("ZORVPanelDayList");
  ZORVPanelDayList->SetParent(this);
  ZORVPanelDayList->SetBounds(kCalendarLeft, kCalendarDayNamesTop, 7 * kCalendarCellWidth, kCalendarDayNamesHeight);
  ZORVPanelDayList->SetBevelOuter(vcl::bvNone);
  ZORVPanelDayList->SetColor(kSubPagePanelColor);
  // Captions are fixed here, starting with Monday, which matches the Monday-first grid built by
  // BuildMonthGrid.
  for (int i = 0; i < 7; ++i) {
    auto* l = vcl::New<vcl::TTntLabel>(this);
    l->SetName("TntLabelDayName" + std::to_string(i + 1));
    l->SetParent(ZORVPanelDayList);
    l->SetBounds(i * kCalendarCellWidth + 4, 2, kCalendarCellWidth - 8, 14);
    l->SetTransparent(true);
    l->SetCaption(kCalendarDayNames[i]);
    l->Font()->SetName("Tahoma");
    l->Font()->SetHeight(-11);
    l->Font()->SetStyle({vcl::fsBold});
    l->Font()->SetColor(kPageTextColor);
    TntLabelDayName[static_cast<size_t>(i)] = l;
  }
}

void TFrame33::BuildGrid() {
  PanelMonth = vcl::New<vcl::TPanel>(this);
  PanelMonth->SetName("PanelMonth");
  PanelMonth->SetParent(this);
  PanelMonth->SetBounds(kCalendarLeft, kCalendarMonthTop, 7 * kCalendarCellWidth, kPageFrameHeight - kCalendarMonthTop);
  PanelMonth->SetBevelOuter(vcl::bvNone);
  PanelMonth->SetColor(kPageFrameColor);
  PanelMonth->SetCaption(u"");

  // Six rows share the panel height left after five splitters; for example 300 px gives (300 - 15)
  // / 6 = 47 px per row.
  const int rowHeight = (PanelMonth->Height() - 5 * kCalendarSplitter) / 6;
  for (int r = 0; r < 6; ++r) {
    auto* line = vcl::New<vcl::TPanel>(this);
    line->SetName("PanelLine" + std::to_string(r + 1));
    line->SetParent(PanelMonth);
    line->SetBounds(0, r * (rowHeight + kCalendarSplitter), PanelMonth->Width(), rowHeight);
    line->SetBevelOuter(vcl::bvNone);
    line->SetColor(kPageFrameColor);
    line->SetCaption(u"");
    // The last row fills whatever height the splitters leave it.
    line->SetAlign(r < 5 ? vcl::alTop : vcl::alClient);
    PanelLine[static_cast<size_t>(r)] = line;
    for (int c = 0; c < 7; ++c) {
      const int i = r * 7 + c;
      // Two-digit names "01" to "42" give each cell's label and list its own component name.
      char number[3] = {static_cast<char>('0' + (i + 1) / 10), static_cast<char>('0' + (i + 1) % 10), 0};
      auto* day = vcl::New<vcl::TStaticText>(this);
      day->SetName(std::string("StaticTextDay") + number);
      day->SetParent(line);
      day->SetBounds(c * kCalendarCellWidth, 0, kCalendarCellWidth - 1, kCalendarDayLabelHeight);
      day->SetCaption(u"");
      day->Font()->SetName("Tahoma");
      day->Font()->SetHeight(-11);
      day->Font()->SetStyle({vcl::fsBold});
      day->SetColor(vcl::clWindow);
      StaticTextDay[static_cast<size_t>(i)] = day;

      auto* lb = vcl::New<vcl::TTntListBox>(this);
      lb->SetName(std::string("TntListBox") + number);
      lb->SetParent(line);
      lb->SetStyle(vcl::lbOwnerDrawFixed);
      lb->SetItemHeight(13);
      // Multi-select lets one action work on several slots of a day at once.
      lb->SetMultiSelect(true);
      lb->SetCursor(vcl::crHandPoint);
      lb->SetBorderStyle(vcl::bsNone);
      lb->SetBounds(c * kCalendarCellWidth, kCalendarDayLabelHeight, kCalendarCellWidth - 1,
                    rowHeight - kCalendarDayLabelHeight - 1);
      lb->Font()->SetName("Tahoma");
      lb->Font()->SetHeight(-11);
      // Entering a cell switches to the day view for that cell.
      lb->OnEnter = [this](vcl::TObject* s) { TntListBoxEnter(s); };
      lb->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
        TntListBoxMouseDown(s, b, sh, x, y);
      };
      lb->OnDrawItem = [this](vcl::TObject* c2, int index, vcl::TRect rect, vcl::TOwnerDrawState state) {
        TntListBox01DrawItem(c2, index, rect, state);
      };
      TntListBox[static_cast<size_t>(i)] = lb;
    }
    // The rows can be resized: the cells' lists follow their row's height.
    line->OnResize = [this, r](vcl::TObject*) {
      vcl::TPanel* row = PanelLine[static_cast<size_t>(r)];
      for (int c = 0; c < 7; ++c)
        if (vcl::TTntListBox* lb = TntListBox[static_cast<size_t>(r * 7 + c)])
          lb->SetHeight(std::max(1, row->Height() - kCalendarDayLabelHeight - 1));
    };
    if (r < 5) {
      auto* sp = vcl::New<vcl::TSplitter>(this);
      sp->SetName("Splitter" + std::to_string(r + 1));
      sp->SetParent(PanelMonth);
      // A splitter starts aligned to the left: aligned to the top first, then given its height.
      sp->SetAlign(vcl::alTop);
      sp->SetBounds(0, r * (rowHeight + kCalendarSplitter) + rowHeight, PanelMonth->Width(), kCalendarSplitter);
      // A row can shrink to its day label plus two pixels and no smaller.
      sp->SetMinSize(kCalendarDayLabelHeight + 2);
      Splitter[static_cast<size_t>(r)] = sp;
    }
  }

  // The day view panel is hidden until a cell is entered; TntListBoxEnter sizes it over the
  // day-name row and the month panel.
  ZORVPanelDay = vcl::New<TZORVPanel>(this);
  ZORVPanelDay->SetName("ZORVPanelDay");
  ZORVPanelDay->SetParent(this);
  ZORVPanelDay->SetBevelOuter(vcl::bvNone);
  ZORVPanelDay->SetColor(kPageFrameColor);
  ZORVPanelDay->SetVisible(false);
  TntListBoxDay = vcl::New<vcl::TTntListBox>(this);
  TntListBoxDay->SetName("TntListBoxDay");
  TntListBoxDay->SetParent(ZORVPanelDay);
  TntListBoxDay->SetAlign(vcl::alClient);
  TntListBoxDay->SetStyle(vcl::lbOwnerDrawFixed);
  TntListBoxDay->SetItemHeight(16);
  TntListBoxDay->SetMultiSelect(true);
  TntListBoxDay->Font()->SetName("Tahoma");
  TntListBoxDay->Font()->SetHeight(-12);
  TntListBoxDay->OnDrawItem = [this](vcl::TObject* c, int index, vcl::TRect rect, vcl::TOwnerDrawState state) {
    TntListBoxDayDrawItem(c, index, rect, state);
  };
  TntListBoxDay->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    TntListBoxDayMouseDown(s, b, sh, x, y);
  };
}

// Each menu item is appended in call order; a null name gets "N" plus a running count, so the
// separators are named N1, N2 and so on.
void TFrame33::BuildMenus() {
  auto menu = [this](vcl::TTntPopupMenu*& m, const char* name) {
    m = vcl::New<vcl::TTntPopupMenu>(this);
    m->SetName(name);
  };
  int separators = 0;
  auto item = [this, &separators](vcl::TTntPopupMenu* m, vcl::TTntMenuItem** it, const char* name,
                                  const char16_t* caption, vcl::TNotifyEvent click) {
    auto* i = vcl::New<vcl::TTntMenuItem>(this);
    i->SetName(name ? std::string(name) : "N" + std::to_string(++separators));
    i->SetCaption(caption);
    // An empty handler leaves the item without an OnClick.
    if (click) i->OnClick = std::move(click);
    m->Items()->Add(i);
    // A null target pointer leaves the item unrecorded, as for the separators.
    if (it) *it = i;
  };
  const auto sep = nullptr;
  // One menu per mode; LoadSlots attaches the one for the current mode to the day list.
  menu(TntPopupMenuStudentSeeOwn, "TntPopupMenuStudentSeeOwn");
  item(TntPopupMenuStudentSeeOwn, &DeleteReservation1, "DeleteReservation1", u"Foglalás törlése", {});
  item(TntPopupMenuStudentSeeOwn, sep, nullptr, u"-", {});
  item(TntPopupMenuStudentSeeOwn, &Hvs1, "Hvs1", u"Hívás", [this](vcl::TObject* s) { Hvs1Click(s); });
  item(TntPopupMenuStudentSeeOwn, &Chat1, "Chat1", u"Chat", [this](vcl::TObject* s) { Chat1Click(s); });

  menu(TntPopupMenuStudentSeeTeacher, "TntPopupMenuStudentSeeTeacher");
  item(TntPopupMenuStudentSeeTeacher, &ReserveFreeTime, "ReserveFreeTime", u"Foglalás",
       [this](vcl::TObject* s) { ReserveFreeTimeClick(s); });
  item(TntPopupMenuStudentSeeTeacher, &DeleteReservedFreeTime, "DeleteReservedFreeTime", u"Foglalás törlése", {});
  item(TntPopupMenuStudentSeeTeacher, sep, nullptr, u"-", {});
  item(TntPopupMenuStudentSeeTeacher, &Hvs2, "Hvs2", u"Hívás", [this](vcl::TObject* s) { Hvs2Click(s); });
  item(TntPopupMenuStudentSeeTeacher, &Chat2, "Chat2", u"Chat", [this](vcl::TObject* s) { Chat2Click(s); });

  menu(TntPopupMenuTeacherSeeOwn, "TntPopupMenuTeacherSeeOwn");
  item(TntPopupMenuTeacherSeeOwn, &CreateFreeTime, "CreateFreeTime", u"Időpont felvétele",
       [this](vcl::TObject* s) { CreateFreeTimeClick(s); });
  item(TntPopupMenuTeacherSeeOwn, &DeleteCreatedFreeTime, "DeleteCreatedFreeTime", u"Időpont törlése",
       [this](vcl::TObject* s) { DeleteCreatedFreeTimeClick(s); });
  item(TntPopupMenuTeacherSeeOwn, sep, nullptr, u"-", {});
  item(TntPopupMenuTeacherSeeOwn, &DeleteReservation3, "DeleteReservation3", u"Foglalás törlése", {});
  item(TntPopupMenuTeacherSeeOwn, sep, nullptr, u"-", {});
  item(TntPopupMenuTeacherSeeOwn, &Hvs3, "Hvs3", u"Hívás", [this](vcl::TObject* s) { Hvs3Click(s); });
  item(TntPopupMenuTeacherSeeOwn, &Chat3, "Chat3", u"Chat", [this](vcl::TObject* s) { Chat3Click(s); });
}

// ---------------------------------------------------------------- showing

bool TFrame33::PrepareShow() {
  // Only the first show sets today as the viewed month and lays out the grid; later shows keep the
  // month the user moved to.
  if (!Prepared) {
    Prepared = true;
    ViewDate = vcl::Date();
    ShowHeader(false, ViewDate);
    BuildMonthGrid();
  }
  return true;
}

void TFrame33::OpenPartner(int32_t userId, const WideString& fullName, const AnsiString& userName,
                           const WideString& comment, int32_t commType) {
  // The owner's fields are stored before LoadSlots, which picks the mode and builds its query from
  // them.
  OwnerId = userId;
  OwnerFullName = fullName;
  OwnerUserName = userName;
  OwnerComment = comment;
  OwnerKind = commType;
  ZORVSimpleLabelUserName->SetCaption(fullName);
  LoadSlots();
  FillMonthCells();
  // The slots are shown in the zone the service converts to: a wrong clock shows them wrong.
  if (CalCtx().TimeZoneDiff && CalCtx().TimeZoneDiff() > kCalendarClockLimit) CalendarError("ERR#SYNC_TIMEZONE");
}

void TFrame33::LoadSlots() {
  // Each load takes a new number, so a load that finishes after a newer one began can tell and
  // drop its rows.
  const uint64_t load = ++loads_;
  // The old slots are gone from this point on, even if the read below fails.
  SlotCount = 0;
  const int32_t own = CalendarUserId(), ownKind = CalendarOwnKind();
  int mode = kModeNone;
  // The first matching case wins: the viewer's own page is checked before the owner's kind, and
  // any other pairing leaves kModeNone with no menu and no slots.
  if (ownKind == 0 && OwnerId == own)
    mode = kModeLearnerOwn;
  else if (ownKind == 0 && (OwnerKind == 1 || OwnerKind == 2))
    mode = kModeLearnerTeacher;
  else if ((ownKind == 1 || ownKind == 2) && OwnerId == own)
    mode = kModeTeacherOwn;
  Mode = mode;
  // Indexed by the mode, so kModeNone and the three modes must keep the values 0 to 3 in this
  // order.
  vcl::TTntPopupMenu* const menus[4] = {nullptr, TntPopupMenuStudentSeeOwn, TntPopupMenuStudentSeeTeacher,
                                        TntPopupMenuTeacherSeeOwn};
  TntListBoxDay->SetPopupMenu(menus[mode]);
  if (mode == kModeNone) return;

  // The viewer's zone name is escaped before it goes into the statement; CONVERT_TZ then turns the
  // stored UTC times into that zone, so Start and End are local.
  const AnsiString tz = TTools::EscapeSQL(CalCtx().TimeZoneMySql ? CalCtx().TimeZoneMySql() : AnsiString());
  const AnsiString id = std::to_string(OwnerId);
  AnsiString statement;
  // In this mode the rows are the slots the owner booked, with the teacher's name and kind. The
  // other modes read the slots offered by the owner, with the booker's name; only the learner's
  // view of a teacher also reads the booker's kind.
  if (mode == kModeLearnerOwn) {
    statement = "SELECT s.id, s.id_user_target, u.username, u.nev, CONVERT_TZ(s.time_start,'UTC','" + tz +
                "'), CONVERT_TZ(s.time_end,'UTC','" + tz + "'), u.commtype FROM scheduler s, users u WHERE " +
                "s.id_user_aspirant=" + id + " and s.id_user_target=u.id ORDER BY s.time_start";
  } else {
    statement = "SELECT id,id_user_aspirant,(select username from users where id=s.id_user_aspirant),"
                "(select nev from users where id=s.id_user_aspirant),CONVERT_TZ(time_start,'UTC','" +
                tz + "'),CONVERT_TZ(time_end,'UTC','" + tz + "')" +
                (mode == kModeLearnerTeacher ? ",(select commtype from users where id=s.id_user_aspirant)" : "") +
                " FROM scheduler s WHERE id_user_target=" + id + " ORDER BY time_start";
  }
  vcl::TStringList rows;
  {
    // The read turns the loop while the list is empty: an action now would work on no slots.
    vcl::TFlagScope loading(busy_);
    // A failed read leaves the calendar empty.
    if (!CalCtx().OpenSQL || !CalCtx().OpenSQL(statement, rows, false)) return;
  }
  // Another load began while this one waited (the page was opened again): the list is its.
  if (load != loads_) return;
  // The learner modes read seven columns and the teacher's own view six.
  const size_t fields = mode == kModeTeacherOwn ? 6 : 7;
  std::vector<AnsiString> f;
  // At most kMaxSlots rows are taken; later rows are dropped.
  for (int r = 0; r < rows.Count() && SlotCount < kMaxSlots; ++r) {
    TTools::ParseReplyRow(rows[r], f);
    if (f.size() != fields) {
      CalendarLog("Calendar: a reply row of " + std::to_string(f.size()) + " fields skipped");
      continue;
    }
    // The slot is filled in place; a row skipped part way is overwritten by the next good one,
    // because SlotCount does not move for it.
    TCalendarSlot& s = Slots[static_cast<size_t>(SlotCount)];
    try {
      TTools::ParseDateTime(f[4], s.Start);
      TTools::ParseDateTime(f[5], s.End);
    } catch (const std::invalid_argument& e) {
      CalendarLog(AnsiString("Calendar: slot ") + f[0] + " skipped: " + e.what());
      continue;
    }
    s.Id = CalendarWhole(f[0]);
    s.PartnerId = CalendarWhole(f[1]);
    s.UserName = vcl::Utf8ToAnsi(f[2]);
    s.FullName = vcl::Utf8ToWide(f[3]);
    // The kind is 0 when the query did not read it.
    s.Kind = fields == 7 ? CalendarWhole(f[6]) : 0;
    ++SlotCount;
  }
}

void TFrame33::BuildMonthGrid() {
  // Steps back to the first of the month, then back to the Monday on or before it, since DayOfWeek
  // counts Sunday as 1. A month starting on a Wednesday gets two days of the previous month in its
  // first row.
  TDateTime first = std::floor(ViewDate);
  while (CalendarDay(first) != 1) first -= 1;
  while (vcl::DayOfWeek(first) != 2) first -= 1;
  const int month = CalendarMonth(ViewDate);
  for (int i = 0; i < kCells; ++i) {
    const size_t k = static_cast<size_t>(i);
    CellDates[k] = first + i;
    StaticTextDay[k]->SetCaption(vcl::AnsiToWide(std::to_string(CalendarDay(CellDates[k]))));
    // Days outside the viewed month are drawn in kOtherMonthColor.
    const vcl::TColor color = CalendarMonth(CellDates[k]) == month ? vcl::clWindow : kOtherMonthColor;
    StaticTextDay[k]->SetColor(color);
    TntListBox[k]->SetColor(color);
  }
}

void TFrame33::FillMonthCells() {
  // Every cell is cleared first, so a slot from a previous month or owner does not linger.
  for (vcl::TTntListBox* lb : TntListBox) lb->Clear();
  // Slots come in time order, so each cell gets its own in order.
  const int64_t firstDay = static_cast<int64_t>(std::floor(CellDates[0]));
  for (int i = 0; i < SlotCount; ++i) {
    const TCalendarSlot& s = Slots[static_cast<size_t>(i)];
    // The cell is the number of whole days from the grid's first day; the date check below also
    // drops slots outside the six weeks shown.
    const int64_t cell = static_cast<int64_t>(std::floor(s.Start)) - firstDay;
    if (cell < 0 || cell >= kCells || std::floor(CellDates[static_cast<size_t>(cell)]) != std::floor(s.Start)) continue;
    WideString text;
    // "hh:nn-hh:nn" is eleven characters.
    text.reserve(11);
    AppendClock(text, s.Start);
    text += u'-';
    AppendClock(text, s.End);
    TntListBox[static_cast<size_t>(cell)]->Items()->AddObject(text, SlotTag(i));
  }
  // Keeps an open day view in step with its cell.
  FillDayList();
}

void TFrame33::FillDayList() {
  // Does nothing in the month view.
  if (SelectedCell < 0 || SelectedCell >= kCells) return;
  vcl::TTntListBox* cell = TntListBox[static_cast<size_t>(SelectedCell)];
  TntListBoxDay->Clear();
  // The day list copies the cell's texts and slot tags, so both lists name the same slots, and
  // takes over the cell's current item.
  for (int i = 0; i < cell->Count(); ++i) TntListBoxDay->Items()->AddObject(cell->Items()->Strings(i), cell->Items()->Objects(i));
  TntListBoxDay->SetItemIndex(cell->ItemIndex());
}

void TFrame33::ShowHeader(bool dayView, TDateTime date) {
  int y, m, d;
  vcl::DecodeDate(date, y, m, d);
  char key[20];
  // The month name comes from a translation key such as "FRAME33#MONTH03" for the third month; the
  // year comes first and, in the day view, the day follows.
  std::snprintf(key, sizeof key, "FRAME33#MONTH%02d", m);
  WideString text = vcl::AnsiToWide(std::to_string(y)) + u" " + CalendarText(key);
  if (dayView) text += u" " + vcl::AnsiToWide(std::to_string(d));
  ZORVSimpleLabelMonth->SetCaption(text);
}

// ---------------------------------------------------------------- views

void TFrame33::TntListBoxEnter(vcl::TObject* Sender) {
  // Focus can move to a cell while the frame is being destroyed; no view is switched then.
  if (Destroying()) return;
  const auto at = std::find(TntListBox.begin(), TntListBox.end(), Sender);
  if (at == TntListBox.end()) return;
  SelectedCell = static_cast<int>(at - TntListBox.begin());
  FillDayList();
  // The day panel covers from the top of the day-name row to the bottom of the month grid.
  ZORVPanelDay->SetBounds(PanelMonth->Left(), ZORVPanelDayList->Top(), PanelMonth->Width(),
                          PanelMonth->Top() + PanelMonth->Height() - ZORVPanelDayList->Top());
  ZORVPanelDay->SetVisible(true);
  PanelMonth->SetVisible(false);
  ZORVPanelDayList->SetVisible(false);
  // The arrows change the month, which would leave the day view on a date no longer in the grid,
  // so they stay off until the month view is back.
  ZORVColorButtonPrevMonth->SetEnabled(false);
  ZORVColorButtonNextMonth->SetEnabled(false);
  ShowHeader(true, CellDates[static_cast<size_t>(SelectedCell)]);
}

void TFrame33::PanelHeaderMonthClick(vcl::TObject*) { ShowMonthView(); }

void TFrame33::ShowMonthView() {
  // -1 means no day is open; FillDayList and ActionList read it that way.
  SelectedCell = -1;
  ZORVPanelDay->SetVisible(false);
  PanelMonth->SetVisible(true);
  ZORVPanelDayList->SetVisible(true);
  ZORVColorButtonPrevMonth->SetEnabled(true);
  ZORVColorButtonNextMonth->SetEnabled(true);
  ShowHeader(false, ViewDate);
}

void TFrame33::TntListBoxMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState, int X, int Y) {
  auto* lb = dynamic_cast<vcl::TTntListBox*>(Sender);
  if (!lb || Button != vcl::mbRight || lb->Focused()) return;
  // As a left press there would: the list takes the focus and the item under the pointer.
  if (lb->CanFocus()) lb->SetFocus();
  // An item is chosen only when the pointer is on one; a click below the last item keeps the
  // current choice.
  const int i = lb->ItemAtPos(vcl::TPoint(X, Y), true);
  if (i >= 0) lb->SetItemIndex(i);
  if (lb == TntListBoxDay || SelectedCell < 0) return;
  // A cell that took the focus became the day view: the day list follows its choice.
  if (lb == TntListBox[static_cast<size_t>(SelectedCell)]) FillDayList();
}

void TFrame33::TntListBoxDayMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X,
                                      int Y) {
  TntListBoxMouseDown(Sender, Button, Shift, X, Y);
}

void TFrame33::ZORVColorButtonNextMonthClick(vcl::TObject*) {
  // Moving on at least one day and then up to the next first lands on the first of the following
  // month from any day.
  ViewDate += 1;
  while (CalendarDay(ViewDate) != 1) ViewDate += 1;
  ShowHeader(false, ViewDate);
  BuildMonthGrid();
  FillMonthCells();
}

void TFrame33::ZORVColorButtonPrevMonthClick(vcl::TObject*) {
  while (CalendarDay(ViewDate) != 1) ViewDate -= 1;
  ViewDate -= 1;
  while (CalendarDay(ViewDate) != 1) ViewDate -= 1;
  ShowHeader(false, ViewDate);
  BuildMonthGrid();
  FillMonthCells();
}

// ---------------------------------------------------------------- drawing

void TFrame33::TntListBox01DrawItem(vcl::TObject* Control, int Index, vcl::TRect Rect, vcl::TOwnerDrawState State) {
  // Grid cells draw the times only; the day list adds the partner's name.
  if (auto* lb = dynamic_cast<vcl::TTntListBox*>(Control)) DrawSlotItem(lb, Index, Rect, State, false);
}

void TFrame33::TntListBoxDayDrawItem(vcl::TObject* Control, int Index, vcl::TRect Rect, vcl::TOwnerDrawState State) {
  if (auto* lb = dynamic_cast<vcl::TTntListBox*>(Control)) DrawSlotItem(lb, Index, Rect, State, true);
}

void TFrame33::DrawSlotItem(vcl::TTntListBox* list, int index, vcl::TRect rect, vcl::TOwnerDrawState state,
                            bool withName) {
  // The list can ask for a row that is no longer there; such a request draws nothing.
  if (index < 0 || index >= list->Count()) return;
  vcl::TCanvas* canvas = list->Canvas();
  const int slot = SlotOfTag(list->Items()->Objects(index));
  const TCalendarSlot* s = slot >= 0 && slot < SlotCount ? &Slots[static_cast<size_t>(slot)] : nullptr;
  bool nameShown = true;
  // A tag outside the loaded slots is drawn in black with no name.
  const vcl::TColor color = s ? SlotColor(*s, nameShown) : vcl::clBlack;
  // The yellow highlight is shown only in the list that has the focus, so only one list shows a
  // choice at a time.
  const bool highlighted = state.Contains(vcl::odSelected) && list->Focused();
  canvas->Brush()->SetColor(highlighted ? vcl::clYellow : list->Color());
  canvas->FillRect(rect);
  canvas->Font()->Assign(list->Font());
  canvas->Font()->SetColor(color);
  WideString text = list->Items()->Strings(index) + u"   ";
  // The full name is used when the reply had one, else the user name.
  if (withName && nameShown && s) text += s->FullName.empty() ? vcl::AnsiToWide(s->UserName) : s->FullName;
  // The text is drawn without a background so the fill above shows through; the solid brush is set
  // back for the next item.
  canvas->Brush()->SetStyle(vcl::bsClear);
  canvas->TextOut(rect.Left + 2, rect.Top, text);
  canvas->Brush()->SetStyle(vcl::bsSolid);
}

vcl::TColor TFrame33::SlotColor(const TCalendarSlot& s, bool& nameShown) const {
  nameShown = true;
  // Green marks the viewer's own bookings, black a free slot, red a slot booked on the teacher's
  // own page, and gray someone else's booking.
  switch (Mode) {
    case kModeLearnerOwn: return vcl::clGreen;
    case kModeLearnerTeacher:
      if (s.PartnerId == 0) return vcl::clBlack;
      if (s.PartnerId == CalendarUserId()) return vcl::clGreen;
      nameShown = false;  // another learner's booking stays anonymous
      return vcl::clGray;
    case kModeTeacherOwn: return s.PartnerId == 0 ? vcl::clBlack : vcl::clRed;
    default: return vcl::clBlack;
  }
}

// ---------------------------------------------------------------- actions

bool TFrame33::ActionList(vcl::TTntListBox*& list, TDateTime& day) {
  // An open day view wins over a focused grid cell.
  if (SelectedCell >= 0 && SelectedCell < kCells) {
    list = TntListBoxDay;
    day = CellDates[static_cast<size_t>(SelectedCell)];
    return true;
  }
  for (int i = 0; i < kCells; ++i) {
    if (TntListBox[static_cast<size_t>(i)]->Focused()) {
      list = TntListBox[static_cast<size_t>(i)];
      day = CellDates[static_cast<size_t>(i)];
      return true;
    }
  }
  return false;
}

// Lists the chosen rows' slot indexes, dropping any tag outside the loaded slots.
std::vector<int> TFrame33::SelectedSlots(vcl::TTntListBox* list) {
  std::vector<int> slots;
  for (int i = 0; i < list->Count(); ++i) {
    if (!list->Selected(i)) continue;
    const int slot = SlotOfTag(list->Items()->Objects(i));
    if (slot >= 0 && slot < SlotCount) slots.push_back(slot);
  }
  return slots;
}

void TFrame33::Reload() {
  LoadSlots();
  FillMonthCells();
}

void TFrame33::CreateFreeTimeClick(vcl::TObject*) {
  vcl::TTntListBox* list;
  TDateTime day;
  // A day must be open or a cell focused, and the dialog must exist.
  if (busy_ || Mode != kModeTeacherOwn || !Form_SetFreeTime || !ActionList(list, day)) return;
  vcl::TFlagScope busy(busy_);
  const int32_t owner = OwnerId;
  int first = -1, last = -1;
  const auto& workPlace = ConversationPageContext().WorkPlaceRect;
  const vcl::TRect area = workPlace ? workPlace() : vcl::TRect();
  // The dialog returns the first and last chosen half-hour indexes of the day; a cancel adds
  // nothing.
  if (!Form_SetFreeTime->PickSlots(area, first, last)) return;
  // The dialog turned the loop: the calendar may show someone else now.
  if (Mode != kModeTeacherOwn || OwnerId != owner) return;
  const AnsiString tz = TTools::EscapeSQL(CalCtx().TimeZoneMySql ? CalCtx().TimeZoneMySql() : AnsiString());
  const int64_t now = vcl::DateTimeToUnix(vcl::NowUtc());
  const AnsiString target = std::to_string(owner);
  // Every real half hour that begins at one of the chosen local times: none for a time the clocks
  // skip in spring, both for one they show twice in autumn. Each lasts 1,800 s, whatever the
  // clocks show at its end.
  std::vector<int64_t> starts;
  bool begun = false;  // a chosen half hour has already begun: it is left out, and the teacher told so
  // Index k is k / 48 of a day after midnight: for example 19 gives 09:30.
  for (int k = first; k <= last && k < TForm_SetFreeTime::kSlotsPerDay; ++k)
    for (int64_t start : InstantsOfLocal(std::floor(day) + k / 48.0))
      if (start >= now)
        starts.push_back(start);
      else
        begun = true;
  // A time shown twice gives two starts; sorting puts every start in time order again.
  std::sort(starts.begin(), starts.end());
  AnsiString batch;
  for (int64_t start : starts) {
    // A local time shown twice names no instant the backends agree on: such a start is written as
    // the last time before it that the clocks show once, and the seconds since.
    int64_t anchor = start;
    while (start - anchor < 86400 && InstantsOfLocal(LocalOfInstant(anchor)).size() != 1) anchor -= 1800;
    // A start with no such time within a day is not written.
    if (start - anchor >= 86400) continue;
    const int64_t localStart = CalendarSecond(LocalOfInstant(start));
    const int64_t localEnd = CalendarSecond(LocalOfInstant(start + 1800));
    bool exists = false;
    // Both half hours of a time shown twice look alike here: the service tells them apart.
    for (int i = 0; i < SlotCount && !exists && anchor == start; ++i)
      exists = CalendarSecond(Slots[static_cast<size_t>(i)].Start) == localStart &&
               CalendarSecond(Slots[static_cast<size_t>(i)].End) == localEnd;
    if (exists) continue;
    AnsiString anchorText;
    TTools::FormatDateTime(LocalOfInstant(anchor), anchorText);
    // The anchor's local time is turned back into UTC by the service, and the offset of a repeated
    // time is added in seconds.
    AnsiString utcStart = "CONVERT_TZ('" + anchorText + "','" + tz + "','UTC')";
    if (anchor != start)
      utcStart = "DATE_ADD(" + utcStart + ", INTERVAL " + std::to_string(start - anchor) + " SECOND)";
    const AnsiString utcEnd = "DATE_ADD(" + utcStart + ", INTERVAL 1800 SECOND)";
    // Only where the teacher has no slot of that start, and not for a zone the service does not
    // know: the batch sent again after a lost reply adds nothing.
    batch += "INSERT INTO scheduler (id_user_target, time_start, time_end) SELECT " + target + ", " + utcStart +
             ", " + utcEnd + " FROM DUAL WHERE NOT EXISTS (SELECT id FROM scheduler WHERE id_user_target=" + target +
             " and time_start=" + utcStart + ") and " + utcStart + " IS NOT NULL\r\n";
  }
  // Nothing to add: the service refuses an empty batch, and the calendar may still be behind.
  if (!batch.empty() && !(CalCtx().ExecSQL && CalCtx().ExecSQL(batch, false))) {
    // The calendar is not reloaded after a failed batch.
    CalendarError("ERR#SCHEDULER_SETFREETIME");
    return;
  }
  // The reload shows what the service now holds, including slots added by another client.
  Reload();
  if (begun && CalCtx().Message) CalCtx().Message("MSG#SCHEDULER_SETFREETIME_BEGUN");
}

void TFrame33::DeleteCreatedFreeTimeClick(vcl::TObject*) {
  vcl::TTntListBox* list;
  TDateTime day;
  if (busy_ || Mode != kModeTeacherOwn || !ActionList(list, day)) return;
  vcl::TFlagScope busy(busy_);
  // The owner is kept so the check after the question can see whether the page moved to someone
  // else.
  const int32_t owner = OwnerId;
  // The slots asked about: a reload while the question is open changes what the list's rows are.
  std::vector<int32_t> chosen;
  // The slots are taken by their service ids, which stay valid across a reload.
  for (int slot : SelectedSlots(list)) chosen.push_back(Slots[static_cast<size_t>(slot)].Id);
  // The question returns 1 for the affirmative answer; anything else, or no callback, leaves the
  // slots as they are.
  if (!CalCtx().Question || CalCtx().Question("QST#SCHEDULER_DELFREETIME", 2) != 1) return;
  if (Mode != kModeTeacherOwn || OwnerId != owner) return;
  // Only a slot nobody booked goes; the service checks that again.
  AnsiString batch;
  // One statement per slot, each line-terminated, in a single batch.
  for (int32_t id : chosen) batch += "DELETE FROM scheduler WHERE id_user_aspirant=0 and id=" + std::to_string(id) + "\r\n";
  if (!CalCtx().ExecSQL || !CalCtx().ExecSQL(batch, false)) {
    CalendarError("ERR#SCHEDULER_DELFREETIME");
    return;
  }
  Reload();
  // A booked slot stays, as the calendar read afresh shows: the teacher is told why.
  bool bookedStays = false;
  for (int i = 0; i < SlotCount && !bookedStays; ++i) {
    const TCalendarSlot& s = Slots[static_cast<size_t>(i)];
    bookedStays = s.PartnerId != 0 && std::find(chosen.begin(), chosen.end(), s.Id) != chosen.end();
  }
  // The message is shown only when a chosen slot is still there and booked after the reload.
  if (bookedStays && CalCtx().Message) CalCtx().Message("MSG#SCHEDULER_DELFREETIME_RESERVED");
}

void TFrame33::ReserveFreeTimeClick(vcl::TObject*) {
  vcl::TTntListBox* list;
  TDateTime day;
  if (busy_ || Mode != kModeLearnerTeacher || !ActionList(list, day)) return;
  vcl::TFlagScope busy(busy_);
  const int32_t owner = OwnerId;
  // Free slots that have not ended, as loaded and chosen before the question and the balance's wait.
  const int64_t now = CalendarSecond(vcl::Now());
  std::vector<int32_t> ids;
  for (int slot : SelectedSlots(list)) {
    const TCalendarSlot& s = Slots[static_cast<size_t>(slot)];
    // Slots already booked, or ended, drop out of the request here.
    if (s.PartnerId == 0 && CalendarSecond(s.End) >= now) ids.push_back(s.Id);
  }
  if (!CalCtx().Question || CalCtx().Question("QST#SCHEDULER_RESERVEFREETIME", 2) != 1) return;
  if (Mode != kModeLearnerTeacher || OwnerId != owner) return;
  // The viewer's language account, whose balance pays for the booking; 0 when no callback is
  // given.
  const AnsiString langId = std::to_string(CalCtx().UserLangId ? CalCtx().UserLangId() : 0);
  vcl::TStringList rows;
  // Two statements in one request: the viewer's balance, then the teacher's two prices.
  if (!CalCtx().OpenSQL || !CalCtx().OpenSQL("SELECT balance FROM users_lang WHERE id=" + langId +
                                                 "\r\nSELECT 25min, 50min FROM users_workers WHERE id_users_lang=" +
                                                 std::to_string(owner) + "\r\n",
                                             rows, true))
    return;
  // Any other reply shape, or a page that moved to another owner during the wait, ends the action
  // without a booking.
  if (rows.Count() != 2 || Mode != kModeLearnerTeacher || OwnerId != owner) return;
  std::vector<AnsiString> balanceRow, priceRow;
  TTools::ParseReplyRow(rows[0], balanceRow);
  TTools::ParseReplyRow(rows[1], priceRow);
  int64_t balance, price25, price50;
  // A price or balance the service's column cannot hold is no reply of this form (its double would
  // overflow); a negative price would pay the learner.
  if (balanceRow.size() != 1 || priceRow.size() != 2 || !calendarmoney::Parse(balanceRow[0], balance) ||
      !calendarmoney::Parse(priceRow[0], price25) || !calendarmoney::Parse(priceRow[1], price50) ||
      !calendarmoney::InColumn(balance) || !calendarmoney::InColumn(price25) || !calendarmoney::InColumn(price50) ||
      price25 < 0 || price50 < 0)
    return;

  const int64_t n = static_cast<int64_t>(ids.size());
  // Nothing left to book once the free, unended slots are counted.
  if (n == 0) return;
  // In half thousandths: half the 50-minute price per half hour needs no rounding.
  const int64_t doubleCost = n == 1 ? 2 * price25 : n * price50;
  if (doubleCost > 2 * balance) {
    CalendarError("ERR#SCHEDULER_NOTMONEY");
    return;
  }
  const AnsiString own = std::to_string(CalendarUserId());
  AnsiString idList;
  // Ids joined by commas for the service's IN list.
  for (int32_t id : ids) idList += (idList.empty() ? "" : ",") + std::to_string(id);
  // The service counts the cost over the chosen slots still free, before they are taken: a slot
  // someone else took since the load is neither booked nor paid, and the batch sent again after a
  // lost reply finds none free and changes nothing. A charge that takes the balance below zero
  // (lowered since the read) takes no slot and is given back.
  const AnsiString cost = "(SELECT CASE WHEN count(*)=1 THEN " + calendarmoney::Format(price25) + " ELSE count(*)*" +
                          calendarmoney::Format(price50) + "/2 END FROM scheduler WHERE id_user_aspirant=0 and id in (" +
                          idList + "))";
  // The debit runs first. Each booking then runs only while the balance is not negative, and the
  // last line gives the same charge back if it went below zero.
  AnsiString batch = "UPDATE users_lang SET balance=balance-" + cost + " WHERE id=" + langId + "\r\n";
  for (int32_t id : ids)
    batch += "UPDATE scheduler SET id_user_aspirant=" + own + " WHERE id_user_aspirant=0 and id=" + std::to_string(id) +
             " and (SELECT balance FROM users_lang WHERE id=" + langId + ")>=0\r\n";
  batch += "UPDATE users_lang SET balance=balance+" + cost + " WHERE id=" + langId + " and balance<0\r\n";
  if (CalCtx().ExecSQL && CalCtx().ExecSQL(batch, false)) {
    Reload();
    // The list's hint is set to the owner's user name after a booking.
    list->SetHint(vcl::AnsiToWide(OwnerUserName));
  } else {
    CalendarError("ERR#SCHEDULER_RESERVEFREETIME");
  }
}

// ---------------------------------------------------------------- calls and chats

void TFrame33::Hvs1Click(vcl::TObject*) { CallOrChat(kModeLearnerOwn, true); }
void TFrame33::Hvs2Click(vcl::TObject*) { CallOrChat(kModeLearnerTeacher, true); }
void TFrame33::Hvs3Click(vcl::TObject*) { CallOrChat(kModeTeacherOwn, true); }
void TFrame33::Chat1Click(vcl::TObject*) { CallOrChat(kModeLearnerOwn, false); }
void TFrame33::Chat2Click(vcl::TObject*) { CallOrChat(kModeLearnerTeacher, false); }
void TFrame33::Chat3Click(vcl::TObject*) { CallOrChat(kModeTeacherOwn, false); }

void TFrame33::CallOrChat(int mode, bool call) {
  vcl::TTntListBox* list;
  TDateTime day;
  if (busy_ || Mode != mode || !ActionList(list, day)) return;
  vcl::TFlagScope busy(busy_);
  // The people first: each search turns the loop, and the page may be reloaded meanwhile. Each
  // person once, however many of his slots are chosen.
  std::vector<TContactTarget> targets;
  const int32_t own = CalendarUserId();
  // A partner's kind picks the search page: kind 1 the second, kind 2 the third. Any other kind
  // gives 0, and that slot is skipped.
  auto pageOfKind = [](int32_t kind) { return kind == 1 ? 2 : kind == 2 ? 3 : 0; };
  auto add = [&](int page, int32_t id, const AnsiString& name) {
    // A person already listed is not added again, whichever slot named him first.
    for (const TContactTarget& t : targets)
      if (t.Id == id) return;
    targets.push_back({page, id, name});
  };
  for (int slot : SelectedSlots(list)) {
    const TCalendarSlot& s = Slots[static_cast<size_t>(slot)];
    // A learner reaches the teacher of his booking; on a teacher's calendar only through the
    // learner's own bookings, and then the teacher himself; a teacher reaches each learner who
    // booked, through the first search page.
    if (mode == kModeLearnerOwn && pageOfKind(s.Kind))
      add(pageOfKind(s.Kind), s.PartnerId, s.UserName);
    else if (mode == kModeLearnerTeacher && s.PartnerId == own && pageOfKind(OwnerKind))
      add(pageOfKind(OwnerKind), OwnerId, OwnerUserName);
    else if (mode == kModeTeacherOwn && s.PartnerId != 0)
      add(1, s.PartnerId, s.UserName);
  }
  // The people are gathered first, so a reload during one contact does not change who is reached
  // next.
  for (const TContactTarget& t : targets) Contact(t, call);
}

void TFrame33::Contact(const TContactTarget& target, bool call) {
  // A call keeps its page: while one is under way only its own partner is reached, on the call's
  // page, and nobody is searched for. A ring on offer is the caller's call, whoever the
  // conversation page shows meanwhile.
  const auto& voice = PartnerPageContext().VoiceComm;
  // Only when the voice module is in a mode that takes no new calls does the call's page decide;
  // otherwise the partner is looked up through the search.
  if (TVoiceComm* v = voice ? voice() : nullptr; v && !ModeTakesCalls(v->Mode)) {
    TForm_IncomingCall* ring =
        v->Mode == TVoiceComm::MODE_RINGING && Form_IncomingCall && Form_IncomingCall->Ringing() ? Form_IncomingCall
                                                                                                 : nullptr;
    // The partner is the ringing caller when a ring is on offer, else the one the conversation
    // page shows, or 0 when there is no such page.
    const int32_t partner = ring ? ring->CallerId : Frame32 ? Frame32->PartnerId : 0;
    if (!Frame32 || partner != target.Id) {
      CalendarError("ERR#SELECTCHATPARTNER");
      return;
    }
    // A ring whose caller is not the one shown brings the caller's page up before the conversation
    // tab is chosen.
    if (ring && Frame32->PartnerId != partner) ring->OpenCallerPage();
    if (TMainWindowServices* w = MainWindowServices()) w->SelectCommPage(kCalendarConversationTab);
    return;
  }
  ContactThroughSearch(target.SearchPage, target.UserName, call);
}

void TFrame33::ContactThroughSearch(int searchPage, const AnsiString& userName, bool call) {
  // Switches the main window to the partner pages before driving them.
  if (TMainWindowServices* w = MainWindowServices()) w->SelectCommPage(1);
  TFrame31* partners = Frame31;
  if (!partners || searchPage < 1 || searchPage > 3) return;
  // Clicking the page's tab label makes that search page the current one, as a user's click would.
  if (searchPage == 1) partners->TntLabelPageCtrl21Click(partners->TntLabelPageCtrl21);
  if (searchPage == 2) partners->TntLabelPageCtrl22Click(partners->TntLabelPageCtrl22);
  if (searchPage == 3) partners->TntLabelPageCtrl23Click(partners->TntLabelPageCtrl23);
  auto* search = dynamic_cast<TFrame_SearchPartner*>(partners->SearchPages[static_cast<size_t>(searchPage - 1)]);
  if (!search) return;
  // Searches by the user name alone: the sex, age and topic filters are cleared first.
  search->TntEditZORVName->SetText(vcl::AnsiToWide(userName));
  search->ZORVSimpleLabelSex->SetCaption(u"");
  search->ZORVSimpleLabelAge->SetCaption(u"");
  search->SexFilter = 0;
  search->AgeFilter = 0;
  search->TntEditTopic->SetText(u"");
  // Runs the search as its button would; the results are read only after it returns.
  search->ZORVColorButton2Click(search->ZORVColorButton2);
  // The search waited for the gateway with the loop turning: the pages may have gone, and the
  // result row may have moved. The call or chat goes to the user named, or to nobody.
  if (Frame31 != partners) return;
  const AnsiString wanted = vcl::AnsiLowerCase(userName);
  int row = 0;
  // The name is matched without regard to case, and the first match wins; the grid's rows sit one
  // below the result indexes, so 0 is left to mean no match.
  for (int k = 0; k < search->ResultCount && !row; ++k)
    if (vcl::AnsiLowerCase(search->Results[static_cast<size_t>(k)].UserName) == wanted) row = k + 1;
  if (!row) return;
  search->ZORVGridResult->SetRow(row);
  // The partner pages are told the choice came from this search page and from the calendar while
  // the call or chat starts.
  partners->SelectionSource = searchPage;
  partners->FromCalendar = true;
  if (call)
    search->PopUpHivasClick(search->PopUpHivas);
  else
    search->PopUpChatClick(search->PopUpChat);
  // The flag is cleared only if the pages are the same ones; the call or chat may have turned the
  // loop too.
  if (Frame31 == partners) partners->FromCalendar = false;
}
